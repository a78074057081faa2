// Activity D: one of three chance actions ("g", "t", "d"), each with one
// draw, then back to the main menu with the activity closed for the visit.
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

// The class texts of message 18 for class ids 1, 2 and 3; the counter of
// class id c is class_counter(c - 1).
constexpr const char* kClassTexts[] = {"DEATH KNIGHT", "MYSTICAL", "THIEVING"};

// "g": three chances in four of losing hit points (and perhaps maximum hit
// points), one in four of a class counter rising.
Stored g_action() {
  if (roll(4) != 0) {
    if (!load_player()) return Stored::kNotRead;
    const int16_t level = get(player_copy, field::level);
    // A level beyond 181 either way squares past 16 bits: the amount stays
    // at 32767, so the message shows what is applied.
    const int16_t q = saturate<int16_t>(static_cast<long long>(level) * level);
    const int16_t max = get(player_copy, field::hit_points_max);
    if (max >= q + 10) set(player_copy, field::hit_points_max, static_cast<int16_t>(max - q));
    set(player_copy, field::hit_points, int16_t{1});
    if (!save_player()) return Stored::kNotSaved;
    host::print_message(kMsgDDrained, q);
    host::send_output(host::current_channel);
    return Stored::kYes;
  }
  if (!load_player()) return Stored::kNotRead;
  const uint8_t class_id = get(player_copy, field::class_id);
  if (class_id >= 1 && class_id <= 3) {
    uint8_t& counter = class_counter(player_copy, class_id - 1);
    counter = add_saturated<uint8_t>(counter, 1);
    if (!save_player()) return Stored::kNotSaved;
    host::print_message(kMsgDClass, kClassTexts[class_id - 1]);
    host::send_output(host::current_channel);
    return Stored::kYes;
  }
  // Other classes: nothing shown, and the unchanged record goes back; if
  // that fails nothing is lost.
  save_player();
  return Stored::kYes;
}

// "t": hit points fall to 1, or two more fights.
Stored t_action() {
  const bool hurt = roll(2) == 0;
  if (!load_player()) return Stored::kNotRead;
  if (hurt) {
    set(player_copy, field::hit_points, int16_t{1});
  } else {
    set(player_copy, field::fights_left, add_saturated<int16_t>(get(player_copy, field::fights_left), 2));
  }
  if (!save_player()) return Stored::kNotSaved;
  host::print_message(hurt ? kMsgDHurt : kMsgDFights);
  host::send_output(host::current_channel);
  return Stored::kYes;
}

// "d": nothing at all, or hit points back to their maximum.
Stored d_action() {
  if (roll(4) == 0) {
    host::print_message(kMsgDNothing);
    host::send_output(host::current_channel);
    return Stored::kYes;
  }
  if (!load_player()) return Stored::kNotRead;
  set(player_copy, field::hit_points, get(player_copy, field::hit_points_max));
  if (!save_player()) return Stored::kNotSaved;
  host::print_message(kMsgDHealed);
  host::send_output(host::current_channel);
  return Stored::kYes;
}

}  // namespace

int16_t activity_d_input() {
  uint8_t& k = key();
  if (k == 'g' || k == 't' || k == 'd') {
    const Stored stored = k == 'g' ? g_action() : k == 't' ? t_action() : d_action();
    if (stored != Stored::kYes) {
      activity_not_done(stored);
      return 1;
    }
    return_to_menu();
    visit().did_d = 1;
    k = 0;
  } else {
    activity_other_key(kMsgDText, kMsgDPrompt);
  }
  return 1;
}

}  // namespace obrix
