#include "door.h"

#include "net/asio.h"

#include <fmt/format.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "check/data_check.h"
#include "door/caller_id.h"
#include "door/drop_file.h"
#include "door/socket_check.h"
#include "host/config/defaults.h"
#include "host/config/door_share.h"
#include "host/config/host_config.h"
#include "host/runtime/runtime.h"
#include "host/util/console.h"
#include "host/util/regular_file.h"
#include "host/util/result.h"
#include "host/util/status.h"
#include "host/util/write_all.h"
#include "net/door/door_socket.h"
#include "net/local/terminal.h"
#include "net/server.h"
#include "term/line_ends.h"
#include "text/ascii.h"

namespace obrix {

namespace {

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
host::Result<door::DropFile> read_drop_file(const std::filesystem::path& path) {
  std::string contents;
  const host::RegularFileRead read = host::read_regular_file(path, contents, door::kDropFileLimit);
  if (!read.ok) return host::Status::error(fmt::format("{}: {}", path.string(), read.reason));
  auto parsed = door::parse_drop_file(path, contents);
  if (parsed.ok() && parsed->comm == door::Comm::telnet) {
    if (const host::Status socket = door::check_socket(parsed->socket); !socket.ok())
      return host::Status::error(fmt::format("{}: line 2: {}", path.string(), socket.message()));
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

}  // namespace

int door(const DoorOptions& options) {
  auto parsed = read_drop_file(options.drop_file);
  if (auto* error = parsed.error()) {
    refuse(*error);
    return 1;
  }
  const door::DropFile drop = std::move(parsed).value();
  // Ours from here on, whatever happens below: the board's socket goes
  // back to the board when this process lets go of its descriptor.
  struct Socket {
    int fd;
    ~Socket() {
      if (fd >= 0) ::close(fd);
    }
  } socket{drop.comm == door::Comm::telnet ? drop.socket : -1};
  // Before the loop has the caller: plain words, on whichever way they came.
  auto tell = [&](const std::string& text) {
    std::string wire;
    term::append_crlf(text, wire);
    if (socket.fd >= 0) {
      ::send(socket.fd, wire.data(), wire.size(), MSG_NOSIGNAL);
    } else {
      host::write_all(STDOUT_FILENO, wire.data(), wire.size());
    }
  };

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
  // The caller is told in their own name; the board's log hears the
  // user-id too.
  if (const host::Status playing = share.claim_caller(userid, drop.caller); !playing.ok()) {
    print_console(console, 0);
    refuse(fmt::format("{} (user-id \"{}\")", playing.message(), userid));
    tell(fmt::format("\n{}.\n", playing.message()));
    return 1;
  }
  const int channel = rt.open_module_channel(drop.node, userid, *state);
  if (channel < 0) {
    print_console(console, 0);
    refuse(fmt::format("node {}: the caller \"{}\" cannot be given a channel", drop.node,
                       drop.caller));
    return 1;
  }
  // The caller gone is a failed write, which ends the door.
  std::signal(SIGPIPE, SIG_IGN);
  {
    boost::asio::io_context io(1);
    net::ServerLimits limits;
    limits.idle = std::chrono::seconds(rt.config().idle_seconds);
    limits.clock_speed = options.clock_speed;
    // The first door of a new day runs the day's event for all, at its
    // start and at each midnight.
    limits.shared_midnight = true;
    limits.until_last_connection = true;
    limits.hang_up_at_stop = true;  // the board has its caller back, told of no host
    net::Server server(io, rt, limits);  // the signals are caught from here on
    const bool strip_colour = drop.emulation == door::Emulation::ascii;
    std::optional<net::RawTerminal> raw;
    std::shared_ptr<net::Connection> caller;
    if (socket.fd >= 0) {
      caller = net::attach_door_socket(server, std::exchange(socket.fd, -1), channel, strip_colour);
    } else {
      raw.emplace();
      caller = net::attach_terminal(server, channel, {strip_colour, true});
    }
    caller->limit_time(drop.minutes_left);
    caller.reset();
    // Every way out (the time up, idle, "q", a hang-up, a stop signal)
    // ends the connection, which hangs the channel up as the host's front
    // ends do: the module's hang-up routine runs, and what it wrote is kept.
    server.start();
    io.run();
  }
  rt.shutdown();
  print_console(console, 0);
  return 0;
}

}  // namespace obrix
