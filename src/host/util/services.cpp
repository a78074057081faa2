// The one global: the services of the runtime that lives now.
#include "host/util/services.h"

namespace host::detail {

namespace {
Services* g_services = nullptr;
FileOps* g_file_ops = nullptr;  // nullptr: the host's own
}  // namespace

Services* services() { return g_services; }

void set_services(Services* services) { g_services = services; }

FileOps* installed_file_ops() {
  return g_file_ops;
}

void set_file_ops(FileOps* ops) {
  g_file_ops = ops;
}

}  // namespace host::detail
