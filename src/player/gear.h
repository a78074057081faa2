// The weapon and armour ladders: 16 rows each, row 0 meaning no item.
#pragma once

#include <cstdint>

namespace obrix {

struct GearRow {
  char name[20];
  uint16_t name_length;
  uint16_t value;
};

inline constexpr int kGearRows = 16;

extern GearRow weapon_table[kGearRows];
extern GearRow armour_table[kGearRows];

void build_weapon_table();
void build_armour_table();

}  // namespace obrix
