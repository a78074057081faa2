// The host of the in-process benchmarks: the data directory's defaults,
// HALDRIM and the Glimmerwell loaded from their libraries as `obrix-host
// serve` loads them, and channels fed keys and emptied after each, the way
// the telnet front end does. No sockets: this is the host's and the
// modules' share of a key.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "host/config/defaults.h"
#include "host/runtime/runtime.h"
#include "host/util/console.h"
#include "support/temp_dir.h"

namespace bench {

namespace fs = std::filesystem;

// Texts of the shipped catalogues that show a visit went the whole way.
inline constexpr std::string_view kWellPrompt = "What will you do";
inline constexpr std::string_view kBackInTown = "comes back through the gate";
inline constexpr std::string_view kTownList = "Where to";

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Host {
 public:
  // Starts the host on a fresh data directory with `players` channels, signs
  // a character up on each (user-ids bencher, bencher1, ...) and leaves them
  // at HALDRIM's list; error() says what went wrong. The first is the
  // channel press() uses.
  explicit Host(int players = 1)
      : rt_({.data_dir = dir_.path(),
             .channels = players < 4 ? 4 : players,
             .module_dir = {},
             .console = &console_}) {
    error_ = host::ensure_defaults(dir_.path(), console_);
    if (!error_.ok()) return;
    error_ = rt_.start();
    if (!error_.ok()) return;
    for (int i = 0; i < players; ++i) {
      const std::string userid = i == 0 ? "bencher" : "bencher" + std::to_string(i);
      channels_.push_back(rt_.open_channel(userid));
      // The host's menu: HALDRIM; a new character: name, sex, road.
      for (std::string_view keys : {"1", "Vesper\r", "f", "2"}) press_on(i, keys);
      if (!last_shows(kTownList)) {
        error_ = host::Status::error("HALDRIM did not show its list");
        return;
      }
    }
    output_.clear();
    player_file_ = read_file(dir_.path() / "HALDRIM" / "PLAYER.DAT");
  }

  const host::Status& error() const { return error_; }

  // One key, and the output it produced taken as the front end takes it:
  // looked at where it lies, then cleared. The output since the last
  // reset() is kept only while recording (the visits are short; the loops
  // of a single key would grow it without end).
  void press(std::string_view keys) { press_on(0, keys); }
  void press_on(int player, std::string_view keys) {
    const int channel = channels_[static_cast<std::size_t>(player)];
    rt_.receive(channel, keys);
    last_ = rt_.pending_output(channel);
    if (recording_) output_ += last_;
    rt_.clear_output(channel);
  }
  void record(bool on) { recording_ = on; }
  // Whether the last key's output holds text.
  bool last_shows(std::string_view text) const { return last_.find(text) != std::string::npos; }

  // Puts the character back as it was created and opens the Glimmerwell
  // for another visit today, so every visit takes the same paths.
  void reset() {
    std::ofstream(dir_.path() / "HALDRIM" / "PLAYER.DAT", std::ios::binary | std::ios::trunc)
        << player_file_;
    rt_.run_midnight();
    output_.clear();
  }

  // Back to HALDRIM's list, the day's visit log gone, and into the
  // Glimmerwell again: a fresh visit with every activity open.
  void revisit() {
    press("r");
    rt_.run_midnight();
    output_.clear();
    press("1");
  }

  void midnight() { rt_.run_midnight(); }

  const fs::path& dir() const { return dir_.path(); }

  // Whether the output since the last reset() holds text.
  bool shows(std::string_view text) const { return output_.find(text) != std::string::npos; }

 private:
  obrix::test::TempDir dir_;
  host::Console console_{false};
  host::Runtime rt_;
  std::vector<int> channels_;
  std::string output_;
  std::string last_;
  bool recording_ = true;
  std::string player_file_;
  host::Status error_ = host::Status::success();
};

}  // namespace bench
