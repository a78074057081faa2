// The activities' side of the visit's handler contract.
#include "activities/handlers.h"

#include "activities/prompt.h"
#include "visit/records.h"

namespace obrix {
namespace {

// Each sub-state that the menu and the activities assign to substate() has its row here; a new one
// needs a row too, since this table ties it to its input routine.
constexpr SubstateHandler kHandlers[] = {
    {SUB_MENU, &main_menu_input},         {SUB_D, &activity_d_input},
    {SUB_T, &activity_t_input},           {SUB_M, &activity_m_input},
    {SUB_WEAPON, &weapon_exchange_input}, {SUB_ARMOUR, &armour_exchange_input},
    {SUB_T_OFFER, &t_offer_input},        {SUB_M_BOON, &m_boon_input},
};

}  // namespace

VisitHandlers activity_handlers() {
  return VisitHandlers{.substates = kHandlers, .print_prompt = &print_prompt};
}

}  // namespace obrix
