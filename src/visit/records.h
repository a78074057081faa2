// What the module keeps for each channel: the visit record, the captured key
// and the sub-states by which a channel's place in its visit is known.
#pragma once

#include <cstdint>

#include "host/api.h"
#include "host/hand_over.h"

namespace obrix {

inline constexpr int16_t SUB_ARRIVE = 0;
inline constexpr int16_t SUB_MENU = 1;
inline constexpr int16_t SUB_D = 2;
inline constexpr int16_t SUB_T = 3;
inline constexpr int16_t SUB_M = 4;
inline constexpr int16_t SUB_WEAPON = 5;
inline constexpr int16_t SUB_ARMOUR = 6;
inline constexpr int16_t SUB_T_OFFER = 50;
inline constexpr int16_t SUB_M_BOON = 51;
inline constexpr int16_t SUB_LINE = 100;
// The sub-state the game takes a returning player back at.
using host::kGameReturnSubstate;

struct VisitRecord {
  int16_t player_index;
  char player_name[21];
  char game_name[10];
  char player_file[50];
  int16_t did_d;
  int16_t did_t;
  int16_t did_m;
  int16_t did_weapon;
  int16_t did_armour;
  int16_t t_roll;
  int16_t m_roll;
  int16_t weapon_down;
  int16_t weapon_steps;
  int16_t armour_down;
  int16_t armour_steps;
  int16_t saved_substate;
  int16_t boon_unstored;  // a boon won in this choice could not be stored: "q" may leave it
};

// One record per channel (channel_count of them), allocated at start-up.
extern VisitRecord* visit_records;
// The last key captured on each channel, 0 for none.
extern uint8_t pending_key[host::kMaxChannels];

// The record and the key of current_channel.
VisitRecord& visit();
uint8_t& key();
// The substate word of current_user.
int16_t& substate();

}  // namespace obrix
