#include "door.h"

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "check/data_check.h"
#include "door/caller_id.h"
#include "door/drop_file.h"
#include "door/socket_check.h"
#include "door/time_left.h"
#include "door_link.h"
#include "held_signals.h"
#include "host/catalogue/host_texts.h"
#include "host/config/defaults.h"
#include "host/config/door_share.h"
#include "host/config/host_config.h"
#include "host/runtime/runtime.h"
#include "host/util/console.h"
#include "host/util/local_midnight.h"
#include "host/util/regular_file.h"
#include "terminal.h"
#include "text/ascii.h"
#include "text/colour.h"

namespace obrix {

namespace {

constexpr int kPollMilliseconds = 200;
// The module a door's caller plays: the companion game, by its name line.
constexpr const char* kGame = "HALDRIM";

void refuse(const std::string& why) {
  std::fprintf(stderr, "obrix-host: %s\n", why.c_str());
}

// Console lines from `from` on, onto standard error: standard output may
// be the caller's, and the board's log keeps standard error.
void print_console(const host::Console& console, std::size_t from) {
  for (std::size_t i = from; i < console.lines().size(); ++i)
    std::fprintf(stderr, "%s\n", console.lines()[i].c_str());
  std::fflush(stderr);
}

// The drop file, read without waiting (a FIFO in its place is refused) and
// checked with the socket it names, before anything is written anywhere.
std::variant<door::DropFile, std::string> read_drop_file(const std::filesystem::path& path) {
  std::string contents;
  const host::RegularFileRead read = host::read_regular_file(path, contents, door::kDropFileLimit);
  if (!read.ok) return fmt::format("{}: {}", path.string(), read.reason);
  auto parsed = door::parse_drop_file(path, contents);
  if (auto* file = std::get_if<door::DropFile>(&parsed);
      file != nullptr && file->comm == door::Comm::telnet) {
    if (auto why = door::check_socket(file->socket))
      return fmt::format("{}: line 2: {}", path.string(), *why);
  }
  return parsed;
}

// The state number of the game, or std::nullopt when host.toml loads none.
std::optional<int16_t> game_state(const host::Runtime& rt) {
  const std::vector<std::string> names = rt.module_names();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (same_folded(names[i], kGame)) return static_cast<int16_t>(i + 1);
  }
  return std::nullopt;
}

// The board the caller belongs to: host.toml's [door] board when set, else
// the name the drop file gives without its version ("" from DOOR.SYS).
std::string board_of(const host::Runtime& rt, const door::DropFile& drop) {
  if (!rt.config().door_board.empty()) return rt.config().door_board;
  return door::board_name(drop.board);
}

// Sends what the channel has for the caller, without colour for an ASCII
// caller; false once the caller has gone.
class Output {
 public:
  Output(host::Runtime& rt, int channel, DoorLink& link, bool colour)
      : rt_(rt), channel_(channel), link_(link), colour_(colour) {}

  bool flush() {
    const std::string_view pending = rt_.pending_output(channel_);
    if (pending.empty()) return true;
    bool sent;
    if (colour_) {
      sent = link_.write(pending);
    } else {
      plain_.clear();
      stripper_.feed(pending, plain_);
      sent = link_.write(plain_);
    }
    rt_.clear_output(channel_);
    return sent;
  }

