/*
 * Holds the steps the activities share when they end, meet a key that is no action, or fail to
 * store a change. They work on the current channel's key and sub-state. Messages are printed
 * before the output is sent; print_prompt and print_not_stored only print, so sending is left to
 * their caller.
 */
#include "activities/prompt.h"

#include "host/api.h"
#include "player/record.h"
#include "text/colour.h"
#include "visit/messages.h"
#include "visit/records.h"

namespace obrix {

std::string player_shown_name() { return colour_translate(visit().player_name); }

void print_prompt() { host::print_message(kMsgMenuPrompt, player_shown_name().c_str()); }

void return_to_menu() {
  print_prompt();
  host::send_output(host::current_channel);
  substate() = SUB_MENU;
}

void activity_other_key(int16_t text_message, int16_t prompt_message) {
  // A reference to the stored key, so setting k to 0 consumes it. The sub-state changes only
  // through return_to_menu; the other branches keep the player in the activity.
  uint8_t& k = key();
  const std::string name = player_shown_name();
  if (k == 0) {
    host::print_message(prompt_message, name.c_str());
    host::send_output(host::current_channel);
  } else if (k == '?') {
    host::print_message(text_message);
    host::print_message(prompt_message, name.c_str());
    host::send_output(host::current_channel);
    k = 0;
  } else if (k == 'n' || k == '\r') {
    k = 0;
    host::print_message(kMsgMenuText);
    return_to_menu();
  } else {
    k = 0;
    host::print_message(kMsgUnknownKey);
    host::print_message(prompt_message, name.c_str());
    host::send_output(host::current_channel);
  }
}

void print_not_stored(Stored stored) {
  if (stored == Stored::kNotRead) host::print_text(kRecordNotReadText);
  if (stored == Stored::kNotSaved) host::print_text(kRecordNotSavedText);
}

void activity_not_done(Stored stored) {
  print_not_stored(stored);
  key() = 0;
  return_to_menu();
}

}  // namespace obrix
