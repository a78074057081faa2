// Small helpers for zero-terminated 8-bit texts, shared by the module, the
// host's catalogue loader and the game.
#pragma once

#include <cstddef>

namespace obrix {

// Appends c (not zero) to text. REQUIRES: text has room for one more
// character and its terminator.
void append_char(char* text, char c);

// Copies at most n (low 8 bits only) characters of source into destination
// and terminates it. REQUIRES: destination has room for n + 1 bytes.
// Returns destination.
char* copy_cut(char* destination, unsigned n, const char* source);

// Replaces every occurrence of needle in text by replacement, letters
// compared without regard to case, pass after pass from the start of the
// text. When an occurrence starts at a character whose code is below 'a',
// the replacement's first character is upper-cased for good (the caller's
// replacement changes). text_size is the size of text's buffer; the text
// never grows beyond it, nor beyond 499 characters, and the call always
// ends, whatever needle and replacement hold.
void replace_text(const char* needle, char* replacement, char* text, std::size_t text_size);

}  // namespace obrix
