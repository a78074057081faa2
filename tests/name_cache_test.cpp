// The name cache: case-insensitive matching over directory listings, which
// are used again only once their directory has settled and only while it
// stays unchanged.
#include "host/files/name_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Kind = host::NameCache::Match::Kind;

// A clock ten seconds ahead: every directory looks long settled.
timespec later() {
  timespec now = host::NameCache::real_time();
  now.tv_sec += 10;
  return now;
}

class NameCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_fd_ = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root_fd_, 0);
  }
  void TearDown() override { ::close(root_fd_); }

  void touch(const fs::path& relative) {
    fs::create_directories((dir_.path() / relative).parent_path());
    std::ofstream(dir_.path() / relative) << relative.string();
  }
  fs::path path(const fs::path& relative) const { return dir_.path() / relative; }

  // The name find gives, "-" for none, "!" for an error.
  static std::string found(host::NameCache& cache, int fd, const std::string& dir, const std::string& name) {
    const auto m = cache.find(fd, dir, name);
    if (m.kind == Kind::kError) return "!";
    return m.kind == Kind::kFound ? std::string(m.name) : "-";
  }

  // Coarse file timestamps advance in ticks of at most 10 ms: a change made
  // after this leaves a directory with times of its own.
  static void next_tick() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

  obrix::test::TempDir dir_;
  int root_fd_ = -1;
};

TEST_F(NameCacheTest, MatchesWithoutRegardToCase) {
  touch("case.txt");
  touch("CASE.TXT");
  touch("Other.Dat");
  touch("SUB/inner.txt");
  host::NameCache cache;
  const struct {
    std::string dir, name, expected;
  } cases[] = {
      {"", "case.txt", "case.txt"},  // an exact match wins
      {"", "CASE.TXT", "CASE.TXT"},
      {"", "Case.Txt", "CASE.TXT"},  // else the smallest variant
      {"", "other.dat", "Other.Dat"},
      {"", "sub", "SUB"},
      {"", "inner.txt", "-"},
      {"", "case.tx", "-"},
      {"SUB", "INNER.TXT", "inner.txt"},
      {"NOPE", "inner.txt", "-"},      // no such directory
      {"case.txt", "inner.txt", "-"},  // not a directory
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir + " " + c.name);
    EXPECT_EQ(found(cache, root_fd_, c.dir, c.name), c.expected);
  }
  EXPECT_EQ(cache.find(root_fd_, "", "sub").type, DT_DIR);
  EXPECT_EQ(cache.find(root_fd_, "", "OTHER.DAT").type, DT_REG);
}

// A directory whose entries take many reads of the kernel's listing: each
// is found, the first and the last included.
TEST_F(NameCacheTest, MatchesInADirectoryLargerThanOneRead) {
  constexpr int kEntries = 3000;
  const std::string stem(40, 'n');
  for (int i = 0; i < kEntries; ++i) touch("BIG/" + stem + std::to_string(i) + ".DAT");
  host::NameCache cache(later);
  for (int i = 0; i < kEntries; ++i) {
    const std::string name = stem + std::to_string(i);
    ASSERT_EQ(found(cache, root_fd_, "BIG", name + ".dat"), name + ".DAT");
  }
  EXPECT_EQ(found(cache, root_fd_, "BIG", stem + ".dat"), "-");
  EXPECT_EQ(cache.reads(), 1u);
}

TEST_F(NameCacheTest, ListsAgainWhileTheDirectoryHasJustChanged) {
  touch("FILE.TXT");
  host::NameCache cache;  // the real clock: the directory changed just now
  EXPECT_EQ(found(cache, root_fd_, "", "file.txt"), "FILE.TXT");
  EXPECT_EQ(found(cache, root_fd_, "", "file.txt"), "FILE.TXT");
  EXPECT_EQ(cache.reads(), 2u);
}

TEST_F(NameCacheTest, UsesASettledListingUntilTheDirectoryChanges) {
  touch("FILE.TXT");
  touch("SUB/X.DAT");
  host::NameCache cache(later);
  EXPECT_EQ(found(cache, root_fd_, "", "file.txt"), "FILE.TXT");
  EXPECT_EQ(found(cache, root_fd_, "", "file.txt"), "FILE.TXT");
  EXPECT_EQ(found(cache, root_fd_, "SUB", "x.dat"), "X.DAT");
  EXPECT_EQ(cache.reads(), 2u);  // one listing of each directory

  // Changes from outside, each in a tick of its own.
  const struct {
    const char* what;
    std::function<void()> change;
    std::string name, expected;
  } steps[] = {
      {"a smaller variant", [&] { touch("File.txt"); }, "file.txt", "FILE.TXT"},
      {"a smaller variant", [&] { touch("FILE.txt"); }, "file.TXT", "FILE.TXT"},
      {"a removal", [&] { fs::remove(path("FILE.TXT")); }, "file.txt", "FILE.txt"},
      {"a rename", [&] { fs::rename(path("FILE.txt"), path("OTHER.TXT")); }, "file.txt", "File.txt"},
      {"a rename", [&] { fs::rename(path("File.txt"), path("FiLe.TxT")); }, "FILE.TXT", "FiLe.TxT"},
      {"a directory made", [&] { fs::create_directory(path("NEW")); }, "new", "NEW"},
  };
  std::size_t reads = cache.reads();
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    next_tick();
    step.change();
    EXPECT_EQ(found(cache, root_fd_, "", step.name), step.expected);
    EXPECT_EQ(cache.reads(), ++reads);  // listed again once
    EXPECT_EQ(found(cache, root_fd_, "", step.name), step.expected);
    EXPECT_EQ(cache.reads(), reads);  // and used again after that
  }
  EXPECT_EQ(found(cache, root_fd_, "SUB", "X.DAT"), "X.DAT");
  EXPECT_EQ(cache.reads(), reads);  // the other directory did not change
}

TEST_F(NameCacheTest, HoldsABoundedNumberOfListings) {
  host::NameCache cache(later);
  for (int i = 0; i < 200; ++i) {
    const std::string dir = std::string("D").append(std::to_string(i));
    touch(dir + "/F");
    EXPECT_EQ(found(cache, root_fd_, dir, "f"), "F");
    EXPECT_LE(cache.listings(), 64u);
  }
}

}  // namespace
