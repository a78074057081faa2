// Type-safe printf-style formatting: each conversion takes the next value
// only when the value is of its kind (%s a text; %d %i %u %x %X %c an
// integer), with flags, width and precision. A conversion without a fitting
// value, or a value left over, never touches memory it should not: the
// conversion is shown as its own text and the problem described in
// `problem` (the caller reports it once).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/api.h"
#include "host/util/status.h"

namespace host {

// Appends the formatted text to `out` (the output buffer itself: no text is
// built anywhere else). `problem` is emptied first; it stays empty when
// every value met its conversion.
void append_formatted(std::string& out, std::string_view format, std::span<const FormatValue> values,
                      std::string* problem = nullptr);
// The same into a new string.
std::string format_values(std::string_view format, std::span<const FormatValue> values,
                          std::string* problem = nullptr);

// Checks a format text when a catalogue is loaded: std::nullopt when every
// conversion is one the formatter knows, else the reason (%n, %p, %f, ...).
Status check_format(std::string_view format);

}  // namespace host
