// Hot-key input and dispatch by sub-state.
#pragma once

#include <cstdint>

namespace obrix {

// The module's input routine: one call per captured key (or none).
int16_t dispatch_input();
// The character interceptor: stores the key and answers with a carriage return.
int16_t capture_key(int16_t channel, int16_t character);
// "/" or "-": one line of ordinary line input, then back.
void enter_line_mode();

}  // namespace obrix
