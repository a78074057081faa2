// Door processes on one data directory, each the real runtime with the
// shipped HALDRIM.so and OBRIX.so in a forked process of its own, set up
// the way `obrix-host door` sets itself up (DoorShare, the node's channel,
// straight into HALDRIM): sixteen callers playing whole visits at once keep
// every record, IGMLIST.DAT is renewed by the first door only, and the
// daily event runs once a day whichever doors check.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "host/config/defaults.h"
#include "host/config/door_share.h"
#include "host/files/data_files.h"
#include "host/runtime/runtime.h"
#include "host/util/day_stamp.h"
#include "host/util/local_midnight.h"
#include "player/record.h"
#include "player/record_file.h"
#include "support/temp_dir.h"
#include "visit/records.h"

namespace {

namespace fs = std::filesystem;
using obrix::kPlayerRecordSize;
using obrix::PlayerRecord;

constexpr int16_t kHaldrimState = 1;
constexpr int16_t kGlimmerwellState = 2;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A forked process with a pipe from it; `body` writes its report there.
struct Child {
  pid_t pid = -1;
  int from = -1;
};

// The pipe that holds children at a start line until the parent closes it.
struct StartLine {
  int fds[2] = {-1, -1};
  StartLine() {
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::pipe(ready), 0);
  }
  // Tells the parent that this child is at the line.
  void arrive() const { (void)!::write(ready[1], "r", 1); }
  // Waits until `count` children are at the line.
  void all_arrived(int count) const {
    char c;
    for (int i = 0; i < count && ::read(ready[0], &c, 1) == 1; ++i) {
    }
  }
  int ready[2] = {-1, -1};
  void wait() const {
    char c;
    while (::read(fds[0], &c, 1) > 0) {
    }
  }
  void open_it() {
    if (fds[1] >= 0) ::close(fds[1]);
    fds[1] = -1;
  }
};

Child fork_child(const std::function<std::string()>& body, StartLine* line = nullptr) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  Child child;
  child.pid = ::fork();
  if (child.pid == 0) {
    ::close(fds[0]);
    if (line != nullptr) ::close(line->fds[1]);
    std::string report;
    try {
      report = body();
    } catch (const std::exception& e) {
      report = std::string("exception: ") + e.what();
    }
    (void)!::write(fds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  child.from = fds[0];
  return child;
}

std::string report_of(Child& child) {
  std::string report;
  char buffer[4096];
  for (ssize_t n; (n = ::read(child.from, buffer, sizeof buffer)) > 0;) report.append(buffer, n);
  ::close(child.from);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status)) << "child " << child.pid << " status " << status;
  return report;
}

// One door: joined, started, the caller claimed. The runtime lives as long
// as the object.
struct Door {
  std::unique_ptr<host::DoorShare> share;
  host::Console console{false};
  std::unique_ptr<host::Runtime> rt;
  std::string refused;

  Door(const fs::path& dir, int node, const std::string& userid) {
    auto joined = host::DoorShare::join(dir, node);
    if (auto* error = joined.error()) {
      refused = *error;
      return;
    }
    share = std::move(joined.value());
    rt = std::make_unique<host::Runtime>(
        host::RuntimeOptions{dir, node + 1, {}, &console, share.get()});
    if (auto started = rt->start(); !started.ok()) {
      refused = started.message();
      return;
    }
    if (auto playing = share->claim_caller(userid); !playing.ok()) refused = playing.message();
  }
};

// Keys for each of the Glimmerwell's sub-states: some to play with, and
// one that leads towards the end of the visit.
struct Keys {
  const char* play;
  char leave;
};
const std::map<int16_t, Keys> kGlimmerwellKeys = {
    {obrix::SUB_MENU, {"ddttmmccll??z\r", 'q'}},  {obrix::SUB_D, {"gtdgtd?x", 'd'}},
    {obrix::SUB_T, {"fblfbl?x", 'l'}},             {obrix::SUB_T_OFFER, {"yyn\r?x", 'n'}},
    {obrix::SUB_M, {"vvmg?xn", 'v'}},              {obrix::SUB_M_BOON, {"gsdckf?\rx", 'g'}},
    {obrix::SUB_WEAPON, {"yyn\r?x", 'n'}},        {obrix::SUB_ARMOUR, {"yyn\r?x", 'n'}},
};

