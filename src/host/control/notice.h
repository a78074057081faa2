// The operator's words as users read them: "Message from the operator:
// TEXT", made printable and wrapped at word ends to lines of at most 79
// columns.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host::control {

inline constexpr std::size_t kNoticeColumns = 79;
// The longest text a broadcast or a kick's reason may have.
inline constexpr std::size_t kNoticeMax = 1000;

// The text with every byte that is not printable ASCII (a control
// character, an escape sequence's start, a byte of UTF-8) as '?', and runs
// of white space as one space, trimmed.
std::string plain_text(std::string_view text);

// `text` wrapped at spaces into lines of at most `columns` characters (a
// word longer than that is cut), each ending in '\n'.
std::string wrap(std::string_view text, std::size_t columns = kNoticeColumns);

// "Message from the operator: TEXT", plain and wrapped.
std::string operator_message(std::string_view text);

}  // namespace host::control
