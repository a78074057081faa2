// A player leaving HALDRIM: the hand-over file and the move to a module.
#include "game/departure.h"

#include "game/channels.h"
#include "game/haldrim.h"
#include "game/haldrim_messages.h"
#include "game/player_file.h"
#include "game/screens.h"
#include "host/api.h"

namespace haldrim {
namespace {

// Names are matched without regard to case, so temp3.tmp and TEMP3.TMP are
// one name that several files may answer to; a few deletions clear them.
constexpr int kCaseVariants = 8;

void hand_over_name(char (&name)[16], int16_t channel) {
  host::format_text(name, sizeof name, host::kHandOverFileFormat, channel);
}

// Shows the list's prompt again after a hand-over that did not happen.
void stay_in_town(int16_t message, int16_t record) {
  host::print_message(message);
  obrix::PlayerRecord shown{};
  if (read_player(record, shown)) show_list_prompt(shown);
  host::send_output(host::current_channel);
}

// Writes the hand-over file whole; a file that could not be written whole
// is removed, so no module ever reads half of one.
bool write_hand_over_file(const char* file_name, int16_t record) {
  char text[32];
  const int length = host::format_text(text, sizeof text, "%s\n%d\n", kGameName, record);
  host::File file = host::file_open(file_name, "w");
  if (file == nullptr) return false;
  const bool written = host::file_write(text, static_cast<std::size_t>(length), 1, file) == 1;
  const bool closed = host::file_close(file) == 0;
  if (written && closed) return true;
  host::delete_file(file_name);
  return false;
}

void move_channel(int16_t state, int16_t substate) {
  const int16_t channel = host::current_channel;
  host::send_output(channel);
  here().key = 0;
  host::set_char_intercept(channel, nullptr);
  host::current_user->state = state;
  host::current_user->substate = substate;
  host::inject_status(channel, host::kStatusCarryOn);
}

}  // namespace

void delete_hand_over_file(int16_t channel) {
  char name[16];
  hand_over_name(name, channel);
  for (int i = 0; i < kCaseVariants && host::delete_file(name) == 0; ++i) {
  }
}

void delete_all_hand_over_files() {
  // Every name a hand-over file can have: one for each channel a host may have.
  for (int channel = 0; channel < host::kMaxChannels; ++channel) delete_hand_over_file(static_cast<int16_t>(channel));
}

int16_t hand_over(int16_t state, int16_t record) {
  char file_name[16];
  hand_over_name(file_name, host::current_channel);
  // Written only for a module that is there to read it: a file for a road
  // that leads nowhere would wait for whoever comes next to this channel.
  if (state < 1 || state > host::module_count || state == state_number) {
    char line[100];
    host::format_text(line, sizeof line, "IGMLIST.DAT names state %d, which no loaded module has", state);
    host::console_status(descriptor.name, line);
    delete_hand_over_file(host::current_channel);
    stay_in_town(kMsgRoadClosed, record);
    return 1;
  }
  if (!write_hand_over_file(file_name, record)) {
    char line[80];
    host::format_text(line, sizeof line, "%s cannot be written", file_name);
    host::console_status(descriptor.name, line);
    stay_in_town(kMsgHandOverFailed, record);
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
