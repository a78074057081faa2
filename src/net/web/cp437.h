// The host's bytes are CP437 (box drawing, accented letters, the high half
// of names and catalogues); a browser's terminal speaks UTF-8. Both ways go
// through the C library's iconv. The control bytes (ESC, CR, LF, BS, ...)
// are the same in both, so colours and cursor movement pass unchanged.
//
// Neither encoding has a state between characters, so the two converters
// (about 11 KiB each) are opened once per thread and shared by every
// session on it; what one session holds between its messages (a character
// cut off at the end of one) is its own. A Cp437 is used on the thread
// that made it.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

namespace net::web {

class Cp437 {
 public:
  // Throws std::runtime_error when the C library has no CP437 converter.
  Cp437();
  ~Cp437() = default;
  Cp437(const Cp437&) = delete;
  Cp437& operator=(const Cp437&) = delete;

  // The host's text for the browser, appended to `utf8`. Every CP437 byte
  // has a character, so nothing is lost.
  void to_utf8(std::string_view cp437, std::string& utf8);
  std::string to_utf8(std::string_view cp437) {
    std::string utf8;
    to_utf8(cp437, utf8);
    return utf8;
  }

  // What the page sent, as the host's keys, appended to `keys`. A character
  // that CP437 does not have is dropped, and so is a byte that is not UTF-8;
  // a character cut off at the end of one message is completed by the next.
  void from_utf8(std::string_view utf8, std::string& keys);

 private:
  struct Converters;
  Converters& converters_;  // this thread's
  std::string partial_;  // the start of a character the next message ends
};

}  // namespace net::web
