#include "text/strings.h"

#include <cstring>

#include "text/ascii.h"

namespace obrix {
namespace {

// The work buffers of replace_text: a text of at most 499 characters and a
// needle of at most 199.
constexpr std::size_t kTextBuffer = 500;
constexpr std::size_t kNeedleBuffer = 200;

// Each pass replaces one occurrence; a text of 499 characters never needs
// more passes than this, so a needle and replacement that keep producing new
// occurrences cannot keep the call going.
constexpr long kMaxPasses = long{kTextBuffer} * long{kTextBuffer};

void fold_copy(char* destination, const char* source, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) destination[i] = ascii_lower(source[i]);
  destination[length] = '\0';
}

// Position of the first occurrence of the folded needle in the folded text,
// from `from` on, or -1.
long find_folded(const char* folded_text, std::size_t from, const char* folded_needle) {
  const char* hit = std::strstr(folded_text + from, folded_needle);
  return hit ? static_cast<long>(hit - folded_text) : -1;
}

// Length of text, looking at no more than max characters.
std::size_t bounded_length(const char* text, std::size_t max) {
  std::size_t n = 0;
  while (n < max && text[n] != '\0') ++n;
  return n;
}

// An occurrence that starts below 'a' (upper case, digits, punctuation, line
// feeds) capitalises the replacement for the rest of the call.
void capitalise_if_needed(char text_char, char* replacement) {
  if (static_cast<unsigned char>(text_char) < 'a') replacement[0] = ascii_upper(replacement[0]);
}

// When the replacement itself holds the needle, repeating passes from the
// start would never end: one forward scan replaces each occurrence of the
// original text once. A result that would not fit leaves text and
// replacement as they were.
void replace_forward(const char* folded_needle, std::size_t needle_length, char* replacement,
                     char* text, std::size_t limit) {
  char folded_text[kTextBuffer];
  char result[kTextBuffer];
  char capitalised[kTextBuffer];
  const std::size_t text_length = std::strlen(text);
  const std::size_t replacement_length = std::strlen(replacement);
  if (replacement_length >= kTextBuffer) return;  // could not appear even once
  std::memcpy(capitalised, replacement, replacement_length + 1);
  fold_copy(folded_text, text, text_length);

  std::size_t in = 0;
  std::size_t out = 0;
  for (long at = find_folded(folded_text, 0, folded_needle); at >= 0;
       at = find_folded(folded_text, in, folded_needle)) {
    const auto start = static_cast<std::size_t>(at);
    const std::size_t kept = start - in;
    if (out + kept + replacement_length > limit) return;
    std::memcpy(result + out, text + in, kept);
    out += kept;
    capitalise_if_needed(text[start], capitalised);
    std::memcpy(result + out, capitalised, replacement_length);
    out += replacement_length;
    in = start + needle_length;
  }
  const std::size_t rest = text_length - in;
  if (out + rest > limit) return;
  std::memcpy(result + out, text + in, rest);
  out += rest;
  result[out] = '\0';
  std::memcpy(text, result, out + 1);
  std::memcpy(replacement, capitalised, replacement_length + 1);
}

// Pass after pass from the start of the text, one occurrence each. A pass
// whose result would not fit is not made: the text keeps the last result
// that did.
void replace_passes(const char* folded_needle, std::size_t needle_length, char* replacement,
                    char* text, std::size_t limit) {
  char folded_text[kTextBuffer];
  char result[kTextBuffer];
  for (long pass = 0; pass < kMaxPasses; ++pass) {
    const std::size_t text_length = std::strlen(text);
    fold_copy(folded_text, text, text_length);
    const long at = find_folded(folded_text, 0, folded_needle);
    if (at < 0) return;
    const auto start = static_cast<std::size_t>(at);
    const std::size_t replacement_length = std::strlen(replacement);
    const std::size_t rest = text_length - start - needle_length;
    if (start + replacement_length + rest > limit) return;
    capitalise_if_needed(text[start], replacement);
    std::memcpy(result, text, start);
    std::memcpy(result + start, replacement, replacement_length);
    std::memcpy(result + start + replacement_length, text + start + needle_length, rest);
    result[start + replacement_length + rest] = '\0';
    std::memcpy(text, result, start + replacement_length + rest + 1);
  }
}

}  // namespace

void append_char(char* text, char c) {
  const std::size_t end = std::strlen(text);
  text[end] = c;
  text[end + 1] = '\0';
}

char* copy_cut(char* destination, unsigned n, const char* source) {
  const unsigned count = n & 0xFFu;
  unsigned i = 0;
  for (; i < count && source[i] != '\0'; ++i) destination[i] = source[i];
  destination[i] = '\0';
  return destination;
}

void replace_text(const char* needle, char* replacement, char* text, std::size_t text_size) {
  if (text_size == 0) return;
  const std::size_t needle_length = std::strlen(needle);
  if (needle_length == 0 || needle_length >= kNeedleBuffer) return;
  // The text, like every result, fits the caller's buffer and the work
  // buffers; one that already does not is left alone.
  const std::size_t limit = (text_size - 1 < kTextBuffer - 1) ? text_size - 1 : kTextBuffer - 1;
  if (bounded_length(text, limit + 1) > limit) return;

  char folded_needle[kNeedleBuffer];
  fold_copy(folded_needle, needle, needle_length);
  const std::size_t replacement_length = bounded_length(replacement, kTextBuffer);
  char folded_replacement[kTextBuffer];
  if (replacement_length < kTextBuffer) {
    fold_copy(folded_replacement, replacement, replacement_length);
    if (std::strstr(folded_replacement, folded_needle) != nullptr) {
      replace_forward(folded_needle, needle_length, replacement, text, limit);
      return;
    }
  }
  replace_passes(folded_needle, needle_length, replacement, text, limit);
}

}  // namespace obrix
