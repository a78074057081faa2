#include "net/web/cp437.h"

#include <cerrno>
#include <stdexcept>

namespace net::web {
namespace {

// How many bytes the UTF-8 sequence that starts with `lead` has; 1 for a
// byte that cannot start one (it is then skipped on its own).
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  if (lead >= 0xe0) return lead <= 0xef ? 3 : 1;
  if (lead >= 0xc2) return 2;
  return 1;
}

// The bytes of the one character at the front of `bytes` that cannot be
// converted: its lead and the continuation bytes that follow it, so that a
// broken sequence never takes the next character with it.
std::size_t bad_character(const char* bytes, std::size_t size) {
  const std::size_t length = sequence_length(static_cast<unsigned char>(bytes[0]));
  std::size_t skip = 1;
  while (skip < length && skip < size && (static_cast<unsigned char>(bytes[skip]) & 0xc0) == 0x80) ++skip;
  return skip;
}

bool is_ascii(std::string_view text) {
  unsigned char any = 0;
  for (const char c : text) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

}  // namespace

struct Cp437::Converters {
  Converters() : to_utf8(iconv_open("UTF-8", "CP437")), from_utf8(iconv_open("CP437", "UTF-8")) {}
  ~Converters() {
    if (to_utf8 != kNoConverter) iconv_close(to_utf8);
    if (from_utf8 != kNoConverter) iconv_close(from_utf8);
  }
  Converters(const Converters&) = delete;
  Converters& operator=(const Converters&) = delete;

  static Converters& mine() {
    thread_local Converters converters;
    if (converters.to_utf8 == kNoConverter || converters.from_utf8 == kNoConverter) {
      throw std::runtime_error("the C library cannot convert CP437 to UTF-8");
    }
    return converters;
  }

  iconv_t to_utf8;
  iconv_t from_utf8;
};

Cp437::Cp437() : converters_(Converters::mine()) {}

void Cp437::to_utf8(std::string_view cp437, std::string& utf8) {
  // Most of the host's text is ASCII, the same in both: no conversion.
  if (is_ascii(cp437)) {
    utf8.append(cp437);
    return;
  }
  // At most three bytes of UTF-8 for each CP437 byte.
  const std::size_t start = utf8.size();
  utf8.resize(start + cp437.size() * 3);
  char* in = const_cast<char*>(cp437.data());  // iconv's signature; it only reads
  std::size_t in_left = cp437.size();
  char* to = utf8.data() + start;
  std::size_t to_left = cp437.size() * 3;
  iconv(converters_.to_utf8, &in, &in_left, &to, &to_left);
  // Every byte converts; should one not, it is passed on as a question
  // mark rather than losing the rest.
  while (in_left > 0) {
    *to++ = '?';
    --to_left;
    ++in;
    --in_left;
    iconv(converters_.to_utf8, &in, &in_left, &to, &to_left);
  }
  utf8.resize(utf8.size() - to_left);
}

void Cp437::from_utf8(std::string_view utf8, std::string& keys) {
  if (partial_.empty() && is_ascii(utf8)) {
    keys.append(utf8);
    return;
  }
  std::string joined;
  if (!partial_.empty()) {
    joined = partial_ + std::string(utf8);
    partial_.clear();
    utf8 = joined;
  }
  const std::size_t start = keys.size();
  keys.resize(start + utf8.size());  // never more keys than bytes
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* to = keys.data() + start;
  std::size_t to_left = utf8.size();
  while (in_left > 0) {
    if (iconv(converters_.from_utf8, &in, &in_left, &to, &to_left) != static_cast<std::size_t>(-1))
      break;
    if (errno == EINVAL && in_left < 4) {
      // A character cut off at the end: kept for the next message.
      partial_.assign(in, in_left);
      break;
    }
    // Not CP437, or not UTF-8: this character goes, the rest goes on.
    const std::size_t skip = bad_character(in, in_left);
    in += skip;
    in_left -= skip;
  }
  keys.resize(keys.size() - to_left);
}

}  // namespace net::web
