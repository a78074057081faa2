// Every file the host or a tool reads is opened without waiting and refused,
// by name, unless it is a regular file: a FIFO, a directory, or a link to
// either in its place. None of these may hold the reader up (a FIFO would,
// opened the ordinary way, until someone wrote into it).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "check/data_check.h"
#include "host/accounts/account_store.h"
#include "host/catalogue/catalogue.h"
#include "host/util/console.h"
#include "host/config/defaults.h"
#include "host/config/host_config.h"
#include "host/config/mdf.h"
#include "host/util/regular_file.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// What the reader said about the data directory: its error, or "" when it
// named none.
using Reader = std::function<std::string(const fs::path& data_dir)>;

template <typename T>
std::string error_of(const host::Result<T>& result) {
  return result.message();
}

std::string problems_of_check(const fs::path& data_dir) {
  std::string all;
  for (const std::string& problem : check::check_data_dir(data_dir)) all += problem + "\n";
  return all;
}

struct ReaderCase {
  const char* file;  // inside the data directory
  Reader read;
};

const ReaderCase kReaders[] = {
    {"host.toml", [](const fs::path& d) { return error_of(host::read_host_config(d)); }},
    {"obrix.mcv",
     [](const fs::path& d) {
       return error_of(host::load_catalogue(d / "obrix.mcv", "obrix.mcv"));
     }},
    {"OBRIX.MDF", [](const fs::path& d) { return error_of(host::read_mdf(d / "OBRIX.MDF")); }},
    {"accounts",
     [](const fs::path& d) {
       host::Console quiet(false);
       return host::AccountStore(d, quiet).check().message();
     }},
    {"obrix.mcv", problems_of_check},
    {"IGMLIST.DAT", problems_of_check},
    {"HALDRIM/PLAYER.DAT", problems_of_check},
    {"accounts", problems_of_check},
};

// How the file is replaced by what is not a regular file.
struct Kind {
  const char* what;
  const char* reason;
  std::function<void(const fs::path& at, const fs::path& aside)> make;
};

const Kind kKinds[] = {
    {"a FIFO", "not a regular file (a FIFO)",
     [](const fs::path& at, const fs::path&) { ::mkfifo(at.c_str(), 0644); }},
    {"a directory", "not a regular file (a directory)",
     [](const fs::path& at, const fs::path&) { fs::create_directory(at); }},
    {"a link to a FIFO", "not a regular file (a FIFO)",
     [](const fs::path& at, const fs::path& aside) {
       ::mkfifo(aside.c_str(), 0644);
       fs::create_symlink(aside, at);
     }},
    {"a link to a directory", "not a regular file (a directory)",
     [](const fs::path& at, const fs::path& aside) {
       fs::create_directory(aside);
       fs::create_symlink(aside, at);
     }},
};

TEST(RegularFiles, EveryReaderRefusesWhatIsNotARegularFileByName) {
  for (const ReaderCase& reader : kReaders) {
    for (const Kind& kind : kKinds) {
      SCOPED_TRACE(std::string(reader.file) + " as " + kind.what);
      obrix::test::TempDir dir;
      host::Console quiet(false);
      ASSERT_EQ(host::ensure_defaults(dir.path(), quiet), host::Status::success());
      const fs::path at = dir.path() / reader.file;
      fs::create_directories(at.parent_path());
      fs::remove(at);
      kind.make(at, dir.path() / "elsewhere");
      const std::string said = reader.read(dir.path());
      const std::string name = fs::path(reader.file).filename().string();
      EXPECT_NE(said.find(name), std::string::npos) << said;
      EXPECT_NE(said.find(kind.reason), std::string::npos) << said;
    }
  }
}

TEST(RegularFiles, ReadsARegularFileAndALinkToOneWhole) {
  obrix::test::TempDir dir;
  const std::string bytes(200000, 'x');  // more than one read's worth
  std::ofstream(dir.path() / "real", std::ios::binary) << bytes;
  fs::create_symlink(dir.path() / "real", dir.path() / "link");
  for (const char* name : {"real", "link"}) {
    std::string contents;
    const host::RegularFileRead read = host::read_regular_file(dir.path() / name, contents);
    EXPECT_TRUE(read.ok) << name << ": " << read.reason;
    EXPECT_EQ(contents, bytes) << name;
  }
  std::string contents = "old";
  const host::RegularFileRead missing = host::read_regular_file(dir.path() / "none", contents);
  EXPECT_FALSE(missing.ok);
  EXPECT_TRUE(missing.missing);
  EXPECT_EQ(contents, "");
  const host::RegularFileRead large = host::read_regular_file(dir.path() / "real", contents, 1000);
  EXPECT_FALSE(large.ok);
  EXPECT_EQ(large.reason, "too large");
  EXPECT_EQ(contents, "");
}

// A leftover of an accounts change that did not finish is named by check;
// names that merely look alike are not.
TEST(RegularFiles, CheckNamesALeftoverAccountsTemporary) {
  obrix::test::TempDir dir;
  host::Console quiet(false);
  ASSERT_EQ(host::ensure_defaults(dir.path(), quiet), host::Status::success());
  for (const char* name : {"accounts.new-4242-0", "accounts.new-12x-0", "accounts.new-", "accounts.backup",
                           "other.new-4242-0"}) {
    std::ofstream(dir.path() / name) << "x\n";
  }
  const std::string said = problems_of_check(dir.path());
  EXPECT_NE(
      said.find(
          "accounts.new-4242-0: a temporary copy of accounts left by a change that did not finish"),
      std::string::npos)
      << said;
  for (const char* name : {"accounts.new-12x-0", "accounts.new-:", "accounts.backup", "other.new-4242-0"}) {
    EXPECT_EQ(said.find(name), std::string::npos) << name;
  }
}

}  // namespace
