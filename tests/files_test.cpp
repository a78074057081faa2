// The file layer: DOS-style names mapped into the data directory, the
// names that name no file, text and binary reading, and the fault switch.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/api.h"
#include "host/context.h"
#include "host/files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a fresh data directory and points the host's file calls at it. SetUp hands over
// the address of a member, so TearDown must withdraw it before the fixture is destroyed.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services_.data_dir = dir_.path();
    host::detail::set_services(&services_);
  }
  void TearDown() override {
    host::detail::set_services(nullptr);
    // The fault switch is not part of the fixture, so a fault armed in one test would otherwise
    // still be set in the next.
    host::clear_file_faults_for_test();
  }

  const fs::path& dir() const { return dir_.path(); }

  static void write(const fs::path& path, const std::string& bytes) {
    // An output stream creates a file but not its directories. For a name at the top of the data
    // directory this changes nothing.
    fs::create_directories(path.parent_path());
    // The unnamed stream closes at the end of the statement, so the bytes are in the file before a
    // host call opens it.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Reads with the standard library instead of the host's calls, so a mistake in the layer under
  // test cannot hide itself.
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  // Every line file_read_line gives, with a buffer of `size` bytes.
  static std::vector<std::string> lines(const char* name, const char* mode, int size) {
    std::vector<std::string> result;
    host::File file = host::file_open(name, mode);
    // A failed open gives an empty list, just as an empty file does, so callers compare with
    // contents that are not empty.
    if (file == nullptr) return result;
    std::vector<char> buffer(size);
    while (host::file_read_line(buffer.data(), size, file) != nullptr)
      result.emplace_back(buffer.data());
    host::file_close(file);
    return result;
  }

 private:
  obrix::test::TempDir dir_;
  host::detail::Services services_;
};

// Parts of a name that exist take their spelling from the disk; parts that don't keep the spelling
// they were given.
TEST_F(FilesTest, MapsNamesWithoutRegardToCase) {
  write(dir() / "OBRIX.DAT", "");
  write(dir() / "HALDRIM" / "PLAYER.DAT", "");
  write(dir() / "both" / "case.txt", "");
  // Needs a file system that tells case apart; elsewhere this would be the same file as the one
  // above.
  write(dir() / "both" / "CASE.TXT", "");
  fs::create_symlink(dir() / "OBRIX.DAT", dir() / "link.dat");

  // For both\Case.Txt neither file matches exactly, and CASE.TXT sorts before case.txt because 'C'
  // (67) is less than 'c' (99).
  const struct {
    const char* name;
    fs::path expected;  // relative to the data directory
  } cases[] = {
      {"obrix.dat", "OBRIX.DAT"},
      {"OBRIX.DAT", "OBRIX.DAT"},
      {"Obrix.Dat", "OBRIX.DAT"},
      {"haldrim\\player.dat", "HALDRIM/PLAYER.DAT"},
      {"haldrim/Player.Dat", "HALDRIM/PLAYER.DAT"},
      {"HALDRIM\\New.Dat", "HALDRIM/New.Dat"},  // a new file keeps its case
      {"New.Txt", "New.Txt"},
      {"Missing\\Dir\\File.Txt", "Missing/Dir/File.Txt"},
      {"both\\case.txt", "both/case.txt"},  // an exact match wins
      {"both\\CASE.TXT", "both/CASE.TXT"},
      {"both\\Case.Txt", "both/CASE.TXT"},  // else the smallest variant
      {"LINK.DAT", "link.dat"},             // a link that stays inside
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto mapped = host::map_file_name(dir(), c.name);
    ASSERT_TRUE(mapped.has_value());
    EXPECT_EQ(*mapped, dir() / c.expected);
  }
}

TEST_F(FilesTest, RefusesNamesThatNameNoFile) {
  obrix::test::TempDir outside;
  write(outside.path() / "secret.txt", "secret");
  fs::create_directories(dir() / "A");
  fs::create_symlink(outside.path(), dir() / "out");
  fs::create_symlink(outside.path() / "secret.txt", dir() / "secret.lnk");
  // The target does not exist, so a "wb" open that followed this link would create a file outside
  // the data directory.
  fs::create_symlink(outside.path() / "created.txt", dir() / "dangling");

  // The two names with a zero byte need an explicit length; built from the bare literal they would
  // end at the zero and become the ordinary names A and X.
  const std::string refused[] = {
      "",
      "\\X",
      "/X",
      "C:\\X",
      "c:X",
      "..\\X",
      "../X",
      "A\\..\\B",
      ".",
      "..",
      "A\\.\\B",
      "A\\\\B",
      "A//B",
      "A\\",
      std::string("A\0B", 3),
      std::string("X\0", 2),
      "out\\secret.txt",
      "OUT/SECRET.TXT",
      "secret.lnk",
      "dangling",
  };
  for (const std::string& name : refused) {
    SCOPED_TRACE(testing::PrintToString(name));
    EXPECT_FALSE(host::map_file_name(dir(), name).has_value());
    // The open and delete calls take C strings and would see only the part before the zero byte,
    // so those names are tried on the mapping alone.
    if (name.find('\0') == std::string::npos) {
      EXPECT_EQ(host::file_open(name.c_str(), "rb"), nullptr);
      EXPECT_EQ(host::file_open(name.c_str(), "wb"), nullptr);
      EXPECT_NE(host::delete_file(name.c_str()), 0);
    }
  }
  // Had a "wb" open got through one of the links, created.txt would exist now or secret.txt would
  // be empty.
  EXPECT_FALSE(fs::exists(outside.path() / "created.txt"));
  EXPECT_EQ(read(outside.path() / "secret.txt"), "secret");
}

