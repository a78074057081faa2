// The player's name as messages show it, and the main menu's prompt.
#pragma once

#include <string>

namespace obrix {

// The current channel's player_name with its colour codes translated.
std::string player_shown_name();
// Message 8 with that name.
void print_prompt();
// Back to the main menu: the prompt, the output sent, sub-state SUB_MENU.
void return_to_menu();

}  // namespace obrix
