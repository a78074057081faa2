// The text between a web session and the page, both ways: what the page
// types (UTF-8, message by message) as the host's keys, and the host's text
// (CP437, `\n` line ends) as the page's terminal shows it.
#pragma once

#include <string>
#include <string_view>

#include "net/web/cp437.h"
#include "term/line_ends.h"

namespace net::web {

// The text without its escape sequences (ESC [ ... final letter, or ESC
// and one character) and other control bytes, line breaks among them;
// still CP437.
std::string plain_text(std::string_view text);

class PageText {
 public:
  // Appends the keys one message from the page types to `keys`: its
  // characters in CP437 (one that CP437 does not have is dropped), Enter as
  // one CR. A character or an Enter split between messages arrives whole.
  void typed(std::string_view message, std::string& keys);

  // Appends the host's text for the page to `utf8`, `\n` as CR LF.
  void shown(std::string_view text, std::string& utf8);

  // The last line of the host's text that shows something, as the reason
  // of a WebSocket close: without its escape sequences, control bytes and
  // spaces at either end, in UTF-8, cut at a character to the 123 bytes a
  // close frame holds. Empty when no line shows anything.
  std::string last_words(std::string_view text);

 private:
  Cp437 cp437_;
  term::EnterKeys enter_;
  std::string typed_;  // a message in CP437, before Enter is folded
  std::string lines_;  // the host's text with CR LF line ends
};

}  // namespace net::web
