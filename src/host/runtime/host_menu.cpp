// The host's own main menu: the loaded modules meant to be entered from it
// (not those whose description says main_menu = false), numbered from 1 in
// load order, one key each; `p` to change one's password, `o` to page the
// operator, `x` to log off and `?` to show it again. Its texts are the host
// catalogue's.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/runtime/runtime_impl.h"

namespace host {

namespace {

std::string_view userid_of(const Channel& c) {
  return {c.account.userid, strnlen(c.account.userid, sizeof(c.account.userid))};
}

}  // namespace

void Runtime::Impl::return_to_menu(int ch) {
  Channel& c = channels[static_cast<std::size_t>(ch)];
  c.user = UserState{kMainMenuState, 0};
  c.entered = kMainMenuState;
  c.interceptor = nullptr;
  c.prompt = HostPrompt::kNone;
  c.echo = Echo::kOn;
  c.line.clear();
  // A session that lives in one module ends where it would meet the menu.
  if (c.module_only) {
    c.close_requested = true;
    return;
  }
  show_main_menu(ch);
}

Runtime::Impl::MenuStates Runtime::Impl::main_menu_states() const {
  MenuStates states;
  for (std::size_t i = 0; i < modules.size() && states.size < states.state.size(); ++i) {
    if (i >= in_main_menu.size() || in_main_menu[i]) states.state[states.size++] = static_cast<int16_t>(i + 1);
  }
  return states;
}

void Runtime::Impl::show_main_menu(int ch) {
  std::string text = texts.text(HostText::kMenuHeading);
  const MenuStates states = main_menu_states();
  for (std::size_t i = 0; i < states.size; ++i) {
    const ModuleDescriptor& m = *modules[static_cast<std::size_t>(states.state[i]) - 1];
    std::string name(m.name, strnlen(m.name, sizeof(m.name)));
    if (name.empty()) name = "(unnamed module)";
    text += texts.format(HostText::kMenuModule, static_cast<int>(i + 1), name.c_str());
  }
  if (states.size != 0) text += "\n";
  text += texts.text(HostText::kMenuOwnLines);
  text += texts.text(HostText::kMenuPrompt);
  channels[static_cast<std::size_t>(ch)].output += text;
}

void Runtime::Impl::main_menu_key(int ch, unsigned char key) {
  Channel& c = channels[static_cast<std::size_t>(ch)];
  // The key shows, as a telnet user expects of an answer, before what it
  // leads to; a control key only ends the line.
  if (key >= 32 && key < 127) c.output.push_back(static_cast<char>(key));
  c.output += "\n";
  const MenuStates states = main_menu_states();
  if (key >= '1' && key < '1' + states.size) {
    c.user = UserState{states.state[static_cast<std::size_t>(key - '1')], 0};
    c.line.clear();
    dispatch(ch, "");
    return;
  }
  switch (key) {
    case 'x':
    case 'X':
      c.output += texts.format(HostText::kGoodbye, std::string(userid_of(c)).c_str());
      c.close_requested = true;
      return;
    case '?':  // the menu again, for one that has scrolled away
      return show_main_menu(ch);
    case 'p':
    case 'P':
      return begin_password_change(ch);
    case 'o':
    case 'O':
      return begin_page(ch);
    default:
      c.output += texts.text(HostText::kMenuPrompt);
  }
}

void Runtime::Impl::begin_password_change(int ch) {
  Channel& c = channels[static_cast<std::size_t>(ch)];
  c.prompt = HostPrompt::kPassword;
  c.dialog_heard = true;
  bool taken = false;
  call_dialog("password change", [&](LogonDialog& d) { taken = d.change_password(rt, ch); });
  if (taken || !serving(c)) return;
  c.prompt = HostPrompt::kNone;
  c.output += texts.text(HostText::kNoPassword);
  c.output += texts.text(HostText::kMenuPrompt);
}

void Runtime::Impl::prompt_line(int ch, std::string_view line) {
  Channel& c = channels[static_cast<std::size_t>(ch)];
  if (c.prompt == HostPrompt::kPassword) {
    call_dialog("password change", [&](LogonDialog& d) { d.change_line(rt, ch, line); });
    return;
  }
  page_line(ch, line);
}

}  // namespace host
