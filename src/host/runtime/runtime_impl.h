// The runtime's inside, shared by the files that implement runtime.h and the
// routines of api.h. Internal to the host.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/api.h"
#include "host/catalogue/catalogue.h"
#include "host/catalogue/host_texts.h"
#include "host/config/host_config.h"
#include "host/files/file_ops.h"
#include "host/hand_over.h"
#include "host/runtime/runtime.h"
#include "host/util/address_lines.h"
#include "host/util/metrics.h"
#include "host/util/services.h"
#include "host/util/status.h"

namespace host {

// The longest input line; characters typed beyond it are dropped.
inline constexpr std::size_t kMaxLineLength = 255;
// Status injections served one after the other for a channel before the host
// stops following them (a module that injects on every call would otherwise
// keep the host busy for good).
inline constexpr int kMaxInjections = 16;
inline constexpr unsigned char kCarriageReturn = 13;

// A prompt of the host's own that the main menu has opened: the channel's
// lines go to it instead of the menu's keys.
enum class HostPrompt { kNone, kPassword, kPage };

// The longest page kept; the rest of the line is dropped.
inline constexpr std::size_t kPageMax = 200;
// One page a minute per user-id.
inline constexpr int64_t kPageSpacingSeconds = 60;

struct Channel {
  bool open = false;
  bool from_logon = false;       // the log-on dialog hears when it goes away
  bool dialog_heard = false;     // so does it of one where a password change began
  bool close_requested = false;  // the front end is to hang it up
  bool hangup_pending = false;   // hung up during a call; freed when it returns
  bool status_pending = false;   // status 3 injected, not yet served
  bool status_queued = false;    // in the list of channels with injections to serve
  bool module_only = false;      // no main menu: going back to it closes the channel
  unsigned generation = 0;       // grows each time the channel is freed
  UserState user{};
  Account account{};
  std::string address;  // the caller's remote address, "" for none
  std::string line;  // the input line typed so far
  Echo echo = Echo::kOn;
  CharInterceptor interceptor = nullptr;
  std::string output;  // waiting for the front end's take_output
  // What the front end took since the last line end (a prompt, the echo of
  // what is being typed), kept so that an operator's notice can show it
  // again; at most kTailMax bytes, else dropped.
  std::string tail;
  std::chrono::system_clock::time_point since{};  // when the channel opened
  int16_t entered = 0;  // the state whose module was last counted as visited
  HostPrompt prompt = HostPrompt::kNone;
  std::string page;      // the last page to the operator, "" for none
  int64_t paged_at = 0;  // its time, in the clock's seconds
};

inline constexpr std::size_t kTailMax = 512;

struct Runtime::Impl {
  Impl(Runtime& owner, RuntimeOptions opts);
  ~Impl();

  Runtime& rt;
  RuntimeOptions options;
  Console own_console;  // used when the options name none
  Console* console;
  RandomSource random;
  Clock clock;
  detail::Services services;
  HostConfig config;
  AddressLines address_lines;
  // Failed file writes: one line per file and minute, however often a
  // module retries.
  AddressLines file_lines;
  Metrics metrics;
  HostTexts texts;  // the shipped ones until start() reads host.mcv

  std::vector<Channel> channels;            // sized once: current_user points into it
  std::vector<ModuleDescriptor*> modules;   // state number - 1 -> descriptor
  std::vector<bool> in_main_menu;           // beside modules: the host's menu lists it
  std::vector<void*> libraries;             // dlopen handles, closed at the end
  std::vector<std::unique_ptr<Catalogue>> catalogues;  // open message files
  Catalogue* selected = nullptr;
  std::vector<std::unique_ptr<unsigned char[]>> allocations;  // host_alloc
  std::unique_ptr<LogonDialog> dialog;

  std::string output;  // the modules' output buffer
  std::string input;   // input_text() of the call in progress

  bool initialising = false;               // a module's init routine runs
  Status init_error = Status::success();   // the first start-up failure it caused
  bool started = false;
  bool shut_down = false;
  int operations = 0;  // driver calls in progress (they nest through callbacks)

  // Stand-ins for current_user/current_account in calls that have no channel
  // (init, midnight, shutdown), so that a module never meets a null pointer.
  UserState no_user{};
  Account no_account{};
  UserState spare_user{};  // what user() gives for a channel that is not open

