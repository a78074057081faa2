// Calls into the modules: current_channel, current_user and current_account
// set for the call, and the output it leaves behind delivered after it.
#include <fmt/format.h>

#include "host/config/door_share.h"
#include "host/runtime/runtime_impl.h"

namespace host {

namespace {

// An exception must not cross a module routine into the driver call.
template <class F>
bool guarded(Console& console, int ch, const char* what, F&& f) {
  try {
    f();
    return true;
  } catch (const std::exception& e) {
    console.line(fmt::format("channel {}: module {} routine failed: {}", ch, what, e.what()));
  } catch (...) {
    console.line(fmt::format("channel {}: module {} routine failed", ch, what));
  }
  return false;
}

}  // namespace

void Runtime::Impl::take_turn() {
  if (options.share != nullptr) options.share->hold_turn();
}

void Runtime::Impl::end_turn() {
  if (options.share != nullptr) options.share->end_turn();
}

void Runtime::Impl::enter(int ch) {
  if (Channel* c = open_channel(ch)) {
    current_channel = static_cast<int16_t>(ch);
    current_user = &c->user;
    current_account = &c->account;
  } else {
    current_channel = -1;
    no_user = UserState{};
    no_account = Account{};
    current_user = &no_user;
    current_account = &no_account;
  }
}

void Runtime::Impl::deliver(int ch) {
  if (output.empty()) return;
  if (Channel* c = open_channel(ch)) {
    // Into an empty channel buffer by exchange: no copy, and both buffers
    // keep their room for the next output.
    if (c->output.empty()) {
      c->output.swap(output);
    } else {
      c->output += output;
    }
  } else {
    console->report_once("module output outside any channel was dropped");
  }
  output.clear();
}

int16_t Runtime::Impl::call_input(int ch, InputRoutine routine, std::string_view line) {
  take_turn();
  enter(ch);
  input.assign(line);
  int16_t result = 0;  // a routine that fails leaves the channel to the host
  guarded(*console, ch, "input", [&] { result = routine(); });
  input.clear();
  deliver(ch);
  // The host has placed the channel itself: nothing is left for the caller.
  if (refuse_bad_state(ch)) result = 1;
  return result;
}

int16_t Runtime::Impl::call_interceptor(int ch, CharInterceptor routine, unsigned char key) {
  take_turn();
  enter(ch);
  input.clear();
  int16_t result = 0;
  guarded(*console, ch, "interceptor", [&] { result = routine(static_cast<int16_t>(ch), key); });
  deliver(ch);
  if (refuse_bad_state(ch)) result = 0;  // the key is gone
  return result;
}

bool Runtime::Impl::refuse_bad_state(int ch) {
  Channel* c = open_channel(ch);
  if (c == nullptr || !serving(*c) || c->account.userid[0] == '\0' || state_allowed(c->user.state)) return false;
  const int16_t state = c->user.state;
  console->report_once(fmt::format("a module gave a logged-on channel the state {}, {}; such channels go to the main menu",
                                   state, state == kLogonState ? "the log-on dialog" : "which no module has"));
  c->status_pending = false;
  return_to_menu(ch);
  return true;
}

void Runtime::Impl::call_event(int ch, EventRoutine routine, const char* what) {
  if (routine == nullptr) return;
  take_turn();
  enter(ch);
  input.clear();
  guarded(*console, ch, what, [&] { routine(); });
  deliver(ch);
}

}  // namespace host
