// The player's name as messages show it, and the main menu's prompt.
#pragma once

#include <cstdint>
#include <string>

namespace obrix {

// The current channel's player_name with its colour codes translated.
std::string player_shown_name();
// Message 8 with that name.
void print_prompt();
// Back to the main menu: the prompt, the output sent, sub-state SUB_MENU.
void return_to_menu();

// The keys every chance activity answers alike, for a key that is none of
// its actions: no key shows the activity's prompt again; "?" its text and
// the prompt; "n" or Enter leaves for the menu with its text (the activity
// stays open for a later try); any other key message 11 and the prompt.
void activity_other_key(int16_t text_message, int16_t prompt_message);

// How an action that changes the record went. An outcome is told only once
// its change is stored; otherwise nothing happened and the player is told
// why instead, with no value taken from a record that was not read.
enum class Stored { kYes, kNotRead, kNotSaved };
// The text for kNotRead or kNotSaved (nothing for kYes).
void print_not_stored(Stored stored);
// An action of a chance activity that did not happen: its text, back to
// the menu, the activity still open for another try.
void activity_not_done(Stored stored);

}  // namespace obrix
