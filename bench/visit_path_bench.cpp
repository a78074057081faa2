// The keys that walk a player in and out of the Glimmerwell, each beside the
// floor of the system calls its files truly need, with the day's visit log
// and IGMLIST.DAT holding other players' and modules' lines; and the
// midnight event with every channel on line.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/hand_over.h"
#include "visit_host.h"

namespace {

namespace fs = std::filesystem;
using bench::Host;
using bench::kTownList;
using bench::kWellPrompt;

constexpr const char* kVisitLog = "obrix.dat";
using host::kModuleList;

// Lines of other users' visits today, in the visit log's own form.
void pad_visit_log(const fs::path& dir, int64_t lines) {
  std::ofstream out(dir / kVisitLog, std::ios::binary | std::ios::app);
  for (int64_t i = 0; i < lines; ++i) out << "visitor" << i << "HALDRIM\n";
}

// Entries of other modules after the list's own, three lines each, with
// the Glimmerwell's state number: usable entries, as a large list holds.
bool pad_module_list(const fs::path& dir, int64_t lines) {
  const std::string list = bench::read_file(dir / kModuleList);
  // The last entry's state line: the Glimmerwell's, appended after HALDRIM's.
  const std::size_t menu = list.rfind('\n', list.size() - 2);
  const std::size_t state = list.rfind('\n', menu - 1);
  if (menu == std::string::npos || state == std::string::npos) return false;
  const std::string number = list.substr(state + 1, menu - state - 1);
  std::ofstream out(dir / kModuleList, std::ios::binary | std::ios::app);
  for (int64_t i = 0; i + 3 <= lines; i += 3) out << "GAME" << i << "\n" << number << "\nA road\n";
  return static_cast<bool>(out);
}

// The lines each benchmark is run with, in both files.
void line_counts(benchmark::internal::Benchmark* b) {
  for (int64_t lines : {10, 1000, 100000}) b->Arg(lines);
}

// A host whose character stands at HALDRIM's list, the files padded.
bool padded(Host& host, benchmark::State& state) {
  if (!host.error().ok()) {
    state.SkipWithError(host.error().message().c_str());
    return false;
  }
  pad_visit_log(host.dir(), state.range(0));
  if (!pad_module_list(host.dir(), state.range(0))) {
    state.SkipWithError("IGMLIST.DAT holds no entry to copy");
    return false;
  }
  host.record(false);
  return true;
}

template <class Step>
void time_it(benchmark::State& state, Step step) {
  const auto begin = std::chrono::steady_clock::now();
  step();
  const auto end = std::chrono::steady_clock::now();
  state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
}

// "1" at HALDRIM's list, admitted: the hand-over file written, read and
// deleted, the record read, the visit log read whole and a line appended.
// Untimed between: "r" back, and a new day with the same other visitors.
void BM_Entry(benchmark::State& state) {
  Host host;
  if (!padded(host, state)) return;
  for (auto _ : state) {
    time_it(state, [&] { host.press("1"); });
    if (!host.last_shows(kWellPrompt))
      return state.SkipWithError("the Glimmerwell did not admit the character");
    host.press("r");
    host.midnight();
    pad_visit_log(host.dir(), state.range(0));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Entry)->Apply(line_counts)->UseManualTime()->Unit(benchmark::kMicrosecond);

// "1" again the same day: turned away, handed back, and HALDRIM's screen
// shown again. Every press takes the same path.
void BM_TurnedAwayEntry(benchmark::State& state) {
  Host host;
  if (!padded(host, state)) return;
  host.press("1");
  host.press("r");
  for (auto _ : state) host.press("1");
  if (!host.last_shows(kTownList))
    state.SkipWithError("the character was not turned back to HALDRIM's list");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TurnedAwayEntry)->Apply(line_counts)->Unit(benchmark::kMicrosecond);

// "r" in the Glimmerwell's menu: the hand-back through IGMLIST.DAT and
// HALDRIM's screen with the record as the visit left it. Untimed between:
// a new day and in again.
void BM_HandBack(benchmark::State& state) {
  Host host;
  if (!padded(host, state)) return;
  for (auto _ : state) {
    host.press("1");
    if (!host.last_shows(kWellPrompt))
      return state.SkipWithError("the Glimmerwell did not admit the character");
    time_it(state, [&] { host.press("r"); });
    if (!host.last_shows(kTownList))
      return state.SkipWithError("the hand-back did not reach HALDRIM's list");
    host.midnight();
    pad_visit_log(host.dir(), state.range(0));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandBack)->Apply(line_counts)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The calls the files of those keys need at least, in the same program on
// the same kind of directory: each file opened by its exact name, read
// whole in one buffer's reads or written in one write, and closed.
class FileFloor {
 public:
  explicit FileFloor(const fs::path& dir) : dir_(dir), buffer_(64 * 1024) {}

  bool write(const char* name, std::string_view text, int flags) const {
    const int fd = ::open((dir_ / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
    if (fd < 0) return false;
    const bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && whole;
  }
  bool read(const char* name) {
    const int fd = ::open((dir_ / name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t n;
    off_t at = 0;
    while ((n = ::pread(fd, buffer_.data(), buffer_.size(), at)) > 0) at += n;
    ::close(fd);
    return n == 0;
  }
  // The file's first buffer only: the first entries of a list.
  bool read_head(const char* name) {
    const int fd = ::open((dir_ / name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool read = ::pread(fd, buffer_.data(), buffer_.size(), 0) > 0;
    ::close(fd);
    return read;
  }
  bool remove(const char* name) const { return ::unlink((dir_ / name).c_str()) == 0; }
  // A record read and then written back in place, by a descriptor of its own.
  bool save(const char* name, std::size_t record) {
    const int fd = ::open((dir_ / name).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    const bool whole = ::pread(fd, buffer_.data(), record, 0) == static_cast<ssize_t>(record) &&
                       ::pwrite(fd, buffer_.data(), record, 0) == static_cast<ssize_t>(record);
    return ::close(fd) == 0 && whole;
  }

  // The hand-over: written by the game, read and deleted by the module.
  bool hand_over() {
    return write("TEMP0.TMP", "HALDRIM\n0\n", O_TRUNC) && read("TEMP0.TMP") && remove("TEMP0.TMP");
  }

 private:
  fs::path dir_;
  std::vector<char> buffer_;
};

// The entry's floor: the hand-over, the player file, the visit log read
// and one line appended (taken back, untimed, for the next round).
void BM_FloorEntry(benchmark::State& state) {
  Host host;
  if (!padded(host, state)) return;
  FileFloor floor(host.dir());
  for (auto _ : state) {
    bool done = false;
    time_it(state, [&] {
      done = floor.hand_over() && floor.read("HALDRIM/PLAYER.DAT") && floor.read(kVisitLog) &&
             floor.write(kVisitLog, "bencher\nHALDRIM\n", O_APPEND);
    });
    if (!done) return state.SkipWithError("the floor's files could not be used");
    // A new day's log, written afresh as the entry meets it after midnight.
    fs::remove(host.dir() / kVisitLog);
    pad_visit_log(host.dir(), state.range(0));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloorEntry)->Apply(line_counts)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The turned-away entry's floor: the hand-over, then each of the player
// file and the visit log read once, and IGMLIST.DAT's first entries (all
// that the way back and HALDRIM's list of roads take from it).
void BM_FloorTurnedAwayEntry(benchmark::State& state) {
  Host host;
  if (!padded(host, state)) return;
  FileFloor floor(host.dir());
  for (auto _ : state) {
    if (!floor.hand_over() || !floor.read("HALDRIM/PLAYER.DAT") || !floor.read(kVisitLog) ||
        !floor.read_head(kModuleList))
      return state.SkipWithError("the floor's files could not be used");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloorTurnedAwayEntry)->Apply(line_counts)->Unit(benchmark::kMicrosecond);

// The hand-back's floor: IGMLIST.DAT's first entries and the player file.
void BM_FloorHandBack(benchmark::State& state) {
  Host host;
  if (!padded(host, state)) return;
  FileFloor floor(host.dir());
  for (auto _ : state) {
    if (!floor.read_head(kModuleList) || !floor.read("HALDRIM/PLAYER.DAT"))
      return state.SkipWithError("the floor's files could not be used");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloorHandBack)->Apply(line_counts)->Unit(benchmark::kMicrosecond);

// The same floor timed as the hand-back is: each time after the entry's
// read of the whole visit log, which leaves the processor's caches as the
// hand-back meets them.
void BM_FloorHandBackAfterEntry(benchmark::State& state) {
  Host host;
  if (!padded(host, state)) return;
  FileFloor floor(host.dir());
  for (auto _ : state) {
    if (!floor.read(kVisitLog)) return state.SkipWithError("the visit log could not be read");
    bool done = false;
    time_it(state, [&] { done = floor.read_head(kModuleList) && floor.read("HALDRIM/PLAYER.DAT"); });
    if (!done) return state.SkipWithError("the floor's files could not be used");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloorHandBackAfterEntry)
    ->Apply(line_counts)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The floor of a whole visit as BM_FullVisit plays it (13 keys, timed
// per key), the files' calls that `strace` shows it makes, each at its
// least: the entry's hand-over, record and new day's visit log (missing,
// then made by its first line); nine reads of the record and four that
// also write it back; and the hand-back's IGMLIST.DAT. Untimed between:
// the midnight's deletion of the log. With no code of the host's at all,
// this is what a visit's keys cost beyond what the network costs.
void BM_FloorFullVisit(benchmark::State& state) {
  constexpr int kKeys = 13;
  constexpr std::size_t kRecord = 236;
  constexpr const char* kRecordFile = "HALDRIM/PLAYER.DAT";
  Host host;
  if (!host.error().ok()) return state.SkipWithError(host.error().message().c_str());
  FileFloor floor(host.dir());
  fs::remove(host.dir() / kVisitLog);
  for (auto _ : state) {
    bool done = false;
    time_it(state, [&] {
      done = floor.hand_over() && floor.read(kRecordFile) && !floor.read(kVisitLog) &&
             floor.write(kVisitLog, "bencherHALDRIM\n", O_APPEND);
      for (int i = 0; i < 9 && done; ++i) done = floor.read(kRecordFile);
      for (int i = 0; i < 4 && done; ++i) done = floor.save(kRecordFile, kRecord);
      done = done && floor.read_head(kModuleList);
    });
    if (!done) return state.SkipWithError("the floor's files could not be used");
    fs::remove(host.dir() / kVisitLog);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
  state.SetLabel("items = key presses");
}
BENCHMARK(BM_FloorFullVisit)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The same visit's files at the floor the files' protocol allows, the
// files holding the same bytes at every key's end: each file's descriptor
// kept open between keys (the hand-over file's, made anew each entry, and
// the new day's visit log excepted), reads and saves by pread and pwrite,
// and one read of the change notices a key (the data directory and
// HALDRIM's watched for entries, writes and attributes, as the host
// watches them). At `cached`, what was read is also kept between keys
// (the notices tell of any other writer) and a save is its write alone;
// at `in memory`, the hand-over file, made and deleted within the entry's
// one key, is never written at all. The floors a host can be held to.
class ProtocolFloor {
 public:
  enum Level { kKept = 1, kCached = 2, kInMemory = 3 };
  ProtocolFloor(const fs::path& dir, Level level) : dir_(dir), level_(level), buffer_(64 * 1024) {
    notices_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                               IN_DELETE_SELF | IN_MOVE_SELF | IN_MODIFY | IN_CLOSE_WRITE |
                               IN_ATTRIB | IN_ONLYDIR | IN_EXCL_UNLINK;
    for (const fs::path& watched : {dir, dir / "HALDRIM"})
      if (::inotify_add_watch(notices_, watched.c_str(), kMask) < 0) ok_ = false;
    record_ = ::open((dir / "HALDRIM" / "PLAYER.DAT").c_str(), O_RDWR | O_CLOEXEC);
    list_ = ::open((dir / kModuleList).c_str(), O_RDONLY | O_CLOEXEC);
    ok_ = ok_ && notices_ >= 0 && record_ >= 0 && list_ >= 0;
  }
  ~ProtocolFloor() {
    for (int fd : {notices_, record_, list_})
      if (fd >= 0) ::close(fd);
  }
  bool ok() const { return ok_; }

  // The start of a key: what other processes changed since the last.
  void key() {
    alignas(8) char events[4096];
    while (::read(notices_, events, sizeof events) > 0) {
    }
  }
  bool hand_over() {
    if (level_ >= kInMemory) return true;
    const int fd =
        ::open((dir_ / "TEMP0.TMP").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    constexpr std::string_view kText = "HALDRIM\n0\n";
    bool done =
        ::pwrite(fd, kText.data(), kText.size(), 0) == static_cast<ssize_t>(kText.size()) &&
        ::pread(fd, buffer_.data(), buffer_.size(), 0) == static_cast<ssize_t>(kText.size());
    done = ::unlink((dir_ / "TEMP0.TMP").c_str()) == 0 && done;
    return ::close(fd) == 0 && done;
  }
  bool read_record() {
    if (level_ >= kCached && record_held_) return true;
    record_held_ = ::pread(record_, buffer_.data(), kRecord, 0) == static_cast<ssize_t>(kRecord);
    return record_held_;
  }
  bool save_record() {
    return read_record() &&
           ::pwrite(record_, buffer_.data(), kRecord, 0) == static_cast<ssize_t>(kRecord);
  }
  bool read_list_head() {
    if (level_ >= kCached && list_held_) return true;
    list_held_ = ::pread(list_, buffer_.data(), buffer_.size(), 0) > 0;
    return list_held_;
  }
  // The new day's visit log: not there (the listing says so), then made
  // by its first line.
  bool start_visit_log() {
    if (level_ < kCached) {
      struct stat st {};
      if (::stat((dir_ / kVisitLog).c_str(), &st) == 0) return false;
    }
    const int fd =
        ::open((dir_ / kVisitLog).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    constexpr std::string_view kLine = "bencherHALDRIM\n";
    const bool whole =
        ::write(fd, kLine.data(), kLine.size()) == static_cast<ssize_t>(kLine.size());
    return ::close(fd) == 0 && whole;
  }

  static constexpr std::size_t kRecord = 236;

 private:
  fs::path dir_;
  Level level_;
  std::vector<char> buffer_;
  int notices_ = -1, record_ = -1, list_ = -1;
  bool ok_ = true;
  bool record_held_ = false, list_held_ = false;
};

// The whole visit of BM_FloorFullVisit at each protocol floor (Arg: 1 kept
// descriptors, 2 and cached contents, 3 and the hand-over in memory).
void BM_ProtocolFloorFullVisit(benchmark::State& state) {
  constexpr int kKeys = 13;
  const auto level = static_cast<ProtocolFloor::Level>(state.range(0));
  Host host;
  if (!host.error().ok()) return state.SkipWithError(host.error().message().c_str());
  fs::remove(host.dir() / kVisitLog);
  ProtocolFloor floor(host.dir(), level);
  if (!floor.ok()) return state.SkipWithError("the floor's files or watches could not be had");
  for (auto _ : state) {
    bool done = false;
    time_it(state, [&] {
      floor.key();  // the entry
      done = floor.hand_over() && floor.read_record() && floor.start_visit_log();
      for (int i = 0; i < 8 && done; ++i) {
        floor.key();
        done = floor.read_record();
      }
      for (int i = 0; i < 4 && done; ++i) {
        floor.key();
        done = floor.save_record();
      }
      floor.key();  // the hand-back
      done = done && floor.read_record() && floor.read_list_head();
    });
    if (!done) return state.SkipWithError("the floor's files could not be used");
    fs::remove(host.dir() / kVisitLog);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
  state.SetLabel(level == ProtocolFloor::kKept ? "kept descriptors; items = key presses"
                 : level == ProtocolFloor::kCached
                     ? "kept and cached; items = key presses"
                     : "kept, cached, hand-over in memory; items = key presses");
}
BENCHMARK(BM_ProtocolFloorFullVisit)
    ->DenseRange(1, 3)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The midnight event with 256 players on line, each in the Glimmerwell and
// each in the day's visit log; untimed between: everyone back and in again.
void BM_Midnight(benchmark::State& state) {
  constexpr int kPlayers = 256;
  Host host(kPlayers);
  if (!host.error().ok()) return state.SkipWithError(host.error().message().c_str());
  host.record(false);
  for (auto _ : state) {
    for (int i = 0; i < kPlayers; ++i) host.press_on(i, "1");
    if (!host.last_shows(kWellPrompt))
      return state.SkipWithError("the Glimmerwell did not admit the last player");
    time_it(state, [&] { host.midnight(); });
    if (fs::exists(host.dir() / kVisitLog))
      return state.SkipWithError("the visit log outlived midnight");
    for (int i = 0; i < kPlayers; ++i) host.press_on(i, "r");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Midnight)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
