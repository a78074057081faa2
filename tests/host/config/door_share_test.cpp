// Door processes on one data directory: the data lock shared among doors
// and exclusive against hosts and tools, one door per node, one node per
// caller, each holder another process (forked), and the node and caller
// files gone once let go.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/config/data_lock.h"
#include "host/config/door_share.h"
#include "host/files/data_files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using host::DataLock;
using host::DoorShare;

// Plays out contests between door processes over one data directory. The test process usually
// holds the locks, through join(), which also ends the turn taken on joining so that other doors
// can get in. Attempts against it run in a forked child that sends back the refusal as text, empty
// for success. That is why the expected messages carry this process's own pid. Locks follow the
// lifetime of the objects that hold them, so resetting a share is how a test lets go.
std::unique_ptr<DoorShare> join(const fs::path& dir, int node) {
  auto joined = DoorShare::join(dir, node);
  EXPECT_TRUE(joined.ok()) << joined.message();
  if (!joined.ok()) return nullptr;
  std::unique_ptr<DoorShare>* share = &joined.value();
  (*share)->end_turn();
  return std::move(*share);
}

// What another process is told when it tries `attempt` (an empty text:
// it got what it tried for).
std::string in_other_process(const std::function<std::string()>& attempt) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    // What the attempt takes is let go when it returns, before the answer is sent, so one case
    // leaves nothing held for the next. The child then leaves by _exit, which keeps it from
    // running the test program's own exit work a second time.
    const std::string said = attempt();
    (void)!::write(pipe_fds[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string said;
  char buffer[256];
  // Reads until end of file, which comes only because the parent has closed its own copy of the
  // write end. Reading before waitpid also means that a child with a long answer cannot block on a
  // full pipe.
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal would also send nothing, and an empty text counts as success, so a
  // normal exit is checked separately.
  EXPECT_TRUE(WIFEXITED(status));
  return said;
}

std::string door_on(const fs::path& dir, int node, const std::string& userid = "") {
  auto joined = DoorShare::join(dir, node);
  // The text is copied into the return value before joined, which owns it, is destroyed.
  if (auto* refused = joined.error()) return *refused;
  auto& share = *joined.value();
  // Without a userid only the node is tried for, and no caller is claimed.
  if (userid.empty()) return "";
  return share.claim_caller(userid).message();
}

std::string exclusive(const fs::path& dir, const char* command) {
  // The lock lives in this local, so a successful attempt gives it up again on return.
  auto taken = DataLock::acquire(dir, command, false);
  auto* refused = taken.error();
  return refused != nullptr ? *refused : "";
}

std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  // A directory is listed in no particular order, so the names are sorted to compare with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DoorShare, DoorsShareTheDataDirectoryButNotANodeOrACaller) {
  obrix::test::TempDir dir;
  const std::string pid = std::to_string(::getpid());
  std::unique_ptr<DoorShare> ann = join(dir.path(), 3);
  ASSERT_TRUE(ann);
  ASSERT_EQ(ann->claim_caller("Ann@3fa2c1"), host::Status::success());
  EXPECT_TRUE(ann->first());

  const struct {
    const char* what;
    // Each attempt meets Ann on node 3. The node and the caller are checked apart: Bob fails on
    // node 3 but not on node 4, and Ann fails on node 5 although that node is free. The part after
    // the @ belongs to the identity, so Ann@000001 is somebody else.
    std::function<std::string()> attempt;
    std::string told;
  } cases[] = {
      {"another caller on another node", [&] { return door_on(dir.path(), 4, "Bob@3fa2c1"); }, ""},
      {"another door on the node", [&] { return door_on(dir.path(), 3, "Bob@3fa2c1"); },
       "node 3 is in use by another door (pid " + pid + "); one door per node"},
      {"the same caller on another node, in other case",
       [&] { return door_on(dir.path(), 5, "ANN@3FA2C1"); },
       "\"ANN@3FA2C1\" is already playing on node 3; one node at a time"},
      {"the same name from another board", [&] { return door_on(dir.path(), 5, "Ann@000001"); }, ""},
      {"serve", [&] { return exclusive(dir.path(), "obrix-host serve"); },
       dir.path().string() + " is in use by obrix-host door (pid " + pid +
           "); one host at a time may use a data directory"},
      {"a writing tool", [&] { return exclusive(dir.path(), "obrix-player repair"); },
       dir.path().string() + " is in use by obrix-host door (pid " + pid +
           "); one host at a time may use a data directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(in_other_process(c.attempt), c.told) << c.what;

  // A second door is not the first; and every lock goes with its holder.
  std::unique_ptr<DoorShare> bob = join(dir.path(), 4);
  ASSERT_TRUE(bob);
  EXPECT_FALSE(bob->first());
  // Bob's door has claimed no caller, so it adds only its node file.
  EXPECT_EQ(files_in(dir.path() / "door"),
            (std::vector<std::string>{host::caller_lock_name("ann@3fa2c1"), "node3.lock",
                                      "node4.lock", "turn.lock"}));
  ann.reset();
  bob.reset();
  // Letting go removes the node and caller files, but turn.lock stays.
  EXPECT_EQ(files_in(dir.path() / "door"), (std::vector<std::string>{"turn.lock"}));
  EXPECT_EQ(in_other_process([&] { return door_on(dir.path(), 3, "Ann@3fa2c1"); }), "");
  std::unique_ptr<DoorShare> again = join(dir.path(), 3);
  ASSERT_TRUE(again);
  // First again, because both earlier doors have gone; it does not matter that the directory was
  // used before.
  EXPECT_TRUE(again->first());
}

TEST(DoorShare, ADoorIsRefusedWhileAHostOrToolHoldsTheDataDirectory) {
  obrix::test::TempDir dir;
  for (const char* holder : {"obrix-host serve", "obrix-host accounts delete"}) {
    // Held for one pass of the loop only, so the second holder finds the directory free.
    auto held = DataLock::acquire(dir.path(), holder, false);
    ASSERT_TRUE(held.ok());
    EXPECT_EQ(in_other_process([&] { return door_on(dir.path(), 1, "Ann@3fa2c1"); }),
              dir.path().string() + " is in use by " + holder + " (pid " +
                  std::to_string(::getpid()) +
                  "); door processes share a data directory only with each other")
        << holder;
  }
  // Once the holder has gone, the door gets in.
  EXPECT_EQ(in_other_process([&] { return door_on(dir.path(), 1, "Ann@3fa2c1"); }), "");
}

TEST(DoorShare, WhatADoorThatDiedLeftStandsInNobodysWay) {
  obrix::test::TempDir dir;
  // A door that ends without letting go (as SIGKILL ends it): its turn
  // held, its node's and its caller's files left with its lines in them.
  EXPECT_EQ(in_other_process([&] {
              auto joined = DoorShare::join(dir.path(), 3);
              if (!joined.ok()) return joined.message();
              std::unique_ptr<DoorShare>* share = &joined.value();
              if (auto told = (*share)->claim_caller("Ann@3fa2c1"); !told.ok())
                return told.message();
              ::_exit(0);  // no destructor runs
            }),
            "");
  // Shows that the dead door's files really are still there, without which the steps below would
  // prove nothing.
  EXPECT_EQ(
      files_in(dir.path() / "door"),
      (std::vector<std::string>{host::caller_lock_name("ann@3fa2c1"), "node3.lock", "turn.lock"}));

  // The same caller on the same node gets both files and the turn, and is
  // alone on the data directory.
  std::unique_ptr<DoorShare> again = join(dir.path(), 3);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->first());
  EXPECT_EQ(again->claim_caller("Ann@3fa2c1"), host::Status::success());
  // The files taken over must work as locks again, not merely be tolerated.
  EXPECT_EQ(in_other_process([&] { return door_on(dir.path(), 4, "Ann@3fa2c1"); }),
            "\"Ann@3fa2c1\" is already playing on node 3; one node at a time");
  again.reset();
  // The new holder also clears away the files it inherited.
  EXPECT_EQ(files_in(dir.path() / "door"), (std::vector<std::string>{"turn.lock"}));
}

TEST(DoorShare, CallerFilesAreNamedSafelyWhateverTheUserid) {
  const struct {
    const char* userid;
    // The userid is put in lower case and each byte is written as two hex digits: "Ann" becomes 61
    // 6e 6e. A slash becomes 2f, so "../x" cannot lead out of the directory.
    const char* name;
  } cases[] = {
      {"Ann@3fa2c1", "caller-616e6e40336661326331.lock"},
      {"ANN@3FA2C1", "caller-616e6e40336661326331.lock"},  // one caller whatever the case
      {"../x", "caller-2e2e2f78.lock"},
      {"a b\\c", "caller-6120625c63.lock"},
  };
  for (const auto& c : cases) EXPECT_EQ(host::caller_lock_name(c.userid), c.name) << c.userid;
}

TEST(DoorShare, LockFilesAreNeverFollowedThroughALink) {
  obrix::test::TempDir dir;
  const fs::path outside = dir.path() / "outside";
  { std::ofstream(outside) << "keep\n"; }
  // Made ahead of the door, so that the link can stand under the lock's name before the join looks
  // for it.
  fs::create_directories(dir.path() / "data" / "door");
  fs::create_symlink(outside, dir.path() / "data" / "door" / "node2.lock");
  EXPECT_EQ(door_on(dir.path() / "data", 2),
            (dir.path() / "data" / "door" / "node2.lock").string() + ": a symbolic link; refused");
  std::string kept;
  std::getline(std::ifstream(outside), kept);
  // The link's target must be neither emptied nor given a holder's line.
  EXPECT_EQ(kept, "keep");
}

}  // namespace
