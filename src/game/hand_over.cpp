/*
 * Moves the current channel out of the game. A hand-over first writes the player's record number
 * to a file named after the channel, and changes the user's state only once that file is written
 * and closed; on failure the state stays as it was. Leaving for the main menu takes the same last
 * step without a file.
 */
#include "game/hand_over.h"

#include "game/channels.h"
#include "game/haldrim.h"
#include "game/messages.h"
#include "game/player_file.h"
#include "game/screens.h"
#include "host/api.h"

namespace haldrim {
namespace {

// Writes the hand-over file whole; a file that could not be written whole
// is removed, so no module ever reads half of one.
bool write_hand_over_file(const char* file_name, int16_t record) {
  char text[32];
  // Record 12 makes 11 bytes: seven letters, two digits and two line ends.
  const int length = host::format_text(text, sizeof text, "%s\n%d\n", kGameName, record);
  host::File file = host::file_open(file_name, "w");
  if (file == nullptr) return false;
  const bool written = host::file_write(text, static_cast<std::size_t>(length), 1, file) == 1;
  // Buffered text may reach the disk only at the close, so its result counts too.
  const bool closed = host::file_close(file) == 0;
  if (written && closed) return true;
  host::delete_file(file_name);
  return false;
}

void move_channel(int16_t state, int16_t substate) {
  const int16_t channel = host::current_channel;
  host::send_output(channel);
  // A captured key not yet taken would otherwise still be stored when the player comes back.
  here().key = 0;
  host::set_char_intercept(channel, nullptr);
  host::current_user->state = state;
  host::current_user->substate = substate;
  host::inject_status(channel, 3);
}

}  // namespace

int16_t hand_over(int16_t state, int16_t record) {
  char file_name[16];
  host::format_text(file_name, sizeof file_name, "TEMP%d.TMP", host::current_channel);
  if (!write_hand_over_file(file_name, record)) {
    char line[80];
    host::format_text(line, sizeof line, "%s cannot be written", file_name);
    host::console_status(descriptor.name, line);
    host::print_message(kMsgHandOverFailed);
    obrix::PlayerRecord shown{};
    if (read_player(record, shown)) show_list_prompt(shown);
    host::send_output(host::current_channel);
    return 1;
  }
  host::print_message(kMsgSetOut);
  move_channel(state, 0);
  return 1;
}

int16_t leave_game() {
  move_channel(host::kMainMenuState, 0);
  return 1;
}

}  // namespace haldrim
