/*
 * Supplies the two tables that let the same code make and answer both the weapon and the armour
 * offer, and the two functions that turn the player's record and the visit's draws into ladder
 * rows. current_row reads player_copy, so the record must be loaded first; its result is the base
 * from which offered_row moves. Both give nothing instead of an index outside the ladder, so a row
 * they do yield can index the table.
 */
#include "activities/gear_side.h"

#include "visit/messages.h"

namespace obrix {

const GearSide kWeaponSide = {
    .number = field::weapon_number,
    .name = field::weapon_name,
    .worth = field::strength,
    .table = weapon_table,
    .down = &VisitRecord::weapon_down,
    .steps = &VisitRecord::weapon_steps,
    .done = &VisitRecord::did_weapon,
    .substate = SUB_WEAPON,
    .msg_offer = kMsgWeaponOffer,
    .msg_current = kMsgWeaponCurrent,
    .msg_exchanged = kMsgWeaponExchanged,
    .msg_declined = kMsgWeaponDeclined,
    .msg_nothing = kMsgWeaponFists,
    .needs_fights = true,
    .nothing_closes = false,
};

const GearSide kArmourSide = {
    .number = field::armour_number,
    .name = field::armour_name,
    .worth = field::defence,
    .table = armour_table,
    .down = &VisitRecord::armour_down,
    .steps = &VisitRecord::armour_steps,
    .done = &VisitRecord::did_armour,
    .substate = SUB_ARMOUR,
    .msg_offer = kMsgArmourOffer,
    .msg_current = kMsgArmourCurrent,
    .msg_exchanged = kMsgArmourExchanged,
    .msg_declined = kMsgArmourDeclined,
    .msg_nothing = kMsgArmourNone,
    .needs_fights = false,
    .nothing_closes = true,
};

namespace {
bool in_ladder(int row) {
  return row >= 0 && row < kGearRows;
}
}  // namespace

std::optional<int> current_row(const GearSide& side) {
  const int row = get(player_copy, side.number);
  return in_ladder(row) ? std::optional<int>(row) : std::nullopt;
}

std::optional<int> offered_row(const GearSide& side, const VisitRecord& v, int current) {
  // A nonzero down of whatever size means downward: from row 5, down 0 offers row 6, while down 7
  // with steps 2 offers row 3.
  const int row = v.*side.down == 0 ? current + 1 : current - v.*side.steps;
  return in_ladder(row) ? std::optional<int>(row) : std::nullopt;
}

}  // namespace obrix
