// Placeholder until the visit log is delivered: links, shows nothing.
#include "visit/visit_log.h"

namespace obrix {

int16_t visit_logged() { return 1; }
void log_visit() {}

}  // namespace obrix