  // ---- channels
  bool in_range(int ch) const { return ch >= 0 && ch < static_cast<int>(channels.size()); }
  Channel* open_channel(int ch);  // nullptr when out of range or free
  // Open, not being hung up and the host still running: it may take calls.
  bool serving(const Channel& c) const { return c.open && !c.hangup_pending && !shut_down; }
  int claim_channel();  // a free channel made open, or -1
  bool claim(int ch);   // channel ch made open; false when out of range or taken
  void free_channel(int ch);
  void hang_up_now(int ch);
  // A user's session on the channel begins (log-on) or ends: every module's
  // log-on or log-off routine hears of it.
  void session_begins(int ch);
  void session_ends(int ch);
  // Work left for the end of the outermost driver call, kept as lists of
  // the channels that have some, so that the end of a call costs nothing
  // for the channels that have none.
  void defer_status(int ch);   // status 3 injected for the channel
  void defer_hang_up(int ch);  // hung up during a call
  std::vector<int> status_queue;
  std::vector<int> hang_up_queue;
  std::vector<int> deferred_batch;  // the list being served

  // ---- calls into modules and the log-on dialog
  // A door's turn among the doors on the data directory, taken before a
  // module is called and ended with the outermost driver call; nothing for
  // a host that has the data directory to itself.
  void take_turn();
  void end_turn();
  void enter(int ch);  // sets current_* for the channel (-1: none)
  // Moves what the modules' output buffer holds to the channel (-1: none, the
  // text is dropped and reported).
  void deliver(int ch);
  int16_t call_input(int ch, InputRoutine routine, std::string_view line);
  int16_t call_interceptor(int ch, CharInterceptor routine, unsigned char key);
  void call_event(int ch, EventRoutine routine, const char* what);
  // A state that a logged-on channel may be given: the main menu's or a
  // loaded module's, never the log-on dialog's or a number no module has.
  bool state_allowed(int16_t state) const { return state == kMainMenuState || module_for(state) != nullptr; }
  // After a module call: a logged-on channel that the module put into a
  // state it may not have goes to the main menu instead (reported once).
  // True when that happened.
  bool refuse_bad_state(int ch);
  template <class F>
  void call_dialog(const char* what, F&& f);

  // ---- input
  void receive(int ch, std::string_view keys);
  void key_pressed(int ch, unsigned char key);
  void line_key(int ch, unsigned char key);
  void end_line(int ch, bool echo);
  // The owner of the channel's state takes one input ("" for none).
  void dispatch(int ch, std::string_view line);
  // Serves the status injections waiting for the channel.
  void settle(int ch);
  // Whatever was deferred until the outermost driver call returns.
  void run_deferred();

  // ---- the host's main menu (main_menu.cpp)
  void return_to_menu(int ch);
  void show_main_menu(int ch);
  void main_menu_key(int ch, unsigned char key);
  void begin_password_change(int ch);
  // A line typed at a prompt the menu opened (c.prompt).
  void prompt_line(int ch, std::string_view line);
  // ---- paging the operator (page.cpp)
  void begin_page(int ch);
  void page_line(int ch, std::string_view line);
  std::map<std::string, int64_t> last_pages;  // folded user-id -> its last page's time
  // The state numbers the main menu offers, in load order: a number is one
  // key, so at most nine.
  struct MenuStates {
    std::array<int16_t, 9> state{};
    std::size_t size = 0;
  };
  MenuStates main_menu_states() const;

  // ---- modules (module_loader.cpp)
  ModuleDescriptor* module_for(int16_t state) const;
  Status load_from_config();
  Status load_library(const std::string& mdf_name);
  Status run_init(void (*init)(), const std::string& what);

  // Writes midnight.stamp; a stamp that cannot be written is reported once.
  // A day this process has already stamped is not written again: a daily
  // event asked for twice in a day (SIGUSR1, `midnight`) costs no write.
  void stamp_day(const std::string& day);
  std::string stamped_day;  // the day this process last wrote, "" before

  // ---- message files (api_messages.cpp)
  Catalogue* load_message_file(const char* name);
};

// The Impl of the Runtime that lives now; nullptr when none does.
Runtime::Impl* active_runtime();

// Closes a module library opened by load_library.
void dlclose_library(void* handle);

// Counts a driver call; the outermost one runs the deferred work as it ends.
class Operation {
 public:
  explicit Operation(Runtime::Impl& impl) : impl_(impl) {
    ++impl_.operations;
    impl_.services.in_call = true;
  }
  ~Operation() {
    if (impl_.operations == 1) {
      impl_.run_deferred();
      // Before the turn ends: another door may change the files after it.
      impl_.services.in_call = false;
      end_call_reads();
      impl_.end_turn();
    }
    --impl_.operations;
  }
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

 private:
  Runtime::Impl& impl_;
};

template <class F>
void Runtime::Impl::call_dialog(const char* what, F&& f) {
  if (!dialog) return;
  // The dialog is host code, but an exception must not leave the driver
  // call half done.
  try {
    f(*dialog);
  } catch (const std::exception& e) {
    console->line(std::string("log-on dialog failed in ") + what + ": " + e.what());
  }
}

}  // namespace host
