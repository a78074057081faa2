// The module's shared state: one definition each, zeroed until start-up.
#include "visit/shared.h"

namespace obrix {

host::ModuleDescriptor descriptor = {};
host::MessageFile message_file = nullptr;
int16_t state_number = 0;

}  // namespace obrix
