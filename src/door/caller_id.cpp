#include "door/caller_id.h"

#include <fmt/format.h>
#include <sodium.h>

#include <cstdint>

#include "text/ascii.h"

namespace door {
namespace {

// 32-bit FNV-1a of the folded text: the same for names that differ only in
// the case of their letters. Six hex digits of it are kept.
std::string mark(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  for (const char c : obrix::folded(text)) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return fmt::format("{:06x}", hash & 0xffffffu);
}

// A cut name: its first characters, "~" and the digest's digits.
constexpr std::size_t kDigestDigits = 14;
constexpr std::size_t kCutKeeps = kCallerPart - 1 - kDigestDigits;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_version(std::string_view word) {
  if (!word.empty() && is_digit(word[0])) return true;
  return word.size() >= 2 && (word[0] == 'v' || word[0] == 'V') && is_digit(word[1]);
}

}  // namespace

std::string board_name(std::string_view line) {
  const std::string_view whole = obrix::trim(line, " \t");
  std::string_view rest = whole;
  std::size_t end = 0;  // where the name's last word ends in `whole`
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const std::size_t length = std::min(rest.find_first_of(" \t"), rest.size());
    if (is_version(rest.substr(0, length))) break;
    end = static_cast<std::size_t>(rest.data() - whole.data()) + length;
    rest.remove_prefix(length);
  }
  return std::string(end == 0 ? whole : whole.substr(0, end));
}

std::string caller_userid(std::string_view board, std::string_view caller) {
  std::string name(caller);
  if (name.size() > kCallerPart || name.find('~') != std::string::npos) {
    const std::string whole = obrix::folded(caller);
    unsigned char digest[crypto_generichash_BYTES_MIN];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(whole.data()),
                       whole.size(), nullptr, 0);
    name = name.substr(0, kCutKeeps) + "~";
    for (std::size_t i = 0; i < kDigestDigits / 2; ++i) name += fmt::format("{:02x}", digest[i]);
  }
  return name + "@" + mark(board);
}

}  // namespace door