 private:
  host::Runtime& rt_;
  int channel_;
  DoorLink& link_;
  bool colour_;
  ColourStripper stripper_;
  std::string plain_;
};

std::string minutes_left(const host::HostTexts& texts, int minutes) {
  if (minutes == 1) return texts.text(host::HostText::kDoorMinuteLeft);
  return texts.format(host::HostText::kDoorMinutesLeft, minutes);
}

// The session, until it ends one way or another; the caller's channel is
// hung up by the caller of this.
void run_session(host::Runtime& rt, int channel, DoorLink& link, Output& output,
                 const door::DropFile& drop) {
  const auto start = std::chrono::steady_clock::now();
  door::TimeLeft time(drop.minutes_left, start);
  const auto idle = std::chrono::seconds(rt.config().idle_seconds);
  auto last_key = start;
  std::time_t midnight = host::next_local_midnight(std::time(nullptr));
  for (;;) {
    if (!output.flush()) return;  // the caller has gone
    if (rt.wants_close(channel) || g_stop_requested) return;
    const auto now = std::chrono::steady_clock::now();
    if (const std::optional<int> minutes = time.warning(now)) {
      rt.notice(channel, minutes_left(rt.texts(), *minutes));
      continue;
    }
    if (time.over(now)) {
      rt.notice(channel, rt.texts().text(host::HostText::kDoorTimeUp));
      output.flush();
      return;
    }
    if (idle.count() > 0 && now - last_key >= idle) {
      rt.notice(channel, rt.texts().text(host::HostText::kIdleGoodbye));
      output.flush();
      return;
    }
    if (g_midnight_requested || std::time(nullptr) >= midnight) {
      const bool asked = g_midnight_requested != 0;
      g_midnight_requested = 0;
      midnight = host::next_local_midnight(std::time(nullptr));
      // At midnight every door on the data directory wakes; the first to
      // take its turn runs the event for all of them.
      if (asked) {
        rt.run_midnight();
      } else {
        rt.run_midnight_if_due();
      }
      continue;
    }
    std::string keys;
    if (!link.read(keys, kPollMilliseconds)) return;  // the caller has gone
    if (!keys.empty()) {
      last_key = std::chrono::steady_clock::now();
      rt.receive(channel, keys);
    }
    rt.tick(std::chrono::steady_clock::now());
  }
}

}  // namespace

int door(const DoorOptions& options) {
  auto parsed = read_drop_file(options.drop_file);
  if (auto* error = std::get_if<std::string>(&parsed)) {
    refuse(*error);
    return 1;
  }
  const door::DropFile drop = std::get<door::DropFile>(std::move(parsed));
  // Ours from here on, whatever happens below: the board's socket goes
  // back to the board when this process lets go of its descriptor.
  std::unique_ptr<DoorLink> link =
      drop.comm == door::Comm::telnet ? telnet_link(drop.socket) : standard_io_link();

  // Shared with the other doors on the data directory, one per node; the
  // start-up below runs in this door's turn.
  auto joined = host::DoorShare::join(options.data_dir, drop.node);
  if (auto* error = joined.error()) {
    refuse(*error);
    return 1;
  }
  host::DoorShare& share = *joined.value();
  host::Console console(false);
  if (auto error = host::ensure_defaults(options.data_dir, console); !error.ok()) {
    print_console(console, 0);
    refuse(error.message());
    return 1;
  }
  // Channels up to the node's number: the node's is the caller's, and so
  // is its hand-over file TEMP<node>.TMP.
  host::Runtime rt(host::RuntimeOptions{options.data_dir, drop.node + 1, {}, &console, &share});
  if (auto error = rt.start(); !error.ok()) {
    print_console(console, 0);
    refuse(error.message());
    return 1;
  }
  for (const std::string& warning : check::check_data_dir(options.data_dir))
    console.report_once(warning);
  const std::optional<int16_t> state = game_state(rt);
  if (!state) {
    print_console(console, 0);
    refuse(fmt::format("{}: no module named {} is loaded (host.toml's modules)",
                       options.data_dir.string(), kGame));
    return 1;
  }
  const std::string userid = door::caller_userid(board_of(rt, drop), drop.caller);
  if (const host::Status playing = share.claim_caller(userid); !playing.ok()) {
    print_console(console, 0);
    refuse(playing.message());
    link->write(fmt::format("\n{}.\n", playing.message()));
    return 1;
  }
  // The first door of a new day runs the day's event for all.
  rt.run_midnight_if_due();

  install_signal_handlers();
  release_signals();  // held since main began; any that came arrive now
  {
    std::optional<RawTerminal> raw;
    if (drop.comm == door::Comm::standard_io) raw.emplace();
    const int channel = rt.open_module_channel(drop.node, userid, *state);
    if (channel < 0) {
      print_console(console, 0);
      refuse(fmt::format("node {}: the caller \"{}\" cannot be given a channel", drop.node,
                         drop.caller));
      return 1;
    }
    Output output(rt, channel, *link, drop.emulation != door::Emulation::ascii);
    run_session(rt, channel, *link, output, drop);
    // Every way out is a hang-up, the one the host's front ends use: the
    // module's hang-up routine runs, and what it wrote is kept.
    rt.hang_up(channel);
    rt.shutdown();
  }
  link.reset();
  print_console(console, 0);
  return 0;
}

}  // namespace obrix
