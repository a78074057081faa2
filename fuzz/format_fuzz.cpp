// Any format text with a text and two numbers: formatted or shown as its own
// text, never a read or write out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/api.h"
#include "host/format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view format(reinterpret_cast<const char*>(data), size);
  const host::FormatValue values[] = {host::FormatValue("text"), host::FormatValue(-32768),
                                      host::FormatValue(2147483647)};
  std::string problem;
  (void)host::format_values(format, values, &problem);
  (void)host::check_format(format);
  char small[8];
  (void)host::format_text_values(small, sizeof small, std::string(format).c_str(), values);
  return 0;
}
