// The file routines served from a fresh data directory of their own, for
// tests that call them without a runtime; let go again when it goes.
#pragma once

#include "host/util/services.h"
#include "support/temp_dir.h"

namespace obrix::test {

class FileServices {
 public:
  FileServices() {
    services.data_dir = dir.path();
    host::detail::set_services(&services);
  }
  ~FileServices() { host::detail::set_services(nullptr); }
  FileServices(const FileServices&) = delete;
  FileServices& operator=(const FileServices&) = delete;

  TempDir dir;
  host::detail::Services services;
};

}  // namespace obrix::test