// One caller's session on the node: a new character, a whole visit to the
// Glimmerwell with random keys, a second visit turned away, and "q". The
// report: the caller's record number and its bytes as the file holds them
// at the end, or what went wrong.
// `hold`, when given, keeps the door (and its caller's lock) until it opens.
std::string play(const fs::path& dir, int node, const std::string& userid, const StartLine& line,
                 const StartLine* hold = nullptr) {
  Door door(dir, node, userid);
  line.arrive();
  if (!door.refused.empty()) return "refused: " + door.refused;
  line.wait();
  host::Runtime& rt = *door.rt;
  const int ch = rt.open_module_channel(node, userid, kHaldrimState);
  if (ch != node) return "no channel";
  rt.receive(ch, "Node" + std::to_string(node) + "\r");
  rt.receive(ch, node % 2 == 0 ? "m" : "f");
  rt.receive(ch, std::string(1, static_cast<char>('1' + node % 3)));
  rt.receive(ch, "1");
  if (rt.user(ch).state != kGlimmerwellState) return "not admitted: " + rt.take_output(ch);
  std::mt19937 rng(static_cast<unsigned>(node));
  for (int step = 0; rt.user(ch).state == kGlimmerwellState; ++step) {
    if (step > 300) return "the visit did not end";
    const auto keys = kGlimmerwellKeys.find(rt.user(ch).substate);
    if (keys == kGlimmerwellKeys.end()) return "sub-state " + std::to_string(rt.user(ch).substate);
    const std::string play_keys = keys->second.play;
    const char key = step < 40 ? play_keys[rng() % play_keys.size()] : keys->second.leave;
    rt.receive(ch, std::string(1, key));
  }
  rt.take_output(ch);
  rt.receive(ch, "1");  // visited today: straight back
  const std::string again = rt.take_output(ch);
  if (rt.user(ch).state != kHaldrimState) return "a second visit the same day";
  rt.receive(ch, "q");
  if (!rt.wants_close(ch)) return "q did not end the session";
  rt.hang_up(ch);
  rt.shutdown();
  if (hold != nullptr) hold->wait();

  obrix::RecordFileReader reader(dir / "HALDRIM" / "PLAYER.DAT");
  PlayerRecord record;
  for (int number = 0; reader.read(number, record); ++number) {
    if (obrix::owner_of(record) == userid)
      return std::to_string(number) + ":" +
             std::string(reinterpret_cast<const char*>(record.bytes), kPlayerRecordSize);
  }
  return "no record of " + userid;
}

class DoorNodes : public ::testing::Test {
 protected:
  void SetUp() override {
    host::Console console{false};
    ASSERT_EQ(host::ensure_defaults(dir_.path(), console), host::Status::success());
  }
  const fs::path& dir() const { return dir_.path(); }

 private:
  obrix::test::TempDir dir_;
};

TEST_F(DoorNodes, SixteenCallersAtOnceKeepEveryRecordAndOneCallerGetsOneNode) {
  constexpr int kNodes = 16;
  StartLine line, hold;
  std::vector<Child> children;
  for (int node = 1; node <= kNodes; ++node) {
    children.push_back(fork_child(
        [&, node] {
          hold.open_it();
          return play(dir(), node, "Caller" + std::to_string(node) + "@3fa2c1", line,
                      node == 3 ? &hold : nullptr);
        },
        &line));
  }
  // The same caller once more, on a node of its own, while the first plays.
  Child twice = fork_child(
      [&] {
        hold.open_it();
        line.wait();
        return Door(dir(), kNodes + 1, "CALLER3@3fa2c1").refused;
      },
      &line);
  line.all_arrived(kNodes);  // every caller has its node and its lock
  line.open_it();
  EXPECT_EQ(report_of(twice), "\"CALLER3@3fa2c1\" is already playing on node 3; one node at a time");
  hold.open_it();

  std::map<int, std::string> record_of;  // record number -> bytes, as its caller last saw them
  std::set<std::string> owners;
  for (int node = 1; node <= kNodes; ++node) {
    const std::string report = report_of(children[static_cast<std::size_t>(node - 1)]);
    const auto colon = report.find(':');
    ASSERT_TRUE(colon != std::string::npos && std::isdigit(static_cast<unsigned char>(report[0])))
        << "node " << node << ": " << report;
    const int number = std::stoi(report.substr(0, colon));
    EXPECT_TRUE(record_of.emplace(number, report.substr(colon + 1)).second)
        << "record " << number << " claimed twice";
  }

  // Record by record: every caller's, whole, as its caller left it.
  const std::string file = read_file(dir() / "HALDRIM" / "PLAYER.DAT");
  ASSERT_EQ(file.size(), kNodes * kPlayerRecordSize);
  for (const auto& [number, bytes] : record_of) {
    EXPECT_EQ(file.substr(static_cast<std::size_t>(number) * kPlayerRecordSize, kPlayerRecordSize),
              bytes)
        << "record " << number;
    PlayerRecord record;
    std::memcpy(record.bytes, bytes.data(), kPlayerRecordSize);
    owners.insert(std::string(obrix::owner_of(record)));
  }
  EXPECT_EQ(owners.size(), static_cast<std::size_t>(kNodes));

  // One line per caller in the visit log, one entry per module in the list.
  std::istringstream log(read_file(dir() / "obrix.dat"));
  std::multiset<std::string> logged;
  for (std::string entry; std::getline(log, entry);) logged.insert(entry);
  EXPECT_EQ(logged.size(), static_cast<std::size_t>(kNodes));
  for (int node = 1; node <= kNodes; ++node)
    EXPECT_EQ(logged.count("Caller" + std::to_string(node) + "@3fa2c1HALDRIM"), 1u) << node;
  const std::string list = read_file(dir() / "IGMLIST.DAT");
  EXPECT_EQ(list.rfind("HALDRIM\n1\n", 0), 0u) << list;
  EXPECT_EQ(list.find("OBRIX\n2\n"), list.rfind("OBRIX\n")) << list;
  EXPECT_NE(list.find("OBRIX\n2\n"), std::string::npos) << list;
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(dir() / "door"), {}),
            std::vector<fs::path>{dir() / "door" / "turn.lock"});
}

