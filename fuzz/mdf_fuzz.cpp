// Arbitrary bytes as a module description file (.MDF).
//
// What must hold: a refusal names the file and says why; an accepted file
// names a module, a library and an init routine, none empty and none with
// a zero byte inside; reading changes nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "host/config/mdf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const auto path = obrix::fuzz::scratch_dir("mdf") / "FUZZ.MDF";
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  obrix::fuzz::write_file(path, bytes);
  const auto read = host::read_mdf(path);
  if (const auto* error = read.error()) {
    FUZZ_CHECK(error->starts_with(path.string() + ":") && error->size() > path.string().size() + 2);
  } else {
    const auto& description = read.value();
    for (const std::string* field : {&description.name, &description.library, &description.init}) {
      FUZZ_CHECK(!field->empty() && field->find('\0') == std::string::npos);
    }
  }
  FUZZ_CHECK(obrix::fuzz::read_file(path) == bytes);
  return 0;
}
