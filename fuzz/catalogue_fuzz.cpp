// Arbitrary bytes as a catalogue file: it loads or is refused with a reason,
// and every message that loads formats safely with a text and a number.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include "host/api.h"
#include "host/catalogue.h"
#include "host/format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("obrix-fuzz-" + std::to_string(getpid()) + ".mcv");
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto loaded = host::load_catalogue(path, "fuzz.mcv");
  if (auto* error = std::get_if<std::string>(&loaded)) {
    if (error->empty()) std::abort();  // a refusal always says why
    return 0;
  }
  const auto& catalogue = std::get<host::Catalogue>(loaded);
  const host::FormatValue values[] = {host::FormatValue("name"), host::FormatValue(42)};
  for (const auto& [number, text] : catalogue.messages) {
    std::string problem;
    (void)host::format_values(text, values, &problem);
  }
  return 0;
}
