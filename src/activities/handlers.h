// The handlers of the Glimmerwell's sub-states. Each works on
// current_channel, sees its key lower-cased, and returns the input routine's
// result (1, or the hand-back's result when the menu hands the player back).
#pragma once

#include <cstdint>

#include "visit/handlers.h"

namespace obrix {

int16_t main_menu_input();        // SUB_MENU
int16_t activity_d_input();       // SUB_D
int16_t activity_t_input();       // SUB_T
int16_t t_offer_input();          // SUB_T_OFFER
int16_t activity_m_input();       // SUB_M
int16_t m_boon_input();           // SUB_M_BOON
int16_t weapon_exchange_input();  // SUB_WEAPON
int16_t armour_exchange_input();  // SUB_ARMOUR

// The table above and the menu's prompt, as the visit's contract takes them.
VisitHandlers activity_handlers();

}  // namespace obrix
