// Activity T: three chance actions ("f", "b", "l"); one outcome of "f" is an
// offer, answered in its own sub-state, that turns the record's flag_180 over.
#include <string>

#include "activities/handlers.h"
#include "activities/prompt.h"
#include "host/api.h"
#include "module/frame.h"
#include "module/messages.h"
#include "player/record.h"
#include "player/saturate.h"
#include "visit/records.h"

namespace obrix {
namespace {

// Ends an action that returns to the menu: the activity is closed for the visit.
void close_activity() {
  return_to_menu();
  visit().did_t = 1;
  key() = 0;
}

void offer_question(const std::string& name) {
  host::print_message(kMsgTOfferAgain, name.c_str());
  host::print_message(kMsgTOfferQuestion);
  host::send_output(host::current_channel);
}

// "f", decided by the draw this call made on entry: two outcomes close the
// activity, the third leaves it for the offer.
void f_action(const std::string& name) {
  const int16_t draw = visit().t_roll;
  if (draw == 0) {
    host::print_message(kMsgTHitPointsUp);
    load_player();
    set(player_copy, field::hit_points_max,
        add_saturated<int16_t>(get(player_copy, field::hit_points_max), 2));
    save_player();
  } else if (draw == 4) {
    // The offer: nothing is loaded yet; the answer decides.
    host::print_message(kMsgTOffer, name.c_str());
    host::print_message(kMsgTOfferQuestion);
    host::send_output(host::current_channel);
    substate() = SUB_T_OFFER;
    visit().did_t = 1;
    key() = 0;
    return;
  } else {
    host::print_message(kMsgTDefenceDown);
    load_player();
    const int16_t defence = get(player_copy, field::defence);
    if (defence > 2) {
      set(player_copy, field::defence, static_cast<int16_t>(defence - 2));
      save_player();
    }
  }
  close_activity();
}

// "b": charm rises, or word_107 is cleared.
void b_action() {
  if (roll(2) == 0) {
    load_player();
    host::print_message(kMsgTCharmUp,
                        get(player_copy, field::sex) == 0 ? "MORE HANDSOME" : "PRETTIER");
    set(player_copy, field::charm, add_saturated<int16_t>(get(player_copy, field::charm), 1));
  } else {
    host::print_message(kMsgTWord107Cleared);
    load_player();
    set(player_copy, field::word_107, int16_t{0});
  }
  save_player();
}

// "l": strength falls, or experience rises by level x level x 10.
void l_action() {
  if (roll(4) == 0) {
    host::print_message(kMsgTStrengthDown);
    load_player();
    const int16_t strength = get(player_copy, field::strength);
    if (strength > 2) {
      set(player_copy, field::strength, static_cast<int16_t>(strength - 2));
      save_player();
    }
    return;
  }
  load_player();
  const int16_t level = get(player_copy, field::level);
  // From level 58 up the amount no longer fits 16 bits: it stays at 32767,
  // and the message shows what is added.
  const int16_t e = saturate<int16_t>(static_cast<long long>(level) * level * 10);
  host::print_message(kMsgTExperienceUp, e);
  set(player_copy, field::experience,
      add_saturated<int32_t>(get(player_copy, field::experience), e));
  save_player();
}

}  // namespace

int16_t activity_t_input() {
  // One draw on every call, whatever the key; only "f" uses it.
  visit().t_roll = roll(5);
  const uint8_t k = key();
  if (k == 'f') {
    f_action(player_shown_name());
  } else if (k == 'b') {
    b_action();
    close_activity();
  } else if (k == 'l') {
    l_action();
    close_activity();
  } else {
    activity_other_key(kMsgTText, kMsgTPrompt);
  }
  return 1;
}

int16_t t_offer_input() {
  uint8_t& k = key();
  const std::string name = player_shown_name();

  if (k == 0) {
    offer_question(name);
  } else if (k == 'n') {
    host::print_message(kMsgTOfferDeclined);
    host::send_output(host::current_channel);
    k = 0;
    return_to_menu();
  } else if (k == 'y' || k == '\r') {
    // Enter accepts here, unlike in the activity itself.
    load_player();
    if (get(player_copy, field::flag_180) == 0) {
      host::print_message(kMsgTFlagSet);
      set(player_copy, field::flag_180, int16_t{1});
    } else {
      host::print_message(kMsgTFlagCleared);
      set(player_copy, field::flag_180, int16_t{0});
    }
    save_player();
    host::send_output(host::current_channel);
    k = 0;
    return_to_menu();
  } else {
    // No help here: "?" re-asks like any other key.
    k = 0;
    offer_question(name);
  }
  return 1;
}

}  // namespace obrix
