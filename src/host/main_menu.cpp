// The host's own main menu: the loaded modules, numbered from 1 in load
// order, one key each, and `x` to log off.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "host/runtime_impl.h"

namespace host {

namespace {

// A number is one key, so the menu offers the first nine modules.
constexpr std::size_t kMenuChoices = 9;
constexpr const char* kPrompt = "Your choice: ";

}  // namespace

void Runtime::Impl::return_to_menu(int ch) {
  Channel& c = channels[static_cast<std::size_t>(ch)];
  c.user = UserState{kMainMenuState, 0};
  c.interceptor = nullptr;
  c.line.clear();
  show_main_menu(ch);
}

void Runtime::Impl::show_main_menu(int ch) {
  std::string text = "\nMain menu\n\n";
  const std::size_t choices = std::min(modules.size(), kMenuChoices);
  for (std::size_t i = 0; i < choices; ++i) {
    const ModuleDescriptor& m = *modules[i];
    std::string_view name(m.name, strnlen(m.name, sizeof(m.name)));
    if (name.empty()) name = "(unnamed module)";
    text += fmt::format("  {}  {}\n", i + 1, name);
  }
  if (choices > 0) text += "\n";
  text += "  x  Log off\n\n";
  text += kPrompt;
  channels[static_cast<std::size_t>(ch)].output += text;
}

void Runtime::Impl::main_menu_key(int ch, unsigned char key) {
  Channel& c = channels[static_cast<std::size_t>(ch)];
  const std::size_t choices = std::min(modules.size(), kMenuChoices);
  if (key >= '1' && key < '1' + choices) {
    c.output += fmt::format("{}\n", static_cast<char>(key));
    // The module's state number is its place in the load order.
    c.user = UserState{static_cast<int16_t>(key - '0'), 0};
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
  c.output += "\n";
  c.output += kPrompt;
}

}  // namespace host
