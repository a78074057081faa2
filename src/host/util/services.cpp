// The one global: the services of the runtime that lives now.
#include "host/util/services.h"

namespace host::detail {

namespace {
Services* g_services = nullptr;
}  // namespace

Services* services() { return g_services; }

void set_services(Services* services) { g_services = services; }

}  // namespace host::detail
