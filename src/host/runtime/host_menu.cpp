// The host's own main menu: the loaded modules meant to be entered from it
// (not those whose description says main_menu = false), numbered from 1 in
// load order, one key each, `x` to log off and `?` to show it again.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/runtime/runtime_impl.h"

namespace host {

namespace {

constexpr const char* kPrompt = "Your choice: ";

}  // namespace

void Runtime::Impl::return_to_menu(int ch) {
  Channel& c = channels[static_cast<std::size_t>(ch)];
  c.user = UserState{kMainMenuState, 0};
  c.entered = kMainMenuState;
  c.interceptor = nullptr;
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
  std::string text = "\nMain menu\n\n";
  const MenuStates states = main_menu_states();
  for (std::size_t i = 0; i < states.size; ++i) {
    const ModuleDescriptor& m = *modules[static_cast<std::size_t>(states.state[i]) - 1];
    std::string_view name(m.name, strnlen(m.name, sizeof(m.name)));
    if (name.empty()) name = "(unnamed module)";
    text += fmt::format("  {}  {}\n", i + 1, name);
  }
  if (states.size != 0) text += "\n";
  text += "  x  Log off\n\n";
  text += kPrompt;
  channels[static_cast<std::size_t>(ch)].output += text;
}

void Runtime::Impl::main_menu_key(int ch, unsigned char key) {
  Channel& c = channels[static_cast<std::size_t>(ch)];
  const MenuStates states = main_menu_states();
  if (key >= '1' && key < '1' + states.size) {
    c.output += fmt::format("{}\n", static_cast<char>(key));
    c.user = UserState{states.state[static_cast<std::size_t>(key - '1')], 0};
    c.line.clear();
    dispatch(ch, "");
    return;
  }
  if (key == 'x' || key == 'X') {
    c.output += fmt::format("x\n\nGoodbye, {}.\n", std::string_view(c.account.userid,
                                                                    strnlen(c.account.userid,
                                                                            sizeof(c.account.userid))));
    c.close_requested = true;
    return;
  }
  if (key == '?') {  // the menu again, for one that has scrolled away
    c.output += "?\n";
    show_main_menu(ch);
    return;
  }
  c.output += "\n";
  c.output += kPrompt;
}

}  // namespace host
