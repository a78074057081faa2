// The general-purpose text, time and random routines of api.h. They behave
// like the C library's routines of the same kind; a null pointer is taken as
// an empty text instead of crashing the host.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "host/api.h"
#include "host/catalogue/format.h"
#include "host/util/clock.h"
#include "host/util/random.h"
#include "host/util/services.h"
#include "text/ascii.h"

namespace host {
namespace {

// When no runtime lives (a tool, a unit test) the routines still work, on
// a source and a clock of the process's own.
RandomSource& random_source() {
  static RandomSource fallback;
  detail::Services* services = detail::services();
  return services != nullptr && services->random != nullptr ? *services->random : fallback;
}

const Clock& clock() {
  static const Clock fallback;
  detail::Services* services = detail::services();
  return services != nullptr && services->clock != nullptr ? *services->clock : fallback;
}

void report(const std::string& text) {
  detail::Services* services = detail::services();
  if (services != nullptr && services->console != nullptr) services->console->report_once(text);
}

}  // namespace

char* text_copy(char* destination, const char* source) {
  if (destination == nullptr) return destination;
  return std::strcpy(destination, source != nullptr ? source : "");
}

char* text_append(char* destination, const char* source) {
  if (destination == nullptr || source == nullptr) return destination;
  return std::strcat(destination, source);
}

char* text_append_n(char* destination, const char* source, std::size_t n) {
  if (destination == nullptr || source == nullptr) return destination;
  return std::strncat(destination, source, n);
}

std::size_t text_length(const char* text) {
  return text != nullptr ? std::strlen(text) : 0;
}

const char* text_find(const char* text, const char* needle) {
  if (text == nullptr || needle == nullptr) return nullptr;
  return std::strstr(text, needle);
}

char* text_fold_case(char* text) {
  if (text == nullptr) return text;
  for (char* c = text; *c != '\0'; ++c) *c = static_cast<char>(char_lower(*c));
  return text;
}

char* copy_bounded(char* destination, const char* source, std::size_t size) {
  if (destination == nullptr || size == 0) return destination;
  const std::size_t length = source != nullptr ? strnlen(source, size - 1) : 0;
  if (length > 0) std::memcpy(destination, source, length);
  destination[length] = '\0';
  return destination;
}

int same_text(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return std::strcmp(a, b) == 0;
}

int32_t text_to_long(const char* text) {
  if (text == nullptr) return 0;
  const char* c = text;
  while (*c == ' ' || (*c >= '\t' && *c <= '\r')) ++c;
  const bool negative = *c == '-';
  if (*c == '-' || *c == '+') ++c;
  // Accumulated as a negative number, whose range reaches the int32 minimum.
  // Beyond the limits the value stays at the limit instead of overflowing.
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  int64_t value = 0;
  for (; *c >= '0' && *c <= '9'; ++c) {
    value = value * 10 - (*c - '0');
    if (value < kMin) value = kMin;
  }
  if (negative) return static_cast<int32_t>(value);
  return static_cast<int32_t>(value < -kMax ? kMax : -value);
}

int char_lower(int c) {
  return (c >= 'A' && c <= 'Z') ? obrix::ascii_lower(static_cast<char>(c)) : c;
}
int char_upper(int c) {
  return (c >= 'a' && c <= 'z') ? obrix::ascii_upper(static_cast<char>(c)) : c;
}

int32_t time_now() {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(clock().now())));
}

void seed_random(uint16_t seed) {
  random_source().seed(seed);
}

int16_t random_word() {
  return random_source().next();
}

int format_text_values(char* buffer, std::size_t size, const char* format,
                       std::span<const FormatValue> values) {
  if (buffer == nullptr || size == 0) return 0;
  const std::string_view shown = format != nullptr ? format : "";
  std::string problem;
  const std::string out = format_values(shown, values, &problem);
  const std::size_t length = std::min(out.size(), size - 1);
  std::memcpy(buffer, out.data(), length);
  buffer[length] = '\0';
  if (!problem.empty()) report(fmt::format("format \"{}\": {}", shown, problem));
  if (length < out.size()) {
    report(fmt::format("format \"{}\": {} characters cut to the buffer's {}", shown, out.size(),
                       length));
  }
  return static_cast<int>(length);
}

}  // namespace host
