// Key presses through the Glimmerwell in-process, through the runtime's
// driver API: the data directory's defaults, HALDRIM and the Glimmerwell
// loaded from their libraries as `obrix-host serve` loads them, and one
// channel fed keys and emptied after each, the way the telnet front end
// does. No sockets: this is the host's and the modules' share of a key.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "host/console.h"
#include "host/defaults.h"
#include "host/runtime.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// One visit from HALDRIM's list and back: the pool, the falls, the ledge
// with the cheapest offering and a wish, both trades offered and declined,
// and leaving. Every key is one input.
constexpr std::string_view kVisit = "1" "dd" "tb" "mvg" "cn" "ln" "r";

// Texts of the shipped catalogues that show a visit went the whole way.
constexpr std::string_view kWellPrompt = "What will you do";
constexpr std::string_view kBackInTown = "comes back through the gate";

class Host {
 public:
  // Starts the host on a fresh data directory, signs a character up and
  // leaves it at HALDRIM's list; error() says what went wrong.
  Host() {
    if (auto error = host::ensure_defaults(dir_.path(), console_)) {
      error_ = *error;
      return;
    }
    if (auto error = rt_.start()) {
      error_ = *error;
      return;
    }
    channel_ = rt_.open_channel("bencher");
    // The host's menu: HALDRIM; a new character: name, sex, road.
    for (std::string_view keys : {"1", "Vesper\r", "f", "2"}) press(keys);
    if (!shows("Where to")) {
      error_ = "HALDRIM did not show its list";
      return;
    }
    player_file_ = read(dir_.path() / "HALDRIM" / "PLAYER.DAT");
  }

  const std::optional<std::string>& error() const { return error_; }

  // One key, and the output it produced taken as the front end takes it.
  void press(std::string_view keys) {
    rt_.receive(channel_, keys);
    output_ += rt_.take_output(channel_);
  }

  // Puts the character back as it was created and opens the Glimmerwell
  // for another visit today, so every visit takes the same paths.
  void reset() {
    std::ofstream(dir_.path() / "HALDRIM" / "PLAYER.DAT", std::ios::binary | std::ios::trunc)
        << player_file_;
    rt_.run_midnight();
    output_.clear();
  }

  // Whether the output since the last reset() holds text.
  bool shows(std::string_view text) const { return output_.find(text) != std::string::npos; }

 private:
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  obrix::test::TempDir dir_;
  host::Console console_{false};
  host::Runtime rt_{{.data_dir = dir_.path(), .channels = 4, .module_dir = {}, .console = &console_}};
  int channel_ = -1;
  std::string output_;
  std::string player_file_;
  std::optional<std::string> error_;
};

void BM_FullVisit(benchmark::State& state) {
  Host host;
  if (host.error()) return state.SkipWithError(host.error()->c_str());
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
  if (host.error()) return state.SkipWithError(host.error()->c_str());
  host.press("1");
  if (!host.shows(kWellPrompt)) return state.SkipWithError("the Glimmerwell did not admit the character");
  for (auto _ : state) host.press("z");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MenuKey);

// The weapon key once its offer has been made and declined: every press
// reads the player's record from HALDRIM's player file before it answers
// that the offer was made already.
void BM_RecordKey(benchmark::State& state) {
  Host host;
  if (host.error()) return state.SkipWithError(host.error()->c_str());
  for (std::string_view keys : {"1", "c", "n"}) host.press(keys);
  if (!host.shows(kWellPrompt)) return state.SkipWithError("the Glimmerwell did not admit the character");
  for (auto _ : state) host.press("c");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordKey);

}  // namespace

BENCHMARK_MAIN();
