/*
 * Runs replace_file on real files in temporary directories and checks its result from outside: the
 * error number returned (0 for success), the target's content or mode, and the number of entries
 * left in the directory.
 */
#include "host/util/replace_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

#include "support/temp_dir.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, which matches neither expected content.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Nothing but the target may be left in the directory.
std::size_t entries(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(ReplaceFile, ReplacesOrKeepsWhatIsThere) {
  struct Case {
    const char* name;
    const char* before;  // nullptr: no file yet
    Existing existing;
    const char* after;
  };
  // Keeping an existing file counts as success: the last case expects 0 although "new" was not
  // written.
  const Case cases[] = {
      {"new file", nullptr, Existing::kReplace, "new"},
      {"replaced", "old", Existing::kReplace, "new"},
      {"new file kept", nullptr, Existing::kKeep, "new"},
      {"existing kept", "old", Existing::kKeep, "old"},
  };
  for (const Case& c : cases) {
    // Each case gets its own directory, so the entry count covers that case alone.
    obrix::test::TempDir dir;
    const fs::path path = dir.path() / "f";
    if (c.before != nullptr) std::ofstream(path) << c.before;
    EXPECT_EQ(replace_file(path, "new", 0644, c.existing), 0) << c.name;
    EXPECT_EQ(read_file(path), c.after) << c.name;
    EXPECT_EQ(entries(dir.path()), 1u) << c.name;
  }
}

TEST(ReplaceFile, APrivateFileGetsExactlyItsModeWhateverTheUmask) {
  obrix::test::TempDir dir;
  // With a umask of 0 nothing is masked off, so extra mode bits would show. The old value is put
  // back before the first ASSERT, which could return early and leave the whole process with the
  // changed umask.
  const mode_t old = ::umask(0);
  const int error = replace_file(dir.path() / "key", "secret", 0600);
  ::umask(old);
  ASSERT_EQ(error, 0);
  struct stat st{};
  ASSERT_EQ(::stat((dir.path() / "key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ReplaceFile, AFailureLeavesTheOldFileAndNoTemporary) {
  obrix::test::TempDir dir;
  EXPECT_EQ(replace_file(dir.path() / "missing" / "f", "new", 0644), ENOENT);
  // The target is a directory: the rename fails, the directory stays.
  fs::create_directory(dir.path() / "d");
  EXPECT_NE(replace_file(dir.path() / "d", "new", 0644), 0);
  EXPECT_TRUE(fs::is_directory(dir.path() / "d"));
  // The one entry is "d" itself.
  EXPECT_EQ(entries(dir.path()), 1u);
}

}  // namespace
}  // namespace host
