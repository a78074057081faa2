// Placeholder until the arrival is delivered: links, shows nothing.
#include "visit/arrival.h"

namespace obrix {

int16_t arrival_sequence() { return 1; }
int16_t arrive() { return 1; }
int16_t hand_back(const char*) { return 0; }

}  // namespace obrix
