// The name cache: case-insensitive matching over directory listings, which
// are kept true by the kernel's change notices where the filesystem has
// them, and elsewhere used again only once their directory has settled and
// only while it stays unchanged.
#include "host/files/name_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Kind = host::NameCache::Match::Kind;

// The answer of a filesystem whose changes are not all announced (a
// network one): listings are kept by the directories' times alone.
bool no_notices(unsigned long) {
  return false;
}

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

// Without notices (the filesystem's times are all there is to go by):
TEST_F(NameCacheTest, ListsAgainWhileTheDirectoryHasJustChanged) {
  touch("FILE.TXT");
  host::NameCache cache(host::NameCache::real_time, no_notices);  // the directory changed just now
  EXPECT_EQ(found(cache, root_fd_, "", "file.txt"), "FILE.TXT");
  EXPECT_FALSE(cache.notified(""));
  EXPECT_EQ(found(cache, root_fd_, "", "file.txt"), "FILE.TXT");
  EXPECT_EQ(cache.reads(), 2u);
}

TEST_F(NameCacheTest, UsesASettledListingUntilTheDirectoryChanges) {
  touch("FILE.TXT");
  touch("SUB/X.DAT");
  host::NameCache cache(later, no_notices);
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

// With the kernel's change notices, on the test's own temporary directory
// (a local disk or memory filesystem); skipped where they cannot be had.
class NoticesTest : public NameCacheTest {
 protected:
  void SetUp() override {
    NameCacheTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    host::NameCache probe;
    probe.find(root_fd_, "", "probe");
    if (!probe.notified("")) {
      struct statfs filesystem {};
      ::statfs(dir_.path().c_str(), &filesystem);
      GTEST_SKIP() << "no change notices for " << dir_.path() << " (filesystem type 0x" << std::hex
                   << filesystem.f_type << ", or no inotify here)";
    }
  }

  // The name and type find gives: "-" for none, "!" for an error.
  struct Found {
    std::string name;
    unsigned char type = 0;
  };
  static Found look(host::NameCache& cache, int fd, const std::string& dir,
                    const std::string& name) {
    const auto m = cache.find(fd, dir, name);
    if (m.kind == Kind::kError) return {"!", 0};
    if (m.kind == Kind::kNone) return {"-", 0};
    return {std::string(m.name), m.type};
  }
};

// Each change is made by plain system calls, as another process would, at
// once after the lookups before it; with the real clock a listing kept by
// the directory's times would be read again after every one. The very next
// lookup sees each change, and only a directory's own change lists again.
TEST_F(NoticesTest, SeesEveryChangeAtTheNextLookupWithoutListingAgain) {
  touch("File.txt");
  host::NameCache cache;
  ASSERT_EQ(found(cache, root_fd_, "", "file.txt"), "File.txt");
  ASSERT_EQ(cache.reads(), 1u);
  auto make_link = [&](const char* target, const char* name) {
    ASSERT_EQ(::symlink(target, path(name).c_str()), 0) << name;
  };
  struct Lookup {
    std::string dir, name, expected;
    unsigned char type;
  };
  const struct {
    const char* what;
    std::function<void()> change;
    std::vector<Lookup> lookups;
    std::size_t listings;  // the listings the change makes needed
  } steps[] = {
      {"a smaller case variant made",
       [&] { touch("FILE.TXT"); },
       {{"", "file.txt", "FILE.TXT", DT_REG}},
       0},
      {"the exact name made",
       [&] { touch("file.txt"); },
       {{"", "file.txt", "file.txt", DT_REG}, {"", "File.Txt", "FILE.TXT", DT_REG}},
       0},
      {"a file deleted",
       [&] { fs::remove(path("file.txt")); },
       {{"", "file.txt", "FILE.TXT", DT_REG}},
       0},
      {"a file renamed",
       [&] { fs::rename(path("FILE.TXT"), path("Other.Dat")); },
       {{"", "file.txt", "File.txt", DT_REG}, {"", "OTHER.DAT", "Other.Dat", DT_REG}},
       0},
      {"a file replaced by a symbolic link",
       [&] {
         fs::remove(path("File.txt"));
         make_link("Other.Dat", "File.txt");
       },
       {{"", "FILE.TXT", "File.txt", DT_LNK}},
       0},
      {"a link renamed over a file",
       [&] {
         make_link("File.txt", "new.lnk");
         fs::rename(path("new.lnk"), path("Other.Dat"));
       },
       {{"", "other.dat", "Other.Dat", DT_LNK}, {"", "NEW.LNK", "-", 0}},
       0},
      {"a file renamed over a link",
       [&] {
         touch("new.dat");
         fs::rename(path("new.dat"), path("Other.Dat"));
       },
       {{"", "other.dat", "Other.Dat", DT_REG}},
       0},
      {"a subdirectory made",
       [&] {
         fs::create_directory(path("SUB"));
         touch("SUB/X.DAT");
       },
       {{"", "sub", "SUB", DT_DIR}, {"SUB", "x.dat", "X.DAT", DT_REG}},
       2},
      {"a file made in it", [&] { touch("SUB/x.DAT"); }, {{"SUB", "x.DAT", "x.DAT", DT_REG}}, 0},
      {"the subdirectory renamed",
       [&] { fs::rename(path("SUB"), path("Sub2")); },
       {{"", "sub", "-", 0}, {"", "SUB2", "Sub2", DT_DIR}, {"Sub2", "x.dat", "X.DAT", DT_REG}},
       2},
      {"the subdirectory removed",
       [&] { fs::remove_all(path("Sub2")); },
       {{"", "sub2", "-", 0}, {"", "file.txt", "File.txt", DT_LNK}},
       1},
      {"a file made after that",
       [&] { touch("NEW.TXT"); },
       {{"", "new.txt", "NEW.TXT", DT_REG}},
       0},
      {"more files made at once than one read of the notices takes",
       [&] {
         for (int i = 0; i < 300; ++i) touch(std::string(40, 'M') + std::to_string(i) + ".TXT");
       },
       {{"", std::string(40, 'm') + "299.txt", std::string(40, 'M') + "299.TXT", DT_REG}},
       0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const std::size_t reads = cache.reads();
    step.change();
    for (int again = 0; again < 2; ++again) {
      for (const Lookup& l : step.lookups) {
        SCOPED_TRACE(l.dir + " " + l.name);
        const Found f = look(cache, root_fd_, l.dir, l.name);
        EXPECT_EQ(f.name, l.expected);
        EXPECT_EQ(f.type, l.type);
      }
      EXPECT_EQ(cache.reads(), reads + step.listings);  // and none when looked up again
    }
    EXPECT_TRUE(cache.notified(""));
  }
}

// The hand-over file made by its exact name, read and deleted at every
// entry: the creating open's lookup of a case variant lists the data
// directory once, then goes by the notices.
TEST_F(NoticesTest, TheHandOverFileMadeAndDeletedAtEveryEntryListsOnce) {
  touch("OBRIX.DAT");
  host::NameCache cache;
  for (int entry = 0; entry < 50; ++entry) {
    SCOPED_TRACE(entry);
    ASSERT_EQ(found(cache, root_fd_, "", "TEMP0.TMP"), "-");
    const int fd = ::openat(root_fd_, "TEMP0.TMP", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "HALDRIM\n7\n", 10), 10);
    ::close(fd);
    ASSERT_EQ(found(cache, root_fd_, "", "obrix.dat"), "OBRIX.DAT");
    ASSERT_EQ(::unlinkat(root_fd_, "TEMP0.TMP", 0), 0);
  }
  EXPECT_EQ(cache.reads(), 1u);
}

// Files made by another thread all the while listings are read: every file
// made before a lookup began is found by it, whether the listing read it or
// a notice told of it, however a listing and a file's making fall together.
TEST_F(NoticesTest, MissesNoFileMadeWhileTheDirectoryIsListed) {
  constexpr int kFiles = 3000;
  std::atomic<int> made{0};
  std::atomic<bool> stop{false};
  std::thread maker([&] {
    for (int i = 0; i < kFiles && !stop.load(); ++i) {
      const std::string name = std::string("F").append(std::to_string(i));
      const int fd = ::openat(root_fd_, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd >= 0) ::close(fd);
      made.store(i + 1, std::memory_order_release);
    }
  });
  struct Ended {
    std::atomic<bool>& stop;
    std::thread& maker;
    ~Ended() {
      stop = true;
      maker.join();
    }
  } ended{stop, maker};  // also when an assertion ends the test
  host::NameCache cache;
  int rounds = 0;
  for (int before = 0; before < kFiles; ++rounds) {
    cache.clear();  // a listing afresh, watch and all
    before = made.load(std::memory_order_acquire);
    const std::string first = found(cache, root_fd_, "", "f0");  // before it, made or not yet
    if (before > 0) {
      ASSERT_EQ(first, "F0");
    }
    const int after = made.load(std::memory_order_acquire);
    // Those made while it was listed, the least certain.
    for (int i = before; i < after; ++i) {
      const std::string name = std::string("F").append(std::to_string(i));
      ASSERT_EQ(found(cache, root_fd_, "", std::string("f").append(std::to_string(i))), name)
          << "round " << rounds;
    }
  }
  EXPECT_GT(rounds, 1);
}

// More changes than the kernel queues notices of: the queue overflows, and
// what is done after that is told by no notice; the listing is read again.
TEST_F(NoticesTest, ListsAgainWhenNoticesWereLost) {
  long queue = 0;
  if (FILE* limit = ::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
    if (::fscanf(limit, "%ld", &queue) != 1) queue = 0;
    ::fclose(limit);
  }
  if (queue <= 0 || queue > 1000000)
    GTEST_SKIP() << "the queue's length is not known or too large: " << queue;
  touch("A.TXT");
  host::NameCache cache;
  ASSERT_EQ(found(cache, root_fd_, "", "a.txt"), "A.TXT");
  // Each rename queues two notices.
  const char* names[] = {"A.TXT", "B.TXT"};
  for (long i = 0; i <= queue / 2; ++i)
    ASSERT_EQ(::renameat(root_fd_, names[i % 2], root_fd_, names[(i + 1) % 2]), 0) << i;
  ASSERT_EQ(::renameat(root_fd_, names[(queue / 2 + 1) % 2], root_fd_, "LAST.TXT"), 0);
  EXPECT_EQ(found(cache, root_fd_, "", "last.txt"), "LAST.TXT");
  EXPECT_EQ(found(cache, root_fd_, "", "a.txt"), "-");
  EXPECT_EQ(found(cache, root_fd_, "", "b.txt"), "-");
  EXPECT_EQ(cache.reads(), 2u);
  EXPECT_TRUE(cache.notified(""));
}

// A watched directory that its path no longer leads to, with no notice of
// its own (its parent moved, and the parent is not listed): its path's new
// directory is listed.
TEST_F(NoticesTest, ListsTheDirectoryThatAPathNowLeadsTo) {
  touch("A/B/OLD.TXT");
  host::NameCache cache;
  EXPECT_EQ(found(cache, root_fd_, "A/B", "old.txt"), "OLD.TXT");
  ASSERT_TRUE(cache.notified("A/B"));
  fs::rename(path("A"), path("A2"));
  touch("A/B/NEW.TXT");
  EXPECT_EQ(found(cache, root_fd_, "A/B", "old.txt"), "-");
  EXPECT_EQ(found(cache, root_fd_, "A/B", "new.txt"), "NEW.TXT");
  EXPECT_EQ(found(cache, root_fd_, "A2/B", "new.txt"), "-");
  EXPECT_EQ(found(cache, root_fd_, "A2/B", "old.txt"), "OLD.TXT");
}

// The inotify descriptors this process holds and the watches on them, as
// the kernel shows them.
struct KernelWatches {
  int descriptors = 0;
  int watches = 0;
};
KernelWatches kernel_watches() {
  KernelWatches held;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(fd.path(), ec) != "anon_inode:inotify" || ec) continue;
    ++held.descriptors;
    std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
    for (std::string line; std::getline(info, line);)
      held.watches += line.rfind("inotify wd:", 0) == 0;
  }
  return held;
}

// Many directories listed in turn: the listings dropped at the bound take
// their watches with them, and the cache gone holds none.
TEST_F(NoticesTest, HoldsABoundedNumberOfWatchesAndLetsThemGo) {
  const KernelWatches before = kernel_watches();
  {
    host::NameCache cache;
    for (int i = 0; i < 200; ++i) {
      const std::string dir = std::string("D").append(std::to_string(i));
      touch(dir + "/F");
      ASSERT_EQ(found(cache, root_fd_, dir, "f"), "F");
      ASSERT_TRUE(cache.notified(dir));
      const KernelWatches now = kernel_watches();
      ASSERT_LE(now.descriptors, before.descriptors + 1) << dir;
      ASSERT_LE(now.watches, before.watches + 64) << dir;
    }
  }
  const KernelWatches after = kernel_watches();
  EXPECT_EQ(after.descriptors, before.descriptors);
  EXPECT_EQ(after.watches, before.watches);
}

}  // namespace
