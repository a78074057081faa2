// A player's arrival from the game and the hand-back that ends every visit.
#include "visit/arrival.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "host/api.h"
#include "host/hand_over.h"
#include "player/gear.h"
#include "player/record.h"
#include "player/record_file.h"
#include "text/strings.h"
#include "visit/dispatch.h"
#include "visit/hand_over.h"
#include "visit/handlers.h"
#include "visit/line_reader.h"
#include "visit/messages.h"
#include "visit/number_line.h"
#include "visit/records.h"
#include "visit/shared.h"
#include "visit/visit_log.h"

namespace obrix {
namespace {

constexpr int kListLineSize = 500;

constexpr const char* kNoHandOverTexts[] = {
    "\n  Error:  Could not find %s to get player info.\n",
    "  This module cannot be run directly, HALDRIM must call it.\n",
    "  HALDRIM V1.22+ contains an IGM Manager internally, use it to install this!\n\n",
};
// A hand-over file that is there but holds no usable hand-over: the game
// did call, so the texts for a module run directly would mislead.
constexpr const char* kUnusableHandOverText =
    "\n  Error:  %s is unusable: it holds no player info.\n\n";
constexpr const char* kNoListText = "\n  Error:  IGMLIST.DAT file is missing.  Why?!\n\n";
constexpr const char* kNoEntryText =
    "\n  Small error.  Couldn't find info about %s in the IGMLIST.DAT file.  Nice.\n\n";
constexpr const char* kLostWayText = "\n  The way back to the game is lost; returning to the main menu.\n\n";

enum class Arrival { kReady, kNoHandOver, kNoPlayer };

// Tells the user and the operator which hand-over file could not be used,
// and why.
void report_unusable_hand_over(const char* name, const char* why) {
  host::print_text(kUnusableHandOverText, name);
  char line[160];
  host::format_text(line, sizeof line, "%s on channel %d is unusable: %s", name,
                    host::current_channel, why);
  host::console_status(descriptor.name, line);
}

// Fills the channel's visit record from the hand-over file and the player's
// record. Only a visit that is kReady uses the record's name; the others
// leave nothing in it that a later step could take for this player's.
Arrival prepare_visit() {
  VisitRecord& v = visit();
  v.did_d = v.did_t = v.did_m = v.did_weapon = v.did_armour = 0;
  v.t_roll = v.m_roll = 0;
  v.boon_unstored = 0;
  v.weapon_down = v.weapon_steps = v.armour_down = v.armour_steps = 0;
  build_weapon_table();
  build_armour_table();

  char hand_over_name[12];
  host::format_text(hand_over_name, sizeof hand_over_name, host::kHandOverFileFormat,
                    host::current_channel);
  const char* unusable = nullptr;
  const std::optional<HandOver> h = take_hand_over(hand_over_name, &unusable);
  if (!h && unusable != nullptr) {
    report_unusable_hand_over(hand_over_name, unusable);
    return Arrival::kNoHandOver;
  }
  if (!h) {
    host::print_text(kNoHandOverTexts[0], hand_over_name);
    host::print_text(kNoHandOverTexts[1]);
    host::print_text(kNoHandOverTexts[2]);
    return Arrival::kNoHandOver;
  }

  host::copy_bounded(v.game_name, h->game_name, sizeof v.game_name);
  v.player_index = h->player_index;
  char directory[50];
  host::copy_bounded(directory, v.game_name, sizeof directory);
  char no_replacement[1] = "";
  replace_text("\n", no_replacement, directory, sizeof directory);
  // The path goes to the host as it is: the host maps it inside the data
  // directory or refuses it (an absolute name, a drive, a ".." component).
  char path[200];
  host::format_text(path, sizeof path, "%s\\PLAYER.DAT", directory);
  host::copy_bounded(v.player_file, path, sizeof v.player_file);
  v.player_name[0] = '\0';

  if (!read_player_record(player_copy, v.player_file, v.player_index)) {
    host::print_text(kRecordNotReadText);
    return Arrival::kNoPlayer;
  }
  const std::string_view name = get_text(player_copy, field::name);
  copy_cut(v.player_name, static_cast<unsigned>(name.size()), name.data());
  return Arrival::kReady;
}

// Ends the arrival without the main menu: the output goes out, the key and
// the interceptor go.
void leave_arrival() {
  host::send_output(host::current_channel);
  key() = 0;
  host::set_char_intercept(host::current_channel, nullptr);
}

// The state that an entry's state line gives (as read, with its line
// feed), when the line holds a number the way every reader of the list
// takes it and names a loaded module other than this one. Anything else (a
// line without digits, a number out of range, the log-on dialog's -1, the
// main menu's 0, this module's own state) leads to no game.
std::optional<int16_t> game_state(const char* line) {
  const bool cut =
      host::text_length(line) + 1 >= kListLineSize && !std::string_view(line).ends_with('\n');
  const std::optional<int16_t> value = state_line_number(line, cut);
  if (!value || *value < 1 || *value > host::module_count || *value == state_number)
    return std::nullopt;
  return value;
}

// Tells the operator which line of the list leads nowhere: once, not for
// every player who meets it. The line is shown shortened, printable
// characters only.
void report_lost_way(int line_number, const char* line) {
  char shown[41];
  std::size_t n = 0;
  for (const char* p = line; *p != '\0' && *p != '\n' && n + 1 < sizeof shown; ++p)
    shown[n++] = (*p >= ' ' && *p <= '~') ? *p : '?';
  shown[n] = '\0';
  char text[120];
  host::format_text(text, sizeof text, "%s line %d: the state \"%s\" names no game to go back to",
                    host::kModuleList, line_number, shown);
  static char reported[120];
  if (host::same_text(text, reported) != 0) return;
  host::copy_bounded(reported, text, sizeof reported);
  host::console_status(descriptor.name, text);
}

}  // namespace

int16_t arrive() {
  return prepare_visit() == Arrival::kReady ? 1 : 0;
}

int16_t arrival_sequence() {
  host::set_char_intercept(host::current_channel, &capture_key);
  const Arrival arrival = prepare_visit();
  substate() = arrival == Arrival::kReady ? SUB_MENU : SUB_ARRIVE;
  if (arrival == Arrival::kNoHandOver) {
    // Nobody handed this player over, so there is no game to go back to;
    // the host takes the user back to its own menu.
    leave_arrival();
    return 0;
  }
  if (arrival == Arrival::kNoPlayer) {
    leave_arrival();
    return hand_back(visit().game_name);
  }

  const Logged logged = visit_logged();
  if (logged == Logged::kYes) {
    host::print_message(kMsgVisitedToday);
  } else {
    // Logged before the option is asked: a player turned away has used up
    // the day's visit from this game too. A visit that cannot be checked
    // or logged is not granted: it would be granted again and again all day.
    if (logged == Logged::kUnreadable || !log_visit()) {
      host::print_message(kMsgVisitBookUnwritable);
      leave_arrival();
      return hand_back(visit().game_name);
    }
    if (host::option_yes_no(kOptVisitsAllowed) != 0) {
      host::print_message(kMsgMenuText);
      visit_handlers().print_prompt();
      host::send_output(host::current_channel);
      key() = 0;
      return 1;
    }
    host::print_message(kMsgVisitsClosed);
  }
  leave_arrival();
  return hand_back(visit().game_name);
}

int16_t hand_back(const char* game) {
  host::File list = host::file_open(host::kModuleList, "r");
  if (list == nullptr) {
    host::print_text(kNoListText);
    return 0;
  }
  // Three-line entries from the start of the file: name, state number, menu
  // line. Only name lines are compared, whole and with their line feed.
  char line[kListLineSize];
  int line_number = 0;
  while (read_line(line, sizeof line, list)) {
    ++line_number;
    if (host::same_text(line, game) != 0) {
      // A name line with no state number after it names no entry.
      if (!read_line(line, sizeof line, list)) break;
      ++line_number;
      host::file_close(list);
      const std::optional<int16_t> state = game_state(line);
      if (!state) {
        // The way a failed hand-back goes: the host's main menu.
        host::print_text(kLostWayText);
        report_lost_way(line_number, line);
        return 0;
      }
      host::current_user->substate = kGameReturnSubstate;
      host::current_user->state = *state;
      host::inject_status(host::current_channel, host::kStatusCarryOn);
      return 1;
    }
    if (!read_line(line, sizeof line, list) || !read_line(line, sizeof line, list)) break;
    line_number += 2;
  }
  host::file_close(list);
  host::print_text(kNoEntryText, game);
  return 0;
}

}  // namespace obrix
