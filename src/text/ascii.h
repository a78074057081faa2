// ASCII letters without regard to case, and blanks trimmed: the one home of
// the rule that file names, user-ids, description names and headers use.
// Only A-Z and a-z fold; every other byte (digits, punctuation, CP437's upper
// half) is itself.
#pragma once

#include <string>
#include <string_view>

namespace obrix {

constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// True when a and b are the same but for the case of their letters.
bool same_folded(std::string_view a, std::string_view b);

// text with every letter lower case (folded) or upper case.
std::string folded(std::string_view text);
std::string upper_cased(std::string_view text);

// text without the characters of `blanks` at either end.
std::string_view trim(std::string_view text, std::string_view blanks = " ");

}  // namespace obrix
