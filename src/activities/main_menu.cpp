// The Glimmerwell's main menu: one hot key starts an activity, makes the
// weapon or armour offer, shows the menu again or leaves for the game.
#include "activities/gear_side.h"
#include "activities/handlers.h"
#include "activities/prompt.h"
#include "host/api.h"
#include "player/record.h"
#include "visit/arrival.h"
#include "visit/messages.h"
#include "visit/player_io.h"
#include "visit/records.h"
#include "visit/shared.h"

namespace obrix {
namespace {

constexpr uint8_t kEnter = 13;
constexpr int16_t kOfferUp = 12;  // roll(12) == 0: the offer goes one row up

void send() {
  host::send_output(host::current_channel);
}

// "d", "t", "m": an activity, once per visit.
void start_activity(int16_t done, int16_t text, int16_t prompt, int16_t next) {
  if (done != 0) {
    host::print_message(kMsgAlreadyDone);
    print_prompt();
    send();
    return;
  }
  host::print_message(text);
  host::print_message(prompt, player_shown_name().c_str());
  send();
  substate() = next;
}

// "c" and "l": the offer of a row up or a drawn number of rows down. The
// record is only looked at. One that cannot be read tells nothing about the
// player's gear: the player hears so, and nothing is drawn or marked, so a
// later key makes the offer. One that names a row outside the ladder gets
// the answer for having nothing to exchange.
void make_offer(const GearSide& side) {
  VisitRecord& v = visit();
  if (!load_player()) {
    host::print_text(kRecordNotReadText);
    print_prompt();
    send();
    return;
  }
  const int current = current_row(side).value_or(0);
  // Both draws are made on every key, before any test.
  v.*side.down = roll(kOfferUp);
  v.*side.steps = static_cast<int16_t>(roll(static_cast<int16_t>(current - 1)) + 1);

  // No armour counts as the visit's armour offer, so only the first "l"
  // says so; bare fists are answered on every "c".
  if (current == 0 && !(side.nothing_closes && v.*side.done != 0)) {
    host::print_message(side.msg_nothing);
    print_prompt();
    send();
    if (side.nothing_closes) v.*side.done = 1;
    return;
  }
  if (side.needs_fights && get(player_copy, field::fights_left) < 1) {
    host::print_message(kMsgNoFights);
    print_prompt();
    send();
    return;
  }
  if (current == 1) v.*side.steps = 0;             // down from row 1 is row 1 itself
  if (current == kGearRows - 1) v.*side.down = 1;  // nothing above the top row
  if (v.*side.done != 0) {
    host::print_message(kMsgAlreadyDone);
    print_prompt();
    send();
    return;
  }
  const int offered = *offered_row(side, v, current);  // 0..15 by the adjustments above
  host::print_message(side.msg_offer, side.table[offered].name);
  host::print_message(side.msg_current, side.table[current].name);
  send();
  v.*side.done = 1;
  substate() = side.substate;
}

}  // namespace

int16_t main_menu_input() {
  uint8_t& k = key();
  VisitRecord& v = visit();
  switch (k) {
    case 0:
    case kEnter:
      print_prompt();
      send();
      return 1;  // the key stays as it is
    case 'd':
      start_activity(v.did_d, kMsgDText, kMsgDPrompt, SUB_D);
      break;
    case 't':
      start_activity(v.did_t, kMsgTText, kMsgTPrompt, SUB_T);
      break;
    case 'm':
      start_activity(v.did_m, kMsgMText, kMsgMPrompt, SUB_M);
      break;
    case 'c':
      make_offer(kWeaponSide);
      break;
    case 'l':
      make_offer(kArmourSide);
      break;
    case '?':
      host::print_message(kMsgMenuText);
      print_prompt();
      send();
      break;
    case 'r':
    case 'q':
      // Leaving writes nothing: every change was saved when it was made.
      send();
      k = 0;
      host::set_char_intercept(host::current_channel, nullptr);
      return hand_back(v.game_name);
    default:
      host::print_message(kMsgUnknownKey);
      print_prompt();
      send();
      break;
  }
  k = 0;
  return 1;
}

}  // namespace obrix
