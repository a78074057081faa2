// The host runtime and its driver API, for front ends (telnet, the local
// terminal) and tests. No sockets here: a front end feeds a channel the keys
// it received and takes the channel's output; tests do the same in-process.
//
// One Runtime exists at a time; it serves the routines of api.h while it
// lives. Everything runs on the caller's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/api.h"
#include "host/util/clock.h"
#include "host/util/console.h"
#include "host/util/metrics.h"
#include "host/util/random.h"
#include "host/util/status.h"

namespace host {

class DoorShare;

// The channels a host has when nothing says how many.
inline constexpr int kDefaultChannels = 64;

struct RuntimeOptions {
  std::filesystem::path data_dir;  // every module file name is relative to it
  int channels = kDefaultChannels;  // 1..kMaxChannels
  // Where module libraries named by .MDF files are looked for first; empty:
  // the directory of the running executable.
  std::filesystem::path module_dir;
  Console* console = nullptr;  // nullptr: a console that prints to stdout
  // A door process's place among the doors on the data directory: the
  // modules' calls take turns with theirs. nullptr (serve, play, tests):
  // the process has the data directory to itself and takes no turns.
  DoorShare* share = nullptr;
};

// State numbers the host keeps for itself, below any module's.
inline constexpr int16_t kLogonState = -1;

// How a channel's line input is echoed.
enum class Echo { kOn, kMasked, kOff };

class LogonDialog;
class HostTexts;
struct HostConfig;

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options);
  ~Runtime();  // shuts down first when shutdown() was not called
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Start-up: reads host.toml in the data directory and loads the modules it
  // lists, in order (each .MDF names a library and its init routine).
  // Returns an error text (file, line, reason) when start-up must stop.
  Status start();

  // Registers a module whose init routine is linked into this program
  // (tests); the init routine runs at once. Returns an error text if the
  // module's start-up failed (for example its catalogue did not parse).
  Status load_linked(void (*init)());

  // Opens a channel for a logged-on account; the user lands on the host's
  // main menu (its text is in the output). `address` is the caller's remote
  // address ("" for the local terminal). Returns the channel number, or -1
  // when every channel is taken.
  int open_channel(std::string_view userid, std::string_view address = {});
  // Opens a channel that first talks to the log-on dialog (set_logon_dialog)
  // for a caller from `address`, the bare remote address by which the
  // dialog's limits count (the player's own behind a trusted proxy).
  int open_logon_channel(std::string_view address = {});
  // Opens channel number `channel` for an account that lives in one module,
  // as a door's caller does: the user lands in the module that has `state`
  // (its entry, sub-state 0) and never sees the host's main menu; wherever
  // the channel would go back to that menu, it asks to be closed instead
  // (wants_close). Returns the channel, or -1 when it is out of range or
  // taken, the user-id cannot be held, or no module has the state.
  int open_module_channel(int channel, std::string_view userid, int16_t state);

  // Keys received on the channel, already free of telnet framing: one Enter
  // is one carriage return (13); BS (8) and DEL (127) erase in line input.
  void receive(int channel, std::string_view keys);

  // Takes (and empties) the channel's pending output: the module's own
  // bytes, `\n` for a new line.
  std::string take_output(int channel);
  // The same without a copy, for front ends: the channel's pending output
  // (valid until the next call of the runtime), then cleared once it has
  // been taken; the channel keeps its buffer for the next output.
  std::string_view pending_output(int channel) const;
  void clear_output(int channel);

  // True once the channel asked to be closed (the user logged off, or the
  // log-on dialog gave up). The front end then hangs the channel up.
  bool wants_close(int channel) const;

  // The caller went away (or the front end closes): the interceptor is
  // removed, the owning module's hang-up routine called and the channel
  // freed. Output already written is dropped with it.
  void hang_up(int channel);

  // The daily event: every module's midnight routine, in load order. The
  // day it ran for is kept in the data directory (midnight.stamp).
  void run_midnight();
  // The daily event when midnight.stamp says it is due (host::day_due):
  // run (true, with a console line) when the stamp names an earlier day
  // than today's, as after a host was down at midnight, or a later one,
  // which cannot be right. A missing stamp is written for today without
  // running the event. Every start runs this, and door processes, which
  // share the event, at each midnight too: checked and run in the
  // process's turn, so it runs once a day whichever doors check.
  bool run_midnight_if_due();

  // Tells every user, calls every module's shutdown routine, closes files.
  // Channels stay open until hung up so the front end can deliver the text.
  void shutdown();

  // ---- for the log-on dialog and front ends
  void set_logon_dialog(std::unique_ptr<LogonDialog> dialog);
  void write(int channel, std::string_view text);  // straight into the channel's output
  void set_echo(int channel, Echo echo);
  void log_on(int channel, std::string_view userid);  // account known: on to the main menu
  void request_close(int channel);
  // Ends a prompt that the main menu gave the dialog (change_password) and
  // shows the menu again.
  void back_to_menu(int channel);
  bool user_online(std::string_view userid) const;  // case-insensitive
  // The remote address the channel was opened for ("" when none was given).
  std::string address(int channel) const;
  // How many open channels belong to callers from the address (an IPv6
  // address by its /64, host/util/address_group.h).
  int channels_from(std::string_view address) const;
  void tick(std::chrono::steady_clock::time_point now);
  // A console line that a caller from outside can cause, of one kind
  // ("connection", "log-on failed", ...) from one address: past ten of a
  // kind from an address in a minute, the rest are counted and one line a
  // minute says how many were left out.
  void address_line(std::string_view kind, std::string_view address, std::string_view text);

  // ---- for the operator's live console
  // The operator's words to the channel's user, on lines of their own: after
  // a line end if the user's line had begun, and then that line (a prompt
  // and what was typed so far) shown again. `text` is whole lines.
  void notice(int channel, std::string_view text);
  // Where the channel's user is: "log-on", "main menu" or the module's name.
  std::string where(int channel) const;
  // The channel user's last page to the operator (empty when none) and its
  // time in the host clock's seconds.
  struct Page {
    std::string text;
    int64_t at = 0;
  };
  Page last_page(int channel) const;
  // When the channel opened.
  std::chrono::system_clock::time_point since(int channel) const;
  // What the host counted since it started.
  Metrics& metrics();

  // ---- inspection and test hooks
  bool channel_open(int channel) const;
  int open_channels() const;
  UserState& user(int channel);
  std::string userid(int channel) const;
  // Moves a channel into a module's state the way a game does (state,
  // substate, status 3), outside any module call.
  void move_channel(int channel, int16_t state, int16_t substate);
  // Display names of the loaded modules, in load order.
  std::vector<std::string> module_names() const;
  const std::filesystem::path& data_dir() const;
  // The settings start() read from host.toml (defaults before that).
  const HostConfig& config() const;
  RandomSource& random();
  Clock& clock();
  Console& console();
  // The host's own texts (host.mcv, read by start()).
  const HostTexts& texts() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The conversation a channel opened with open_logon_channel() has before it
// belongs to an account. Called by the runtime on its own thread.
class LogonDialog {
 public:
  virtual ~LogonDialog() = default;
  virtual void begin(Runtime& rt, int channel) = 0;                     // greet, ask
  virtual void line(Runtime& rt, int channel, std::string_view text) = 0;  // one entered line
  virtual void tick(Runtime& /*rt*/, std::chrono::steady_clock::time_point /*now*/) {}
  virtual void closed(Runtime& /*rt*/, int /*channel*/) {}  // the channel went away
  // The main menu's "p": the channel's logged-on user changes their
  // password. The dialog takes the channel's lines (change_line) until it
  // calls Runtime::back_to_menu(); closed() is called if the channel goes
  // meanwhile. False when the user-id has no password to change.
  virtual bool change_password(Runtime& /*rt*/, int /*channel*/) { return false; }
  virtual void change_line(Runtime& /*rt*/, int /*channel*/, std::string_view /*text*/) {}
};

}  // namespace host
