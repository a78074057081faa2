/*
 * Converts text between the host's CP437 and the page's UTF-8, and picks the words for a close.
 * One converter serves both directions, while typed keys also pass through the Enter folding. The
 * member buffers are cleared and refilled at each call.
 */
#include "net/web/page_text.h"

#include "text/ascii.h"

namespace net::web {
namespace {

constexpr char kEscape = '\x1b';
// What a close frame's reason may hold: the frame's 125 bytes of payload
// less the 2 of its code.
constexpr std::size_t kReasonBytes = 123;

}  // namespace

std::string plain_text(std::string_view line) {
  std::string plain;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c == kEscape) {
      if (i + 1 < line.size() && line[i + 1] == '[') {
        // For ESC [31m, i goes to the '3' and stops on the 'm', which the for loop then steps
        // over. An unfinished sequence swallows the rest.
        i += 2;
        while (i < line.size() && !(line[i] >= '@' && line[i] <= '~')) ++i;
      } else {
        ++i;
      }
      continue;
    }
    if (c >= 32 && c != 127) plain.push_back(static_cast<char>(c));
  }
  return plain;
}

void PageText::typed(std::string_view message, std::string& keys) {
  typed_.clear();
  cp437_.from_utf8(message, typed_);
  enter_.fold(typed_, keys);
}

void PageText::shown(std::string_view text, std::string& utf8) {
  lines_.clear();
  term::append_crlf(text, lines_);
  cp437_.to_utf8(lines_, utf8);
}

std::string PageText::last_words(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t newline = text.rfind('\n', end - 1);
    const std::size_t start = newline == std::string_view::npos ? 0 : newline + 1;
    const std::string plain = plain_text(text.substr(start, end - start));
    const std::string_view words = obrix::trim(plain);
    if (!words.empty()) {
      std::string utf8 = cp437_.to_utf8(words);
      if (utf8.size() > kReasonBytes) {
        // A continuation byte at the cut means its character began earlier: one filling bytes 122
        // to 124 moves the cut to 122.
        std::size_t cut = kReasonBytes;
        while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
        utf8.resize(cut);
      }
      return utf8;
    }
    if (newline == std::string_view::npos) break;
    end = newline;
  }
  return {};
}

}  // namespace net::web
