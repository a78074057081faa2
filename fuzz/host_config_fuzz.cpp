// Arbitrary bytes as host.toml: read on its own, then by the host's start-up
// in a data directory that holds nothing else (so nothing it names can be
// loaded).
//
// What must hold: a refusal names the file and says why; accepted settings
// are within their ranges and name no empty module; start-up succeeds only
// when the list is empty (every module it names is missing) and leaves the
// directory as it was.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "host/config/host_config.h"
#include "host/files/data_files.h"
#include "host/runtime/runtime.h"
#include "host/util/console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const auto& dir = obrix::fuzz::scratch_dir("host-config");
  obrix::fuzz::write_file(dir / host::kHostConfigFile,
                          std::string_view(reinterpret_cast<const char*>(data), size));
  const obrix::fuzz::Snapshot before = obrix::fuzz::snapshot(dir);

  const auto read = host::read_host_config(dir);
  bool empty_list = false;
  if (const auto* error = read.error()) {
    FUZZ_CHECK(error->starts_with("host.toml:") && error->size() > 11);
  } else {
    const auto& config = read.value();
    FUZZ_CHECK(config.logon_idle_seconds > 0 && config.idle_seconds > 0);
    for (const std::string& module : config.modules) FUZZ_CHECK(!module.empty());
    empty_list = config.modules.empty();
  }

  host::Console console(false);
  {
    host::Runtime rt({.data_dir = dir, .channels = 1, .module_dir = dir, .console = &console});
    const auto failed = rt.start();
    FUZZ_CHECK(!failed.ok() != empty_list);
    if (!failed.ok()) FUZZ_CHECK(!failed.message().empty());
  }
  FUZZ_CHECK(obrix::fuzz::snapshot(dir) == before);
  return 0;
}
