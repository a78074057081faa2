// The operator console: lines to standard output, and the recent lines kept.
#include "host/util/console.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

namespace host {
namespace {

// The length of the valid UTF-8 sequence at the start of text, 0 when there
// is none (a stray continuation byte, an overlong form, a surrogate, past
// U+10FFFF, or cut short).
std::size_t utf8_length(std::string_view text, char32_t& code) {
  // Reads the first byte unchecked, so text must not be empty; cleaned() calls this only while pos
  // is inside its text. A caller must look at the returned length before code, which may hold a
  // partial value when the result is 0.
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  char32_t least = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, code = lead & 0x1fu, least = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, code = lead & 0x0fu, least = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, code = lead & 0x07u, least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xc0u) != 0x80u) return 0;
    code = (code << 6) | (next & 0x3fu);
  }
  // The least value catches overlong forms the lead byte lets through: E0 80 AF decodes to 0x2F,
  // below 0x800, and is refused.
  if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  return length;
}

std::string cleaned(std::string_view text, bool keep_line_feeds) {
  std::string out;
  out.reserve(text.size());
  auto escape = [&out](unsigned char byte) {
    // Room for exactly four characters and the terminating null, as in \x1B.
    char shown[5];
    std::snprintf(shown, sizeof shown, "\\x%02X", byte);
    out += shown;
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      if ((byte < 32 && !(keep_line_feeds && byte == '\n')) || byte == 127) {
        escape(byte);
      } else {
        out.push_back(static_cast<char>(byte));
      }
      ++pos;
      continue;
    }
    char32_t code = 0;
    const std::size_t length = utf8_length(text.substr(pos), code);
    // The length is tested first. A bad byte is escaped alone and decoding resumes at the next
    // one, so valid text after it survives; C2 9B decodes to 0x9B and comes out as \xC2\x9B.
    if (length == 0 || code <= 0x9f) {
      // Not UTF-8, or a C1 control: every byte of it escaped.
      const std::size_t end = length == 0 ? pos + 1 : pos + length;
      for (; pos < end; ++pos) escape(static_cast<unsigned char>(text[pos]));
      continue;
    }
    out.append(text.substr(pos, length));
    pos += length;
  }
  return out;
}

}  // namespace

std::string printable(std::string_view text) {
  return cleaned(text, false);
}

std::string printable_lines(std::string_view text) {
  return cleaned(text, true);
}

void Console::line(std::string_view text) {
  // Trimming waits for 2000 lines and then drops the oldest 1000 at once, so the cost of shifting
  // the vector is not paid on each call.
  if (print_ && lines_.size() >= 2 * kRecentLines) {
    lines_.erase(lines_.begin(), lines_.end() - static_cast<std::ptrdiff_t>(kRecentLines));
  }
  // The kept line is the raw text; only the printed copy goes through printable().
  lines_.emplace_back(text);
  if (!print_) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
  const std::string shown = printable(text);
  std::printf("[%s] %s\n", stamp, shown.c_str());
  std::fflush(stdout);
}

void Console::report_once(std::string_view text) {
  // The set outlives the short problems list, so a text already pushed out of that list still is
  // not reported again.
  if (!reported_.emplace(text).second) return;
  if (problems_.size() == kRecentProblems) problems_.erase(problems_.begin());
  problems_.emplace_back(text);
  line(text);
}

}  // namespace host
