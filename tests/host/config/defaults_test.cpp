// A new data directory's working defaults: every file written where none
// stands, each one readable by the part of the host that reads it, and
// nothing that exists touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <variant>

#include "host/catalogue/catalogue.h"
#include "host/config/defaults.h"
#include "host/config/host_config.h"
#include "host/config/mdf.h"
#include "host/util/console.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Runs ensure_defaults against a directory that does not exist, one that already holds some of the
// files, and places where writing must fail. The fixture gives each test its own temporary
// directory and a console whose lines are counted as a record of what was written. Results are
// judged from the disk: by listing the files, comparing their bytes, and passing them to the
// host's own readers for the configuration, module descriptions and catalogues.
class DefaultsTest : public ::testing::Test {
 protected:
  // Every file under dir, by its path relative to dir.
  static std::set<std::string> files_under(const fs::path& dir) {
    // A set, so the order in which the directory is walked does not matter to the comparisons.
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      // Directories are left out, and generic_string gives forward slashes, so a nested file reads
      // as "HALDRIM/PLAYER.DAT".
      if (entry.is_regular_file()) names.insert(fs::relative(entry.path(), dir).generic_string());
    }
    return names;
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void write(const fs::path& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the next step looks at it.
    std::ofstream(path, std::ios::binary) << bytes;
  }

  obrix::test::TempDir tmp_;
  host::Console console_{false};
};

// Serves both as the expected names and, by its size, as the expected number of console lines: one
// for each file written.
const std::set<std::string> kDefaultFiles = {
    "host.toml", "HALDRIM.MDF", "OBRIX.MDF",          "haldrim.mcv",
    "host.mcv",  "obrix.mcv",   "HALDRIM/PLAYER.DAT",
};

TEST_F(DefaultsTest, AMissingDirectoryGetsEveryFileInWorkingOrder) {
  // Neither "new" nor "data" exists yet, so both levels have to be made.
  const fs::path dir = tmp_.path() / "new" / "data";
  ASSERT_EQ(host::ensure_defaults(dir, console_), host::Status::success());
  EXPECT_EQ(files_under(dir), kDefaultFiles);  // and no temporary file left behind
  EXPECT_EQ(console_.lines().size(), kDefaultFiles.size());

  const auto config = host::read_host_config(dir);
  ASSERT_TRUE(config.ok()) << config.message();
  const host::HostConfig& c = config.value();
  EXPECT_EQ(c.modules, (std::vector<std::string>{"HALDRIM.MDF", "OBRIX.MDF"}));
  EXPECT_EQ(c.logon_idle_seconds, 120);
  EXPECT_EQ(c.idle_seconds, 900);
  EXPECT_EQ(c.per_address, 8);
  EXPECT_EQ(c.failed_logons, 5);
  EXPECT_EQ(c.signups_per_hour, 3);
  EXPECT_EQ(c.logon_seconds, 120);
  EXPECT_EQ(c.hashing_workers, 0);
  EXPECT_EQ(c.hashing_memory_mb, 256);
  // The values read above could also come from the reader's own defaults if the keys were absent,
  // so the text itself is searched. The newline in each pattern keeps "per_address = 8" from
  // matching a longer number such as 80.
  const std::string written = read(dir / "host.toml");
  for (const char* line : {"per_address = 8\n", "failed_logons = 5\n", "signups_per_hour = 3\n",
                           "logon_seconds = 120\n", "hashing_workers = 0\n", "hashing_memory_mb = 256\n"}) {
    EXPECT_NE(written.find(line), std::string::npos) << line;  // shown to the operator as they are
  }

  // OBRIX.MDF carries the name Glimmerwell, so the module's name has to come from the file's
  // contents and not from its file name.
  struct Mdf {
    const char* file;
    const char* name;
    const char* library;
    const char* init;
  } mdfs[] = {
      {"HALDRIM.MDF", "HALDRIM", "HALDRIM.so", "_INIT__HALDRIM"},
      {"OBRIX.MDF", "Glimmerwell", "OBRIX.so", "_INIT__QELTA"},
  };
  for (const Mdf& m : mdfs) {
    // This local hides the fixture's read() for the rest of the loop body.
    const auto read = host::read_mdf(dir / m.file);
    ASSERT_TRUE(read.ok()) << read.message();
    const host::ModuleDescription& d = read.value();
    EXPECT_EQ(d.name, m.name);
    EXPECT_EQ(d.library, m.library);
    EXPECT_EQ(d.init, m.init);
  }

  for (const char* name : {"haldrim.mcv", "obrix.mcv"}) {
    const auto loaded = host::load_catalogue(dir / name, name);
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    EXPECT_FALSE(loaded.value().messages.empty()) << name;
  }
  EXPECT_EQ(fs::file_size(dir / "HALDRIM" / "PLAYER.DAT"), 0u);
}

