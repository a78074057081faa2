// The answer to the weapon or armour offer that the main menu has made:
// "y" trades the current item for the offered one, "n" or Enter declines,
// "?" repeats the offer. One routine serves both over their GearSide.
#include "activities/gear_side.h"
#include "activities/handlers.h"
#include "activities/prompt.h"
#include "host/api.h"
#include "player/record.h"
#include "player/saturate.h"
#include "text/strings.h"
#include "visit/messages.h"
#include "visit/player_io.h"
#include "visit/records.h"

namespace obrix {
namespace {

constexpr uint8_t kEnter = 13;

void send() {
  host::send_output(host::current_channel);
}

// The answer goes out on its own, then the menu's prompt.
void back_to_menu() {
  send();
  key() = 0;
  return_to_menu();
}

// The trade, on player_copy as just loaded: the new item's name and number,
// and strength or defence moved by the difference of the two rows' values,
// kept within 16 bits.
void trade(const GearSide& side, int current, int offered) {
  const GearRow& from = side.table[current];
  const GearRow& to = side.table[offered];
  char* characters = reinterpret_cast<char*>(player_copy.bytes + side.name.offset + 1);
  copy_cut(characters, to.name_length, to.name);  // bytes behind the new zero keep their values
  player_copy.bytes[side.name.offset] = static_cast<uint8_t>(to.name_length & 0xFF);
  const long long change = static_cast<long long>(to.value) - from.value;
  set(player_copy, side.worth, add_saturated<int16_t>(get(player_copy, side.worth), change));
  set(player_copy, side.number, static_cast<int16_t>(offered));
}

// The offer made again after an answer that could not be stored: it stands
// as it was, and the player is asked once more.
void offer_again(const GearSide& side, const char* offered_name, const char* current_name) {
  host::print_message(side.msg_offer, offered_name);
  host::print_message(side.msg_current, current_name);
  send();
}

int16_t exchange_input(const GearSide& side) {
  uint8_t& k = key();
  const VisitRecord& v = visit();
  // Every path names rows, so every path reads the record first. One that
  // cannot be read holds nothing of this player's: the offer stays open,
  // and nothing is answered from it.
  if (!load_player()) {
    k = 0;
    host::print_text(kRecordNotReadText);
    send();
    return 1;
  }
  // A record whose number lies outside the ladder has nothing to exchange;
  // one whose offered row would lie outside it (the record changed under
  // the offer) no longer fits the offer. Either way the offer is over.
  const std::optional<int> current = current_row(side);
  const std::optional<int> offered = current ? offered_row(side, v, *current) : std::nullopt;
  if (!offered) {
    host::print_message(current ? kMsgOfferGone : side.msg_nothing);
    back_to_menu();
    return 1;
  }
  const char* current_name = side.table[*current].name;
  const char* offered_name = side.table[*offered].name;

  switch (k) {
    case 0:
      host::print_message(side.msg_current, current_name);
      send();
      break;
    case 'y':
      trade(side, *current, *offered);
      if (!save_player()) {
        // Nothing was stored, so nothing was traded: the same offer stands.
        k = 0;
        host::print_text(kRecordNotSavedText);
        offer_again(side, offered_name, current_name);
        break;
      }
      host::print_message(side.msg_exchanged, offered_name, current_name);
      back_to_menu();
      break;
    case 'n':
    case kEnter:
      host::print_message(side.msg_declined, offered_name);
      back_to_menu();
      break;
    case '?':
      offer_again(side, offered_name, current_name);
      k = 0;
      break;
    default:
      k = 0;
      host::print_message(side.msg_current, current_name);
      send();
      break;
  }
  return 1;
}

}  // namespace

int16_t weapon_exchange_input() {
  return exchange_input(kWeaponSide);
}
int16_t armour_exchange_input() {
  return exchange_input(kArmourSide);
}

}  // namespace obrix