// In "\r\r\n" the first return is followed by another return and stays, while the second stands
// before the line feed and goes. The return at the very end has no line feed after it and stays
// too.
TEST_F(FilesTest, TextModeDropsOnlyACarriageReturnBeforeALineFeed) {
  write(dir() / "T.TXT", "a\r\nb\rc\r\n\r\r\nend\r");
  const std::string as_text = "a\nb\rc\n\r\nend\r";
  const std::string as_binary = "a\r\nb\rc\r\n\r\r\nend\r";

  EXPECT_EQ(lines("t.txt", "r", 80), (std::vector<std::string>{"a\n", "b\rc\n", "\r\n", "end\r"}));
  EXPECT_EQ(lines("t.txt", "rt", 80), lines("t.txt", "r", 80));
  EXPECT_EQ(lines("t.txt", "rb", 80),
            (std::vector<std::string>{"a\r\n", "b\rc\r\n", "\r\r\n", "end\r"}));

  // Whatever the buffer size, a pair split between two reads is still one
  // line end, and nothing is lost or doubled.
  for (int size = 2; size <= 6; ++size) {
    SCOPED_TRACE(size);
    std::string text, binary;
    for (const auto& line : lines("t.txt", "r", size)) {
      // One byte of the buffer goes to the terminator, so size 2 yields a single character per
      // call and puts a buffer boundary inside every pair.
      EXPECT_LE(line.size(), static_cast<std::size_t>(size - 1));
      text += line;
    }
    for (const auto& line : lines("t.txt", "rb", size)) binary += line;
    EXPECT_EQ(text, as_text);
    EXPECT_EQ(binary, as_binary);
  }

  char block[64] = {};
  host::File file = host::file_open("T.TXT", "r");
  ASSERT_NE(file, nullptr);
  // The count is of characters after translation: the file's 15 bytes lose three returns, which
  // leaves 12.
  EXPECT_EQ(host::file_read(block, 1, sizeof block, file), as_text.size());
  EXPECT_EQ(std::string(block, as_text.size()), as_text);
  host::file_close(file);
}

TEST_F(FilesTest, ReadsAtTheEndAndWithTinyBuffers) {
  write(dir() / "E.TXT", "");
  // Filled with x so that a terminator written by the calls below can be seen.
  char buffer[4] = {'x', 'x', 'x', 'x'};
  host::File file = host::file_open("e.txt", "r");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(host::file_read_line(buffer, sizeof buffer, file), nullptr);
  EXPECT_EQ(host::file_read_line(buffer, 1, file), nullptr);  // room for no character
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(host::file_read_line(buffer, 0, file), nullptr);
  EXPECT_EQ(host::file_read(buffer, 1, 4, file), 0u);
  host::file_close(file);
}

TEST_F(FilesTest, WritesInPlaceAppendsAndTruncates) {
  write(dir() / "REC.DAT", "0123456789");
  host::File file = host::file_open("rec.dat", "r+b");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(host::file_seek(file, 4), 0);
  // The result counts items, not bytes: one item of two bytes gives 1. It replaces the 4 and 5,
  // which leaves 0123AB6789.
  EXPECT_EQ(host::file_write("AB", 2, 1, file), 1u);
  EXPECT_NE(host::file_seek(file, -1), 0);
  // C streams opened for update need a reposition between a write and a read, so this seek does
  // more than choose the offset.
  EXPECT_EQ(host::file_seek(file, 8), 0);
  char two[2];
  EXPECT_EQ(host::file_read(two, 1, 2, file), 2u);
  EXPECT_EQ(std::string(two, 2), "89");
  EXPECT_EQ(host::file_close(file), 0);
  EXPECT_EQ(read(dir() / "REC.DAT"), "0123AB6789");

  file = host::file_open("REC.dat", "ab");
  ASSERT_NE(file, nullptr);
  host::file_write("\r\n", 1, 2, file);  // binary writing changes nothing
  host::file_close(file);
  EXPECT_EQ(read(dir() / "REC.DAT"), "0123AB6789\r\n");

  file = host::file_open("rec.DAT", "w");
  ASSERT_NE(file, nullptr);
  host::file_write("x\n", 1, 2, file);  // nor does text writing
  host::file_close(file);
  EXPECT_EQ(read(dir() / "REC.DAT"), "x\n");
  EXPECT_FALSE(fs::exists(dir() / "rec.DAT"));  // the existing file was opened
}

