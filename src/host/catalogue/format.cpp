// Type-safe printf-style formatting for catalogue texts and module formats.
#include "host/catalogue/format.h"
#include "host/util/status.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

namespace host {
namespace {

// Widths and precisions above this are refused: no text of ours needs one,
// and a huge one would only make the output enormous.
constexpr int kMaxWidth = 1000;

// One conversion of a format text, from its '%' to its conversion character.
struct Conversion {
  std::size_t begin = 0;
  std::size_t end = 0;     // one past the conversion character
  std::string flags;       // of "-+ #0", in the order given
  int width = -1;          // -1: none
  int precision = -1;      // -1: none
  char conversion = '\0';  // '\0' when the text ends inside the conversion
  std::string error;       // why the conversion is refused; empty when it is not
};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Reads decimal digits at `at`; -2 when the number exceeds kMaxWidth.
int read_number(std::string_view format, std::size_t& at) {
  int value = 0;
  while (at < format.size() && is_digit(format[at])) {
    if (value <= kMaxWidth) value = value * 10 + (format[at] - '0');
    ++at;
  }
  return value > kMaxWidth ? -2 : value;
}

Conversion parse_conversion(std::string_view format, std::size_t begin) {
  Conversion c;
  c.begin = begin;
  std::size_t at = begin + 1;
  while (at < format.size() && std::strchr("-+ #0", format[at]) != nullptr && format[at] != '\0') {
    c.flags += format[at++];
  }
  if (at < format.size() && is_digit(format[at])) c.width = read_number(format, at);
  if (at < format.size() && format[at] == '.') {
    ++at;
    c.precision = read_number(format, at);  // "." alone is precision 0, as in C
  }
  const std::size_t length_begin = at;
  while (at < format.size() && (format[at] == 'h' || format[at] == 'l') && at - length_begin < 2 &&
         (at == length_begin || format[at] == format[length_begin])) {
    ++at;
  }
  if (at >= format.size()) {
    c.end = format.size();
    c.error = "the text ends inside a conversion";
    return c;
  }
  c.conversion = format[at];
  c.end = at + 1;
  if (c.width == -2 || c.precision == -2) {
    c.error = fmt::format("width or precision above {}", kMaxWidth);
  } else if (c.conversion == '*') {
    c.error = "'*' width or precision is not supported";
  } else if (c.conversion == 'n') {
    c.error = "%n is refused";
  } else if (c.conversion == 'p') {
    c.error = "%p is refused";
  } else if (std::strchr("fFeEgGaA", c.conversion) != nullptr) {
    c.error = fmt::format("%{} is refused: no floating-point values", c.conversion);
  } else if (c.conversion == '%') {
    if (c.end - c.begin != 2) c.error = "%% takes no flags, width or precision";
  } else if (std::strchr("sdiuxXc", c.conversion) == nullptr || c.conversion == '\0') {
    c.error = "unknown conversion";
  }
  return c;
}

std::string describe(std::string_view format, const Conversion& c) {
  return fmt::format("\"{}\" at offset {}", format.substr(c.begin, c.end - c.begin), c.begin);
}

void pad(std::string& out, std::string_view body, const Conversion& c) {
  const std::size_t width = c.width > 0 ? static_cast<std::size_t>(c.width) : 0;
  const std::size_t fill = body.size() < width ? width - body.size() : 0;
  const bool left = c.flags.find('-') != std::string::npos;
  if (!left) out.append(fill, ' ');
  out.append(body);
  if (left) out.append(fill, ' ');
}

void format_text_value(std::string& out, const char* text, const Conversion& c) {
  if (text == nullptr) text = "";
  // With a precision, no more than that many characters are looked at.
  const std::size_t length =
      c.precision >= 0 ? strnlen(text, static_cast<std::size_t>(c.precision)) : std::strlen(text);
  pad(out, std::string_view(text, length), c);
}

// The usual integer conversion, with no flag but '-' and no precision
// ("%d", "%5u", "%-3X"), written straight: what snprintf would write, at a
// fraction of its cost, for the numbers of nearly every screen.
bool format_plain_integer(std::string& out, bool is_signed, long long value, unsigned long long u,
                          const Conversion& c) {
  if (c.precision >= 0 || c.flags.find_first_not_of('-') != std::string::npos) return false;
  char digits[24];
  const int base = c.conversion == 'x' || c.conversion == 'X' ? 16 : 10;
  const auto [end, error] = is_signed ? std::to_chars(digits, digits + sizeof digits, value)
                                      : std::to_chars(digits, digits + sizeof digits, u, base);
  if (error != std::errc()) return false;
  if (c.conversion == 'X')
    std::transform(digits, end, digits,
                   [](char d) { return d >= 'a' ? static_cast<char>(d - 'a' + 'A') : d; });
  pad(out, std::string_view(digits, static_cast<std::size_t>(end - digits)), c);
  return true;
}

// Integers go through snprintf, one checked conversion at a time, unless
// format_plain_integer writes them. %u, %x and %X show a negative value as
// the 32-bit unsigned number with the same low bits: the host's words are
// at most 32 bits wide, and the value's own width is not known here.
void format_integer_value(std::string& out, long long value, const Conversion& c) {
  if (c.conversion == 'c') {
    const char ch = static_cast<char>(static_cast<unsigned char>(value));
    pad(out, std::string_view(&ch, 1), c);
    return;
  }
  const bool is_signed = c.conversion == 'd' || c.conversion == 'i';
  const unsigned long long u =
      value < 0 ? static_cast<uint32_t>(value) : static_cast<unsigned long long>(value);
  if (format_plain_integer(out, is_signed, value, u, c)) return;
  // The conversion for snprintf, built in place: each flag once (a repeated
  // flag means no more than one), two numbers up to kMaxWidth and "llX".
  char pattern[32];
  std::size_t length = 0;
  pattern[length++] = '%';
  for (const char flag : c.flags) {
    if (flag == '#' && c.conversion != 'x' && c.conversion != 'X') continue;  // undefined in C
    if (std::memchr(pattern + 1, flag, length - 1) == nullptr) pattern[length++] = flag;
  }
  if (c.width >= 0)
    length += static_cast<std::size_t>(std::snprintf(pattern + length, 8, "%d", c.width));
  if (c.precision >= 0) {
    length += static_cast<std::size_t>(std::snprintf(pattern + length, 9, ".%d", c.precision));
  }
  pattern[length++] = 'l';
  pattern[length++] = 'l';
  pattern[length++] = is_signed ? 'd' : c.conversion == 'u' ? 'u' : c.conversion;
  pattern[length] = '\0';
  char buffer[2 * kMaxWidth + 64];
  int written;
  if (is_signed) {
    written = std::snprintf(buffer, sizeof buffer, pattern, value);
  } else {
    written = std::snprintf(buffer, sizeof buffer, pattern, u);
  }
  if (written > 0) out.append(buffer, std::min<std::size_t>(written, sizeof buffer - 1));
}

void add_problem(std::string* problem, const std::string& text) {
  if (problem == nullptr) return;
  if (!problem->empty()) *problem += "; ";
  *problem += text;
}

}  // namespace

void append_formatted(std::string& out, std::string_view format,
                      std::span<const FormatValue> values, std::string* problem) {
  if (problem != nullptr) problem->clear();
  std::size_t next_value = 0;
  std::size_t at = 0;
  while (at < format.size()) {
    const std::size_t percent = format.find('%', at);
    if (percent == std::string_view::npos) {
      out.append(format.substr(at));
      break;
    }
    out.append(format.substr(at, percent - at));
    const Conversion c = parse_conversion(format, percent);
    at = c.end;
    const std::string_view own_text = format.substr(c.begin, c.end - c.begin);
    if (!c.error.empty()) {
      out.append(own_text);
      add_problem(problem, describe(format, c) + ": " + c.error);
      continue;
    }
    if (c.conversion == '%') {
      out += '%';
      continue;
    }
    if (next_value >= values.size()) {
      out.append(own_text);
      add_problem(problem, describe(format, c) + " has no value");
      continue;
    }
    // A value of the wrong kind is used up all the same, so that the
    // conversions after it still meet the values meant for them.
    const FormatValue& value = values[next_value++];
    const bool wants_text = c.conversion == 's';
    if (wants_text != (value.kind == FormatValue::Kind::kText)) {
      out.append(own_text);
      add_problem(problem, describe(format, c) + (wants_text ? " got an integer, not a text"
                                                             : " got a text, not an integer"));
      continue;
    }
    if (wants_text) {
      format_text_value(out, value.text, c);
    } else {
      format_integer_value(out, value.integer, c);
    }
  }
  if (next_value < values.size()) {
    const std::size_t left = values.size() - next_value;
    add_problem(problem,
                fmt::format("{} value{} left without a conversion", left, left == 1 ? "" : "s"));
  }
}

std::string format_values(std::string_view format, std::span<const FormatValue> values,
                          std::string* problem) {
  std::string out;
  append_formatted(out, format, values, problem);
  return out;
}

Status check_format(std::string_view format) {
  for (std::size_t at = format.find('%'); at != std::string_view::npos; at = format.find('%', at)) {
    const Conversion c = parse_conversion(format, at);
    if (!c.error.empty()) return Status::error(describe(format, c) + ": " + c.error);
    at = c.end;
  }
  return Status::success();
}

}  // namespace host
