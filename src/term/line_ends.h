// Line ends between a terminal and the runtime, the same for every front
// end: whatever a client sends for Enter reaches the runtime as one carriage
// return, and the host's `\n` goes out as CR LF.
#pragma once

#include <string>
#include <string_view>

namespace term {

class EnterKeys {
 public:
  // Appends the keys in `bytes` to `keys`: CR LF, CR NUL and a bare LF each
  // become one CR, also when a CR and what follows it arrive in different
  // calls; a NUL anywhere else is padding, not a key.
  void fold(std::string_view bytes, std::string& keys);

 private:
  bool after_cr_ = false;  // the last byte was a CR: LF or NUL next is part of it
};

// Appends the host's text with every `\n` as CR LF.
void append_crlf(std::string_view text, std::string& out);

}  // namespace term
