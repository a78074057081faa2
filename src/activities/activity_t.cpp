// Activity T: three chance actions ("f", "b", "l"); one outcome of "f" is an
// offer, answered in its own sub-state, that turns the record's flag_180 over.
#include <string>

#include "activities/handlers.h"
#include "activities/prompt.h"
#include "host/api.h"
#include "player/record.h"
#include "player/saturate.h"
#include "visit/messages.h"
#include "visit/player_io.h"
#include "visit/records.h"
#include "visit/shared.h"

namespace obrix {
namespace {

// Ends an action that returns to the menu: the activity is closed for the
// visit once its outcome is stored, and stays open when it could not be.
void close_activity(Stored stored) {
  if (stored != Stored::kYes) return activity_not_done(stored);
  return_to_menu();
  visit().did_t = 1;
  key() = 0;
}

void offer_question(const std::string& name) {
  host::print_message(kMsgTOfferAgain, name.c_str());
  host::print_message(kMsgTOfferQuestion);
  host::send_output(host::current_channel);
}

// Lowers a 16-bit field by 2 when it is above 2; otherwise the record in the
// file stays as it is.
Stored lower_by_two(Int16Field f) {
  if (!load_player()) return Stored::kNotRead;
  const int16_t value = get(player_copy, f);
  if (value <= 2) return Stored::kYes;
  set(player_copy, f, static_cast<int16_t>(value - 2));
  return save_player() ? Stored::kYes : Stored::kNotSaved;
}

// "f", decided by the draw this call made on entry: two outcomes close the
// activity, the third leaves it for the offer.
void f_action(const std::string& name) {
  const int16_t draw = visit().t_roll;
  if (draw == 4) {
    // The offer: nothing is loaded yet; the answer decides.
    host::print_message(kMsgTOffer, name.c_str());
    host::print_message(kMsgTOfferQuestion);
    host::send_output(host::current_channel);
    substate() = SUB_T_OFFER;
    visit().did_t = 1;
    key() = 0;
    return;
  }
  if (draw == 0) {
    Stored stored = Stored::kNotRead;
    if (load_player()) {
      set(player_copy, field::hit_points_max, add_saturated<int16_t>(get(player_copy, field::hit_points_max), 2));
      stored = save_player() ? Stored::kYes : Stored::kNotSaved;
    }
    if (stored == Stored::kYes) host::print_message(kMsgTHitPointsUp);
    return close_activity(stored);
  }
  const Stored stored = lower_by_two(field::defence);
  if (stored == Stored::kYes) host::print_message(kMsgTDefenceDown);
  close_activity(stored);
}

// "b": charm rises, or word_107 is cleared.
Stored b_action() {
  const bool charm = roll(2) == 0;
  if (!load_player()) return Stored::kNotRead;
  const char* looks = get(player_copy, field::sex) == 0 ? "MORE HANDSOME" : "PRETTIER";
  if (charm) {
    set(player_copy, field::charm, add_saturated<int16_t>(get(player_copy, field::charm), 1));
  } else {
    set(player_copy, field::word_107, int16_t{0});
  }
  if (!save_player()) return Stored::kNotSaved;
  if (charm) {
    host::print_message(kMsgTCharmUp, looks);
  } else {
    host::print_message(kMsgTWord107Cleared);
  }
  return Stored::kYes;
}

// "l": strength falls, or experience rises by level x level x 10.
Stored l_action() {
  if (roll(4) == 0) {
    const Stored stored = lower_by_two(field::strength);
    if (stored == Stored::kYes) host::print_message(kMsgTStrengthDown);
    return stored;
  }
  if (!load_player()) return Stored::kNotRead;
  const int16_t level = get(player_copy, field::level);
  // From level 58 up the amount no longer fits 16 bits: it stays at 32767,
  // and the message shows what is added.
  const int16_t e = saturate<int16_t>(static_cast<long long>(level) * level * 10);
  set(player_copy, field::experience, add_saturated<int32_t>(get(player_copy, field::experience), e));
  if (!save_player()) return Stored::kNotSaved;
  host::print_message(kMsgTExperienceUp, e);
  return Stored::kYes;
}

}  // namespace

int16_t activity_t_input() {
  // One draw on every call, whatever the key; only "f" uses it.
  visit().t_roll = roll(5);
  const uint8_t k = key();
  if (k == 'f') {
    f_action(player_shown_name());
  } else if (k == 'b') {
    close_activity(b_action());
  } else if (k == 'l') {
    close_activity(l_action());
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
    // Enter accepts here, unlike in the activity itself. An answer that
    // cannot be stored leaves the offer standing.
    k = 0;
    Stored stored = Stored::kNotRead;
    bool was_clear = false;
    if (load_player()) {
      was_clear = get(player_copy, field::flag_180) == 0;
      set(player_copy, field::flag_180, static_cast<int16_t>(was_clear ? 1 : 0));
      stored = save_player() ? Stored::kYes : Stored::kNotSaved;
    }
    if (stored != Stored::kYes) {
      print_not_stored(stored);
      offer_question(name);
      return 1;
    }
    host::print_message(was_clear ? kMsgTFlagSet : kMsgTFlagCleared);
    host::send_output(host::current_channel);
    return_to_menu();
  } else {
    // No help here: "?" re-asks like any other key.
    k = 0;
    offer_question(name);
  }
  return 1;
}

}  // namespace obrix
