#include "activities/prompt.h"

#include "host/api.h"
#include "module/messages.h"
#include "text/colour.h"
#include "visit/records.h"

namespace obrix {

std::string player_shown_name() { return colour_translate(visit().player_name); }

void print_prompt() { host::print_message(kMsgMenuPrompt, player_shown_name().c_str()); }

void return_to_menu() {
  print_prompt();
  host::send_output(host::current_channel);
  substate() = SUB_MENU;
}

}  // namespace obrix
