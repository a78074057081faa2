// Placeholder until the main menu is delivered: links, shows nothing.
#include "activities/handlers.h"

namespace obrix {

int16_t main_menu_input() { return 1; }

}  // namespace obrix
