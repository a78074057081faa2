// What the weapon and the armour offers and exchanges differ in: the
// record's fields, the ladder, the visit record's draws and flag, the
// sub-state and the messages. The menu makes the offer, the exchange takes
// the answer; both work from one of these two tables.
#pragma once

#include <cstdint>
#include <optional>

#include "player/gear.h"
#include "player/record.h"
#include "visit/records.h"

namespace obrix {

struct GearSide {
  Int16Field number;  // the player's row in the ladder
  TextField name;     // the item's name in the record
  Int16Field worth;   // strength or defence: takes the rows' values
  GearRow* table;
  int16_t VisitRecord::*down;   // 0: the offer goes one row up
  int16_t VisitRecord::*steps;  // rows a downward offer goes down
  int16_t VisitRecord::*done;   // offered in this visit
  int16_t substate;
  int16_t msg_offer;      // the offered item's name
  int16_t msg_current;    // the current item's name
  int16_t msg_exchanged;  // the new item's name, then the old one's
  int16_t msg_declined;   // the offered item's name
  int16_t msg_nothing;    // nothing to exchange
  bool needs_fights;      // no offer without a fight left
  bool nothing_closes;    // "nothing to exchange" counts as the visit's offer
};

extern const GearSide kWeaponSide;
extern const GearSide kArmourSide;

// The player's row in player_copy, or nothing when the record holds a
// number outside the ladder.
std::optional<int> current_row(const GearSide& side);
// The row offered to a player at row `current` by the visit record's
// draws, or nothing when that falls outside the ladder.
std::optional<int> offered_row(const GearSide& side, const VisitRecord& v, int current);

}  // namespace obrix
