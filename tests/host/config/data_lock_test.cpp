// One holder per data directory: the lock holds against a second taker in
// this process and in another, against host.lock deleted or replaced while
// held, and host.lock is never followed to another file nor emptied for a
// taker that does not get the lock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <variant>

#include "host/config/data_lock.h"
#include "host/files/data_files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using host::DataLock;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string error_of(const host::Result<DataLock>& taken) {
  return taken.message();
}

// Whether another process gets the lock of dir.
bool child_gets_lock(const fs::path& dir) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto taken = DataLock::acquire(dir, "second", false);
    ::_exit(taken.ok() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(DataLock, OneHolderAtATimeWhateverHappensToTheLockFile) {
  const struct {
    const char* what;
    std::function<void(const fs::path& dir)> meanwhile;  // done while the first holds the lock
  } cases[] = {
      {"nothing", [](const fs::path&) {}},
      {"host.lock deleted", [](const fs::path& dir) { fs::remove(dir / host::kLockFile); }},
      {"host.lock replaced",
       [](const fs::path& dir) {
         fs::remove(dir / host::kLockFile);
         std::ofstream(dir / host::kLockFile) << "1 impostor\n";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    obrix::test::TempDir dir;
    auto first = DataLock::acquire(dir.path(), "obrix-host serve", false);
    ASSERT_TRUE(first.ok()) << error_of(first);
    EXPECT_EQ(read(dir.path() / host::kLockFile),
              std::to_string(::getpid()) + " obrix-host serve\n");
    c.meanwhile(dir.path());
    const std::string refused =
        error_of(DataLock::acquire(dir.path(), "obrix-player repair", false));
    EXPECT_NE(refused.find("is in use by"), std::string::npos) << refused;
    EXPECT_FALSE(child_gets_lock(dir.path()));
    first = host::Status::error("released");
    EXPECT_TRUE(child_gets_lock(dir.path()));
    EXPECT_TRUE(DataLock::acquire(dir.path(), "again", false).ok());
  }
}

TEST(DataLock, NamesTheHolder) {
  obrix::test::TempDir dir;
  auto first = DataLock::acquire(dir.path(), "obrix-host serve", false);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(error_of(DataLock::acquire(dir.path(), "obrix-host check", false)),
            dir.path().string() + " is in use by obrix-host serve (pid " +
                std::to_string(::getpid()) + "); one host at a time may use a data directory");
  EXPECT_EQ(read(dir.path() / host::kLockFile), std::to_string(::getpid()) + " obrix-host serve\n");
}

// What is not a plain file of its own under the name host.lock is refused,
// and whatever it leads to is left as it was.
TEST(DataLock, ALockFileThatIsNotItsOwnRegularFileIsRefused) {
  const struct {
    const char* what;
    std::function<void(const fs::path& lock, const fs::path& victim)> make;
    const char* error;
  } cases[] = {
      {"a link to a file",
       [](const fs::path& lock, const fs::path& victim) { fs::create_symlink(victim, lock); },
       "a symbolic link; refused"},
      {"a link to nowhere",
       [](const fs::path& lock, const fs::path& victim) {
         fs::create_symlink(victim.string() + ".none", lock);
       },
       "a symbolic link; refused"},
      {"a hard link",
       [](const fs::path& lock, const fs::path& victim) { fs::create_hard_link(victim, lock); },
       "has other names (hard links); refused"},
      {"a directory", [](const fs::path& lock, const fs::path&) { fs::create_directory(lock); },
       "not a regular file; refused"},
      {"a FIFO", [](const fs::path& lock, const fs::path&) { ::mkfifo(lock.c_str(), 0644); },
       "not a regular file; refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    obrix::test::TempDir dir;
    obrix::test::TempDir outside;
    const fs::path victim = outside.path() / "precious";
    std::ofstream(victim) << "keep me\n";
    const fs::path lock = dir.path() / host::kLockFile;
    c.make(lock, victim);
    const std::string refused = error_of(DataLock::acquire(dir.path(), "obrix-host serve", false));
    EXPECT_EQ(refused, lock.string() + ": " + c.error);
    EXPECT_EQ(read(victim), "keep me\n");
    EXPECT_FALSE(fs::exists(victim.string() + ".none"));
    // Refused, it holds nothing: once the name is cleared the lock is had.
    fs::remove(lock);
    EXPECT_TRUE(DataLock::acquire(dir.path(), "obrix-host serve", false).ok());
  }
}

}  // namespace
