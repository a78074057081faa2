// Activity M: a try bought with gold draws the chance at once; the boon then
// chosen is granted only when that draw came out 0.
#include <cstddef>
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

struct Try {
  char key;
  int32_t price;
  int16_t draw;  // roll(draw) must come out 0 for the boon
};

constexpr Try kTries[] = {{'v', 100, 6}, {'m', 5000, 4}, {'g', 50000, 2}};

struct Boon {
  char key;
  int16_t message;
  Int16Field field;
  int16_t amount;
};

constexpr Boon kBoons[] = {
    {'g', kMsgBoonGems, field::gems, 10},       {'s', kMsgBoonStrength, field::strength, 5},
    {'d', kMsgBoonDefence, field::defence, 10}, {'c', kMsgBoonCharm, field::charm, 5},
    {'k', kMsgBoonWord210, field::word_210, 1}, {'f', kMsgBoonFights, field::fights_left, 3},
};

template <class T, std::size_t N>
const T* find_key(const T (&table)[N], uint8_t k) {
  for (const T& row : table)
    if (static_cast<uint8_t>(row.key) == k) return &row;
  return nullptr;
}

// The price is paid and saved here, before the boon is chosen; the boon
// choice never refunds it. Only a payment that is stored leads on to the
// boon choice: a record that cannot be read holds no gold of this player's,
// and one whose payment cannot be written paid nothing, so neither buys a
// try, and the activity stays open.
void purchase(const Try& t, const std::string& name) {
  if (!load_player()) return activity_not_done(Stored::kNotRead);
  const int32_t gold = get(player_copy, field::gold);
  if (gold >= t.price) {
    visit().m_roll = roll(t.draw);
    set(player_copy, field::gold, static_cast<int32_t>(gold - t.price));
    if (!save_player()) return activity_not_done(Stored::kNotSaved);
    key() = 0;
    host::print_message(kMsgBoonText);
    host::print_message(kMsgBoonPrompt, name.c_str());
    host::send_output(host::current_channel);
    visit().did_m = 1;
    visit().boon_unstored = 0;
    substate() = SUB_M_BOON;
    return;
  }
  // Too little gold closes the activity for the visit just as a purchase does.
  host::print_message(kMsgMCannotPay);
  return_to_menu();
  visit().did_m = 1;
  key() = 0;
}

// A boon that cannot be stored is not granted yet: the player stays in the
// choice, already paid for, and may choose again, or leave it with "q"
// without the boon, as one who hangs up there does.
void grant(const Boon& b, const std::string& name) {
  if (visit().m_roll == 0) {
    Stored stored = Stored::kNotRead;
    if (load_player()) {
      set(player_copy, b.field, add_saturated<int16_t>(get(player_copy, b.field), b.amount));
      stored = save_player() ? Stored::kYes : Stored::kNotSaved;
    }
    if (stored != Stored::kYes) {
      print_not_stored(stored);
      host::print_message(kMsgBoonNotStored);
      host::print_message(kMsgBoonPrompt, name.c_str());
      visit().boon_unstored = 1;
      host::send_output(host::current_channel);
      key() = 0;
      return;
    }
    host::print_message(b.message);
  } else {
    host::print_message(kMsgBoonNone);
  }
  return_to_menu();
  key() = 0;
}

}  // namespace

int16_t activity_m_input() {
  if (const Try* t = find_key(kTries, key())) {
    purchase(*t, player_shown_name());
  } else {
    activity_other_key(kMsgMText, kMsgMPrompt);
  }
  return 1;
}

int16_t m_boon_input() {
  uint8_t& k = key();
  const std::string name = player_shown_name();
  auto prompt = [&] { host::print_message(kMsgBoonPrompt, name.c_str()); };

  // Only a boon leads out of the choice, the price being paid already;
  // and "q", once a boon could not be stored.
  if (k == 0 || k == '\r') {
    prompt();
    host::send_output(host::current_channel);
  } else if (const Boon* b = find_key(kBoons, k)) {
    grant(*b, name);
  } else if (k == 'q' && visit().boon_unstored != 0) {
    k = 0;
    return_to_menu();
  } else if (k == '?') {
    host::print_message(kMsgBoonText);
    prompt();
    host::send_output(host::current_channel);
    k = 0;
  } else {
    k = 0;
    host::print_message(kMsgUnknownKey);
    prompt();
    host::send_output(host::current_channel);
  }
  return 1;
}

}  // namespace obrix
