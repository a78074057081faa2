// Arbitrary bytes as a catalogue file: it loads or is refused with a reason
// that names the file, and every message that loads is one the formatter
// accepts and formats safely with a text and a number.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "host/api.h"
#include "host/catalogue/catalogue.h"
#include "host/catalogue/format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const auto path = obrix::fuzz::scratch_dir("catalogue") / "fuzz.mcv";
  obrix::fuzz::write_file(path, std::string_view(reinterpret_cast<const char*>(data), size));
  auto loaded = host::load_catalogue(path, "fuzz.mcv");
  if (auto* error = loaded.error()) {
    FUZZ_CHECK(error->starts_with("fuzz.mcv:"));  // a refusal names the file and says why
    FUZZ_CHECK(error->size() > std::string_view("fuzz.mcv: ").size());
    return 0;
  }
  const auto& catalogue = loaded.value();
  FUZZ_CHECK(catalogue.file_name == "fuzz.mcv");
  const host::FormatValue values[] = {host::FormatValue("name"), host::FormatValue(42)};
  for (const auto& [number, text] : catalogue.messages) {
    FUZZ_CHECK(!!host::check_format(text).ok());
    std::string problem;
    (void)host::format_values(text, values, &problem);
  }
  return 0;
}
