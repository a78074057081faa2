// A channel's keys: the interceptor, ordinary line input with echo and
// erase, the owner's input routine at the end of a line, status injection.
#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "host/runtime/runtime_impl.h"

namespace host {

namespace {

constexpr unsigned char kBackspace = 8;
constexpr unsigned char kDelete = 127;

}  // namespace

void Runtime::Impl::receive(int ch, std::string_view keys) {
  Channel* c = open_channel(ch);
  if (c == nullptr) return;
  const unsigned generation = c->generation;
  for (const char key : keys) {
    // A user who logged off, or whose channel is going away, types no more.
    if (!c->open || c->generation != generation || !serving(*c) || c->close_requested) break;
    key_pressed(ch, static_cast<unsigned char>(key));
    settle(ch);
  }
}

void Runtime::Impl::key_pressed(int ch, unsigned char key) {
  Channel& c = channels[static_cast<std::size_t>(ch)];
  if (c.user.state == kMainMenuState) {
    // The host's own menu takes hot keys; no module's interceptor applies.
    c.interceptor = nullptr;
    // A prompt it opened takes whole lines.
    if (c.prompt == HostPrompt::kNone) return main_menu_key(ch, key);
    if (key == kCarriageReturn) return end_line(ch, true);
    return line_key(ch, key);
  }
  if (c.interceptor != nullptr) {
    const int16_t replaced = call_interceptor(ch, c.interceptor, key);
    if (!serving(c) || replaced <= 0 || replaced > 255) return;  // 0: the key is gone
    // A carriage return from the interceptor ends the line unechoed: a hot
    // key shows only if the interceptor echoes it (comm_op_64).
    if (replaced == kCarriageReturn) {
      end_line(ch, false);
    } else {
      line_key(ch, static_cast<unsigned char>(replaced));
    }
    return;
  }
  if (key == kCarriageReturn) {
    end_line(ch, true);
  } else {
    line_key(ch, key);
  }
}

void Runtime::Impl::line_key(int ch, unsigned char key) {
  Channel& c = channels[static_cast<std::size_t>(ch)];
  if (c.line.empty() && c.line.capacity() < kMaxLineLength) c.line.reserve(kMaxLineLength);
  if (key == kBackspace || key == kDelete) {
    if (c.line.empty()) return;
    c.line.pop_back();
    if (c.echo != Echo::kOff) c.output += "\b \b";
    return;
  }
  // Other control characters (a line feed among them) are no keys of line
  // input; a full line takes nothing more until Enter or an erase.
  if (key < 32 || c.line.size() >= kMaxLineLength) return;
  c.line.push_back(static_cast<char>(key));
  if (c.echo == Echo::kOn) c.output.push_back(static_cast<char>(key));
  if (c.echo == Echo::kMasked) c.output.push_back('*');
}

void Runtime::Impl::end_line(int ch, bool echo) {
  Channel& c = channels[static_cast<std::size_t>(ch)];
  if (echo) c.output += "\n";
  // The line may be a password. It is handed on from a copy on the stack,
  // and both the copy and the channel's buffer (full-sized before its
  // first key, so growing left no copy behind) are wiped afterwards,
  // erased characters included. Nothing is allocated for it.
  char line[kMaxLineLength + 1];
  const std::size_t length = std::min(c.line.size(), kMaxLineLength);
  std::memcpy(line, c.line.data(), length);
  c.line.resize(c.line.capacity());
  sodium_memzero(c.line.data(), c.line.size());
  c.line.clear();
  dispatch(ch, std::string_view(line, length));
  sodium_memzero(line, sizeof line);
}

void Runtime::Impl::dispatch(int ch, std::string_view line) {
  Channel& c = channels[static_cast<std::size_t>(ch)];
  if (!serving(c)) return;
  const int16_t state = c.user.state;
  if (state == kLogonState) {
    call_dialog("line", [&](LogonDialog& d) { d.line(rt, ch, line); });
    return;
  }
  if (state == kMainMenuState) {
    if (c.prompt != HostPrompt::kNone) return prompt_line(ch, line);
    return_to_menu(ch);
    return;
  }
  ModuleDescriptor* m = module_for(state);
  if (m != nullptr && c.entered != state) {
    c.entered = state;  // a module entered: one visit
    ++metrics.visits[std::string(m->name, strnlen(m->name, sizeof(m->name)))];
  }
  if (m == nullptr || m->input == nullptr) {
    console->report_once(fmt::format("state {} belongs to no module with an input routine; "
                                     "its channels go back to the main menu",
                                     state));
    return_to_menu(ch);
    return;
  }
  // 0: the module let go of the channel. What it wrote is delivered (by
  // call_input), then the user is back on the host's menu.
  if (call_input(ch, m->input, line) == 0 && serving(c)) return_to_menu(ch);
}

void Runtime::Impl::settle(int ch) {
  Channel& c = channels[static_cast<std::size_t>(ch)];
  int served = 0;
  while (c.status_pending && serving(c)) {
    c.status_pending = false;
    if (served++ == kMaxInjections) {
      console->line(fmt::format("channel {}: more than {} status injections in a row; "
                                "the host stopped following them",
                                ch, kMaxInjections));
      return;
    }
    dispatch(ch, "");
  }
}

}  // namespace host