TEST_F(FilesTest, AcceptsTheStandardModesOnly) {
  write(dir() / "M.DAT", "m");
  // The "w" modes empty the file on the way, which does no harm, as the later modes only need it
  // to exist.
  for (const char* mode : {"r", "rb", "rt", "r+", "r+b", "rb+", "w", "wb", "w+b", "wb+", "a", "ab",
                           "a+", "a+b", "r+t"}) {
    SCOPED_TRACE(mode);
    host::File file = host::file_open("m.dat", mode);
    EXPECT_NE(file, nullptr);
    host::file_close(file);
  }
  // Some C libraries accept extra letters such as e, x and c as extensions, so these strings must
  // be turned down before the library sees them.
  for (const char* mode : {"", "x", "b", "+", "rw", "rbb", "r++", "rbt", "rx", "re", "wx", "wc"}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(host::file_open("NEW.DAT", mode), nullptr);
  }
  EXPECT_EQ(host::file_open("M.DAT", nullptr), nullptr);
  EXPECT_EQ(host::file_open(nullptr, "rb"), nullptr);
  // A "wx" or "wc" that reached the C library could have created the file.
  EXPECT_FALSE(fs::exists(dir() / "NEW.DAT"));
}

TEST_F(FilesTest, OpensRegularFilesOnly) {
  fs::create_directories(dir() / "SUB");
  EXPECT_EQ(host::file_open("sub", "rb"), nullptr);
  EXPECT_EQ(host::file_open("sub", "r+b"), nullptr);
  EXPECT_NE(host::delete_file("sub"), 0);
  EXPECT_TRUE(fs::is_directory(dir() / "SUB"));

  // Opening a pipe for reading normally blocks until a writer comes, and none does here, so a
  // plain open would hang the test.
  ASSERT_EQ(::mkfifo((dir() / "PIPE").c_str(), 0600), 0);
  EXPECT_EQ(host::file_open("pipe", "rb"), nullptr);  // refused, not waited on
  EXPECT_EQ(host::file_open("pipe", "r+b"), nullptr);
}

TEST_F(FilesTest, FaultSwitchFailsMatchingOpensOnly) {
  write(dir() / "HALDRIM" / "PLAYER.DAT", "p");
  write(dir() / "OTHER.DAT", "o");
  // The cases below show the match: the last part of the name counts, whatever its directory or
  // case, and "r" covers both "rb" and "r+b" but not "ab".
  host::fail_opens_for_test("player.dat", "r");

  EXPECT_EQ(host::file_open("HALDRIM\\PLAYER.DAT", "rb"), nullptr);
  EXPECT_EQ(host::file_open("haldrim/player.dat", "r+b"), nullptr);
  host::File file = host::file_open("HALDRIM\\PLAYER.DAT", "ab");
  EXPECT_NE(file, nullptr);
  host::file_close(file);
  file = host::file_open("OTHER.DAT", "rb");
  EXPECT_NE(file, nullptr);
  host::file_close(file);

  host::clear_file_faults_for_test();
  file = host::file_open("HALDRIM\\PLAYER.DAT", "rb");
  EXPECT_NE(file, nullptr);
  host::file_close(file);
}

TEST_F(FilesTest, DeletesThroughTheMapping) {
  write(dir() / "OBRIX.DAT", "log");
  EXPECT_EQ(host::remove_file("obrix.dat"), 0);
  EXPECT_FALSE(fs::exists(dir() / "OBRIX.DAT"));
  // The file is already gone, so a second removal must report failure.
  EXPECT_NE(host::remove_file("obrix.dat"), 0);

  write(dir() / "TEMP3.TMP", "x");
  EXPECT_EQ(host::delete_file("temp3.tmp"), 0);
  EXPECT_FALSE(fs::exists(dir() / "TEMP3.TMP"));
}

TEST_F(FilesTest, EveryOpenFailsWithoutARuntime) {
  write(dir() / "OBRIX.DAT", "log");
  // Only the host loses its directory; dir() still works because it reads the fixture's own
  // member.
  host::detail::set_services(nullptr);
  EXPECT_EQ(host::file_open("OBRIX.DAT", "rb"), nullptr);
  EXPECT_EQ(host::file_open("NEW.DAT", "wb"), nullptr);
  EXPECT_NE(host::remove_file("OBRIX.DAT"), 0);
  EXPECT_TRUE(fs::exists(dir() / "OBRIX.DAT"));
  EXPECT_FALSE(fs::exists(dir() / "NEW.DAT"));
}

}  // namespace
