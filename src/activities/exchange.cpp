// Placeholder until the exchange is delivered: links, shows nothing.
#include "activities/handlers.h"

namespace obrix {

int16_t weapon_exchange_input() { return 1; }
int16_t armour_exchange_input() { return 1; }

}  // namespace obrix
