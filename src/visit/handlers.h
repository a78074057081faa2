// The contract between the visit and what it hands keys to: the handlers
// of the sub-states after the arrival, and the main menu's prompt that an
// admitted arrival shows. The visit calls them; the activities provide
// them, and the module's start-up installs them here.
#pragma once

#include <cstdint>
#include <span>

namespace obrix {

// Each handler works on current_channel, sees its key lower-cased, and
// returns the input routine's result.
struct SubstateHandler {
  int16_t substate;
  int16_t (*handler)();
};

struct VisitHandlers {
  // Tested in this order; the first match handles the key.
  std::span<const SubstateHandler> substates;
  // Message 8 with the player's shown name.
  void (*print_prompt)() = nullptr;
};

void set_visit_handlers(const VisitHandlers& handlers);
const VisitHandlers& visit_handlers();

}  // namespace obrix
