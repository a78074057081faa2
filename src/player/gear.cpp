/*
 * Fills the weapon and armour tables declared in the header from constant lists, with one build
 * function for each. Until its build function has run, a table is all zeros, with empty names and
 * values of 0. The tables are writable, so a later build call also puts back the values of rows
 * changed since.
 */
#include "player/gear.h"

#include "host/api.h"

namespace obrix {
namespace {

struct GearItem {
  const char* name;
  // Written by hand beside the name and copied as it stands, never measured: a changed name needs
  // its length changed too, as "Stick" goes with 5.
  uint16_t name_length;
  uint16_t value;
};

// A weapon's value counts towards strength, an armour's towards defence.
constexpr GearItem kWeapons[kGearRows] = {
    {"Fists!", 6, 0},           {"Stick", 5, 5},
    {"Dagger", 6, 10},          {"Short Sword", 11, 20},
    {"Long Sword", 10, 30},     {"Huge Axe", 8, 40},
    {"Bone Cruncher", 13, 60},  {"Twin Swords", 11, 80},
    {"Power Axe", 9, 120},      {"Able's Sword", 12, 180},
    {"Wan's Weapon", 12, 250},  {"Spear of Gold", 13, 350},
    {"Crystal Shard", 13, 500}, {"Niras's Teeth", 13, 800},
    {"Blood Sword", 11, 1200},  {"Death Sword", 11, 1800},
};

constexpr GearItem kArmours[kGearRows] = {
    {"Nothing!", 8, 0},
    {"Coat", 4, 1},
    {"Heavy Coat", 10, 3},
    {"Leather Vest", 12, 10},
    {"Bronze Armour", 13, 15},
    {"Iron Armour", 11, 25},
    {"Graphite Armour", 15, 35},
    {"Erdrick's Armour", 16, 50},
    {"Armour of Death", 15, 75},
    {"Able's Armour", 13, 100},
    {"Full Body Armour", 16, 150},
    {"Blood Armour", 12, 225},
    {"Magic Protection", 16, 300},
    {"Belar's Mail", 12, 400},
    {"Golden Armour", 13, 600},
    {"Armour of Lore", 14, 1000},
};

void build(GearRow* table, const GearItem* items) {
  for (int row = 0; row < kGearRows; ++row) {
    host::text_copy(table[row].name, items[row].name);
    table[row].name_length = items[row].name_length;
    table[row].value = items[row].value;
  }
}

}  // namespace

GearRow weapon_table[kGearRows];
GearRow armour_table[kGearRows];

void build_weapon_table() {
  build(weapon_table, kWeapons);
}
void build_armour_table() {
  build(armour_table, kArmours);
}

}  // namespace obrix
