// The game's input routine: every call for a channel in HALDRIM's state
// lands here and goes on by the channel's sub-state.
#include <string>
#include <string_view>

#include "game/channels.h"
#include "game/character.h"
#include "game/departure.h"
#include "game/haldrim.h"
#include "game/haldrim_messages.h"
#include "game/player_file.h"
#include "game/screens.h"
#include "host/api.h"
#include "text/colour.h"

namespace haldrim {
namespace {

int16_t& substate() { return host::current_user->substate; }

const char* userid() {
  return host::current_account != nullptr ? host::current_account->userid : "";
}

// The console line for a player file with bytes after its last whole
// record: what is wrong, and the tool that mends it.
constexpr const char* kDamagedFile = "the town book is damaged; obrix-player repair mends it";

// Tells the operator about a problem with the player file; the user is
// told in words by the caller.
void report(const char* what) {
  char line[120];
  host::format_text(line, sizeof line, "%s: %s (user %s)", kPlayerFile, what, userid());
  host::console_status(descriptor.name, line);
}

// Shows the character's figures and the module list, with hot keys on:
// from `record` when the caller has just read it in this call, else read
// now. Returns to the host's menu when the record cannot be read.
int16_t show_character(const obrix::PlayerRecord* read_now = nullptr) {
  ChannelState& s = here();
  obrix::PlayerRecord record;
  if (read_now != nullptr) {
    record = *read_now;
  } else if (!s.has_record || !read_player(s.record, record)) {
    report("the character's record cannot be read");
    host::print_message(kMsgRecordUnreadable);
    return leave_game();
  }
  show_figures(record);
  show_module_list(record);
  host::set_char_intercept(host::current_channel, capture_key);
  substate() = kSubList;
  host::send_output(host::current_channel);
  return 1;
}

void ask_name() {
  host::set_char_intercept(host::current_channel, nullptr);
  host::print_message(way_back(kMsgAskName));
  substate() = kSubAskName;
  host::send_output(host::current_channel);
}

// Entry from the host's menu: the user's character, or a new one.
int16_t enter() {
  ChannelState& s = here();
  s = ChannelState{};
  const PlayerFileScan scan = scan_players(userid());
  if (scan.status == FileStatus::kCutShort) {
    report(kDamagedFile);
    host::print_message(kMsgPlayerFileDamaged);
    return leave_game();
  }
  if (scan.owner_record >= 0) {
    s.record = static_cast<int16_t>(scan.owner_record);
    s.has_record = 1;
    return show_character();
  }
  host::print_message(kMsgNewcomer);
  ask_name();
  return 1;
}

// Back to the host's menu from creating a character: nothing is written.
int16_t give_up_character() {
  here() = ChannelState{};
  host::print_message(kMsgLeave);
  return leave_game();
}

int16_t on_name() {
  ChannelState& s = here();
  const std::string_view typed = host::input_text();
  // A client that sends whole lines ends the key that entered the game with
  // an Enter, which arrives here as a blank line: the first blank answer
  // asks again (and says how to get back), the next one goes back.
  const bool blank_before = s.blank_name != 0;
  s.blank_name = 0;
  if (leaves_at_name(typed) && (blank_before || !typed.empty())) return give_up_character();
  std::string name;
  switch (check_name(typed, name)) {
    case NameProblem::kEmpty:
      host::print_message(way_back(kMsgNameEmpty));
      s.blank_name = 1;
      break;
    case NameProblem::kTooLong: host::print_message(kMsgNameTooLong, kNameCapacity); break;
    case NameProblem::kUnfit: host::print_message(kMsgNameUnfit); break;
    case NameProblem::kNone: {
      name.copy(s.name, kNameCapacity);
      s.name[name.size()] = '\0';
      const std::string shown = obrix::colour_translate(s.name);
      host::print_message(way_back(kMsgAskSex), shown.c_str());
      host::set_char_intercept(host::current_channel, capture_key);
      substate() = kSubAskSex;
      host::send_output(host::current_channel);
      return 1;
    }
  }
  ask_name();
  return 1;
}

int16_t on_sex() {
  ChannelState& s = here();
  const uint8_t key = take_key();
  if (key == 'q') return give_up_character();
  if (key == 'm' || key == 'f') {
    s.sex = key == 'm' ? 0 : 1;
    substate() = kSubAskClass;
  }
  const std::string shown = obrix::colour_translate(s.name);
  host::print_message(way_back(substate() == kSubAskClass ? kMsgAskClass : kMsgAskSex), shown.c_str());
  host::send_output(host::current_channel);
  return 1;
}

int16_t on_class() {
  ChannelState& s = here();
  const uint8_t key = take_key();
  if (key == 'q') return give_up_character();
  if (key < '1' || key >= '1' + kClassCount) {
    const std::string shown = obrix::colour_translate(s.name);
    host::print_message(way_back(kMsgAskClass), shown.c_str());
    host::send_output(host::current_channel);
    return 1;
  }
  // A second session may have made the character meanwhile: keep that one.
  const PlayerFileScan scan = scan_players(userid());
  if (scan.owner_record >= 0) {
    s.record = static_cast<int16_t>(scan.owner_record);
    s.has_record = 1;
    return show_character();
  }
  const obrix::PlayerRecord record =
      new_character(s.name, userid(), s.sex, static_cast<uint8_t>(key - '0'));
  const AppendResult added = append_player(record);
  switch (added.status) {
    case AppendStatus::kAppended: break;
    case AppendStatus::kCutShort:
      report(kDamagedFile);
      host::print_message(kMsgPlayerFileDamaged);
      return leave_game();
    case AppendStatus::kFull:
      report("the file holds as many records as it can");
      host::print_message(kMsgPlayerFileFull);
      return leave_game();
    case AppendStatus::kMissing:
      report("the file cannot be opened for appending");
      host::print_message(kMsgPlayerFileMissing);
      return leave_game();
    case AppendStatus::kWriteFailed:
      report("a new record could not be written");
      host::print_message(kMsgCreateFailed);
      return leave_game();
  }
  s.record = added.number;
  s.has_record = 1;
  const std::string shown = obrix::colour_translate(s.name);
  host::print_message(kMsgCreated, shown.c_str());
  return show_character();
}

int16_t on_list_key() {
  ChannelState& s = here();
  const uint8_t key = take_key();
  if (key == 'q') {
    host::print_message(kMsgLeave);
    return leave_game();
  }
  if (key >= '1' && key < '1' + s.destinations) {
    return hand_over(s.destination_states[key - '1'], s.record);
  }
  if (key == '\r' || key == '?') return show_character();  // the whole screen again
  obrix::PlayerRecord record;
  if (!s.has_record || !read_player(s.record, record)) return show_character();
  if (key != 0) host::print_message(kMsgUnknownKey);
  show_list_prompt(record);
  host::send_output(host::current_channel);
  return 1;
}

// A module handed the player back: the figures as the module left them.
int16_t on_return() {
  ChannelState& s = here();
  if (!s.has_record) {
    // The channel's state was lost (the game was reloaded): look again.
    const PlayerFileScan scan = scan_players(userid());
    if (scan.owner_record >= 0) {
      s.record = static_cast<int16_t>(scan.owner_record);
      s.has_record = 1;
    }
  }
  s.key = 0;
  // One read serves the welcome and the screen after it.
  obrix::PlayerRecord record;
  if (s.has_record && read_player(s.record, record)) {
    const std::string shown = shown_name(record);
    host::print_message(kMsgWelcomeBack, shown.c_str());
    return show_character(&record);
  }
  return show_character();
}

}  // namespace

int16_t game_input() {
  host::select_message_file(message_file);
  switch (substate()) {
    case kSubAskName: return on_name();
    case kSubAskSex: return on_sex();
    case kSubAskClass: return on_class();
    case kSubList: return on_list_key();
    case kSubReturn: return on_return();
    default: return enter();
  }
}

}  // namespace haldrim
