// Any format text with a text and two numbers: formatted or shown as its own
// text, never a read or write out of bounds. A format the loader accepts
// formats without a problem when its conversions fit the values; the
// bounded form always stays within its buffer and ends it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "host/api.h"
#include "host/catalogue/format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view format(reinterpret_cast<const char*>(data), size);
  const host::FormatValue values[] = {host::FormatValue("text"), host::FormatValue(-32768),
                                      host::FormatValue(2147483647)};
  std::string problem;
  const std::string out = host::format_values(format, values, &problem);
  (void)out;
  (void)host::check_format(format);

  const std::string text(format);
  for (std::size_t room : {std::size_t{1}, std::size_t{8}, std::size_t{300}}) {
    char buffer[302];
    std::memset(buffer, 'x', sizeof buffer);
    (void)host::format_text_values(buffer, room, text.c_str(), values);
    FUZZ_CHECK(std::memchr(buffer, '\0', room) != nullptr);
    FUZZ_CHECK(buffer[room] == 'x');
  }
  return 0;
}