TEST_F(DoorNodes, TheFirstDoorRenewsTheModuleListAndDoorsThatJoinItKeepIt) {
  { std::ofstream(dir() / "IGMLIST.DAT") << "OLD\n9\n`2Old\n"; }
  const std::string extra = "EXTRA\n7\n`2An operator's line\n";
  StartLine go;
  int started[2];
  ASSERT_EQ(::pipe(started), 0);
  Child first = fork_child(
      [&] {
        Door door(dir(), 1, "Ann@1");
        (void)!::write(started[1], "s", 1);
        go.wait();
        return door.refused;
      },
      &go);
  char c;
  ASSERT_EQ(::read(started[0], &c, 1), 1);
  const std::string renewed = read_file(dir() / "IGMLIST.DAT");
  EXPECT_EQ(renewed.rfind("HALDRIM\n1\n", 0), 0u) << renewed;
  EXPECT_EQ(renewed.find("OLD"), std::string::npos) << renewed;
  EXPECT_NE(renewed.find("OBRIX\n2\n"), std::string::npos) << renewed;

  // An operator's edit while a door runs is kept by the doors that join.
  { std::ofstream(dir() / "IGMLIST.DAT", std::ios::app) << extra; }
  Child second = fork_child([&] { return Door(dir(), 2, "Bob@1").refused; });
  EXPECT_EQ(report_of(second), "");
  EXPECT_EQ(read_file(dir() / "IGMLIST.DAT"), renewed + extra);

  go.open_it();
  EXPECT_EQ(report_of(first), "");
  // Alone again: the next door's start renews the list.
  Child third = fork_child([&] { return Door(dir(), 3, "Carl@1").refused; });
  EXPECT_EQ(report_of(third), "");
  EXPECT_EQ(read_file(dir() / "IGMLIST.DAT"), renewed);
  ::close(started[0]);
  ::close(started[1]);
}

// Whether the door on `node` ran the daily event, with its clock at `when`.
std::string due(const fs::path& dir, int node, int64_t when, const StartLine* line = nullptr) {
  Door door(dir, node, "Caller" + std::to_string(node) + "@1");
  if (!door.refused.empty()) return door.refused;
  if (line != nullptr) line->wait();
  door.rt->clock().set(when);
  return door.rt->run_midnight_if_due() ? "ran" : "not due";
}

TEST_F(DoorNodes, TheDailyEventRunsOnceADayWhicheverDoorsCheck) {
  const int64_t now = ::time(nullptr);
  const int64_t midnight = host::next_local_midnight(now);
  const std::string today = host::local_day(now);
  const fs::path log = dir() / "obrix.dat";
  auto write_log = [&] { std::ofstream(log) << "Ann@1HALDRIM\n"; };

  // No stamp: today is taken as run; the day's visits stay.
  write_log();
  EXPECT_EQ(due(dir(), 1, now), "not due");
  EXPECT_TRUE(fs::exists(log));
  EXPECT_EQ(read_file(dir() / host::kMidnightStamp), today + "\n");

  // A stamp of an earlier day: of eight doors checking at once, one runs it.
  ASSERT_EQ(host::write_day_stamp(dir(), "2001-01-01"), 0);
  StartLine line;
  std::vector<Child> doors;
  for (int node = 1; node <= 8; ++node)
    doors.push_back(fork_child([&, node] { return due(dir(), node, now, &line); }, &line));
  line.open_it();
  std::multiset<std::string> answers;
  for (Child& child : doors) answers.insert(report_of(child));
  EXPECT_EQ(answers.count("ran"), 1u);
  EXPECT_EQ(answers.count("not due"), 7u);
  EXPECT_FALSE(fs::exists(log));
  EXPECT_EQ(read_file(dir() / host::kMidnightStamp), today + "\n");

  // Across midnight: a door that runs on into the next day runs it then.
  write_log();
  Child across = fork_child([&] {
    Door door(dir(), 2, "Bob@1");
    door.rt->clock().set(midnight - 1);
    const bool before = door.rt->run_midnight_if_due();
    door.rt->clock().set(midnight + 1);
    const bool after = door.rt->run_midnight_if_due();
    const bool again = door.rt->run_midnight_if_due();
    return std::string(before ? "ran " : "not due ") + (after ? "ran " : "not due ") +
           (again ? "ran" : "not due");
  });
  EXPECT_EQ(report_of(across), "not due ran not due");
  EXPECT_FALSE(fs::exists(log));
  EXPECT_EQ(read_file(dir() / host::kMidnightStamp), host::local_day(midnight + 1) + "\n");
}

}  // namespace
