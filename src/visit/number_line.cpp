#include "visit/number_line.h"

#include "host/api.h"

namespace obrix {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::optional<int32_t> line_number(const char* line, bool cut) {
  if (line == nullptr) return std::nullopt;
  // Where text_to_long finds its digits: only whether there are any, and
  // where they end, is decided here; the value is text_to_long's own.
  const char* c = line;
  while (*c == ' ' || (*c >= '\t' && *c <= '\r')) ++c;
  if (*c == '-' || *c == '+') ++c;
  if (!is_digit(*c)) return std::nullopt;
  while (is_digit(*c)) ++c;
  if (cut && *c == '\0') return std::nullopt;
  return host::text_to_long(line);
}

std::optional<int16_t> state_line_number(const char* line, bool cut) {
  const std::optional<int32_t> value = line_number(line, cut);
  if (!value || *value < 0 || *value > INT16_MAX) return std::nullopt;
  return static_cast<int16_t>(*value);
}

}  // namespace obrix
