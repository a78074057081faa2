// Key presses through the Glimmerwell in-process, through the runtime's
// driver API: the data directory's defaults, HALDRIM and the Glimmerwell
// loaded from their libraries as `obrix-host serve` loads them, and one
// channel fed keys and emptied after each, the way the telnet front end
// does. No sockets: this is the host's and the modules' share of a key.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "visit_host.h"

namespace {

namespace fs = std::filesystem;
using bench::Host;
using bench::kBackInTown;
using bench::kWellPrompt;

// One visit from HALDRIM's list and back: the pool, the falls, the ledge
// with the cheapest offering and a wish, both trades offered and declined,
// and leaving. Every key is one input.
constexpr std::string_view kVisit = "1" "dd" "tb" "mvg" "cn" "ln" "r";

void BM_FullVisit(benchmark::State& state) {
  Host host;
  if (!host.error().ok()) return state.SkipWithError(host.error().message().c_str());
  for (auto _ : state) {
    for (char key : kVisit) host.press(std::string_view(&key, 1));
    state.PauseTiming();
    if (!host.shows(kWellPrompt) || !host.shows(kBackInTown)) {
      state.SkipWithError("a visit did not go from HALDRIM's list to the Glimmerwell and back");
      break;
    }
    host.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kVisit.size()));
  state.SetLabel("items = key presses");
}
BENCHMARK(BM_FullVisit)->Unit(benchmark::kMicrosecond);

// A key the Glimmerwell's menu does not know: dispatch, two messages from
// the catalogue and the output taken, with no file touched.
void BM_MenuKey(benchmark::State& state) {
  Host host;
  if (!host.error().ok()) return state.SkipWithError(host.error().message().c_str());
  host.press("1");
  if (!host.shows(kWellPrompt)) return state.SkipWithError("the Glimmerwell did not admit the character");
  host.record(false);
  for (auto _ : state) host.press("z");
  if (!host.last_shows(kWellPrompt)) state.SkipWithError("the menu did not answer the key");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MenuKey);

// The weapon key once its offer has been made and declined: every press
// reads the player's record from HALDRIM's player file before it answers
// that the offer was made already.
void BM_RecordKey(benchmark::State& state) {
  Host host;
  if (!host.error().ok()) return state.SkipWithError(host.error().message().c_str());
  for (std::string_view keys : {"1", "c", "n"}) host.press(keys);
  if (!host.shows(kWellPrompt)) return state.SkipWithError("the Glimmerwell did not admit the character");
  host.record(false);
  for (auto _ : state) host.press("c");
  if (!host.last_shows(kWellPrompt)) state.SkipWithError("the weapon key did not answer");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordKey);

// Times `step` once an iteration, by the steady clock around it alone,
// right after an untimed new visit and the step into the pool (pausing the
// benchmark's own timers would cost more than the step). False from the
// untimed `done` after it ends the run with `failed`.
template <class Step, class Done>
void time_after_new_visit(Host& host, benchmark::State& state, const char* failed, Step step, Done done) {
  host.press("1");
  if (!host.shows(kWellPrompt)) return state.SkipWithError("the Glimmerwell did not admit the character");
  host.record(false);
  for (auto _ : state) {
    host.revisit();
    host.press("d");
    const auto begin = std::chrono::steady_clock::now();
    step();
    const auto end = std::chrono::steady_clock::now();
    if (!done()) return state.SkipWithError(failed);
    state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
  }
  state.SetItemsProcessed(state.iterations());
}

// A key that loads and saves the record: "t" in the pool (two more fights
// or hit points down to 1, saved either way), each press in a new visit.
void BM_RecordSaveKey(benchmark::State& state) {
  Host host;
  if (!host.error().ok()) return state.SkipWithError(host.error().message().c_str());
  time_after_new_visit(
      host, state, "the pool's key did not lead back to the menu", [&] { host.press("t"); },
      [&] { return host.last_shows(kWellPrompt); });
}
BENCHMARK(BM_RecordSaveKey)->UseManualTime();

// The floor of a record key, in the same program on the same kind of
// directory: the calls that reading one 236-byte record of HALDRIM's player
// file needs when the file is opened and closed each time, and the same
// for reading and then writing it.
class Floor {
 public:
  explicit Floor(const fs::path& data_dir) : path_(data_dir / "HALDRIM" / "PLAYER.DAT") {}
  bool load(unsigned char* record) const {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool whole = ::pread(fd, record, kRecord, 0) == static_cast<ssize_t>(kRecord);
    ::close(fd);
    return whole;
  }
  bool save(const unsigned char* record) const {
    const int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    const bool whole = ::pwrite(fd, record, kRecord, 0) == static_cast<ssize_t>(kRecord);
    ::close(fd);
    return whole;
  }

 private:
  static constexpr std::size_t kRecord = 236;
  fs::path path_;
};

void BM_FloorLoad(benchmark::State& state) {
  Host host;
  if (!host.error().ok()) return state.SkipWithError(host.error().message().c_str());
  const Floor floor(host.dir());
  unsigned char record[236];
  for (auto _ : state) {
    if (!floor.load(record)) return state.SkipWithError("the player file's first record could not be read");
    benchmark::DoNotOptimize(record);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloorLoad);

void BM_FloorLoadSave(benchmark::State& state) {
  Host host;
  if (!host.error().ok()) return state.SkipWithError(host.error().message().c_str());
  const Floor floor(host.dir());
  unsigned char record[236];
  for (auto _ : state) {
    if (!floor.load(record) || !floor.save(record))
      return state.SkipWithError("the player file's first record could not be read and written");
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloorLoadSave);

// The same floor timed as BM_RecordSaveKey times its key, after the same
// untimed new visit, whose work leaves the caches as the key meets them.
void BM_FloorLoadSaveAfterVisit(benchmark::State& state) {
  Host host;
  if (!host.error().ok()) return state.SkipWithError(host.error().message().c_str());
  const Floor floor(host.dir());
  unsigned char record[236];
  bool done = false;
  time_after_new_visit(
      host, state, "the player file's first record could not be read and written",
      [&] { done = floor.load(record) && floor.save(record); }, [&] { return done; });
}
BENCHMARK(BM_FloorLoadSaveAfterVisit)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