TEST_F(DefaultsTest, ExistingFilesAreLeftAsTheyAre) {
  const fs::path dir = tmp_.path();
  // Names match without regard to case, as the host's file names do.
  fs::create_directories(dir / "haldrim");
  write(dir / "host.toml", "modules = []\n");
  // Stands in for haldrim.mcv, as haldrim/player.dat below does for HALDRIM/PLAYER.DAT. On a
  // case-sensitive file system a missed match would show up as an extra file in the listing.
  write(dir / "HALDRIM.mcv", "[messages]\n1 = \"mine\"\n");
  write(dir / "haldrim" / "player.dat", "players");

  ASSERT_EQ(host::ensure_defaults(dir, console_), host::Status::success());
  EXPECT_EQ(read(dir / "host.toml"), "modules = []\n");
  EXPECT_EQ(read(dir / "HALDRIM.mcv"), "[messages]\n1 = \"mine\"\n");
  EXPECT_EQ(read(dir / "haldrim" / "player.dat"), "players");
  // The three files put there by the test plus the four that were missing make seven, with no
  // second spelling of any name.
  EXPECT_EQ(files_under(dir),
            (std::set<std::string>{"host.toml", "HALDRIM.mcv", "haldrim/player.dat", "HALDRIM.MDF",
                                   "OBRIX.MDF", "host.mcv", "obrix.mcv"}));

  // A directory with every file: a second call writes nothing.
  const std::size_t lines = console_.lines().size();
  // Rewriting the same bytes would pass a comparison of contents, so the modification time is
  // compared as well.
  const auto before = fs::last_write_time(dir / "OBRIX.MDF");
  ASSERT_EQ(host::ensure_defaults(dir, console_), host::Status::success());
  EXPECT_EQ(console_.lines().size(), lines);
  EXPECT_EQ(fs::last_write_time(dir / "OBRIX.MDF"), before);
}

TEST_F(DefaultsTest, APlaceThatCannotBeWrittenGivesAnError) {
  const fs::path file = tmp_.path() / "plain-file";
  write(file, "x");
  fs::create_directories(tmp_.path() / "game-blocked");
  // A plain file with the name of the directory that PLAYER.DAT needs, so the data directory
  // itself is usable but that part of it cannot be made.
  write(tmp_.path() / "game-blocked" / "HALDRIM", "not a directory");

  struct Case {
    fs::path dir;
    std::string names;  // what the error must name
  } cases[] = {
      {file, file.string()},                        // the data directory is a file
      {file / "data", (file / "data").string()},    // it cannot be made under a file
      {tmp_.path() / "game-blocked", "HALDRIM"},    // the game's directory is a file
  };
  for (const Case& c : cases) {
    const auto error = host::ensure_defaults(c.dir, console_);
    ASSERT_FALSE(error.ok()) << c.dir;
    // The error has to name the place that failed, so that the operator can find it.
    EXPECT_NE(error.message().find(c.names), std::string::npos) << error.message();
  }
  // The failed calls must not have replaced or emptied the files that stood in their way.
  EXPECT_EQ(read(file), "x");
  EXPECT_EQ(read(tmp_.path() / "game-blocked" / "HALDRIM"), "not a directory");
}

}  // namespace
