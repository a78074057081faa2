// The JSON the control socket speaks, through nlohmann-json: a strict reader
// for the one shape a request (and a plain answer) has, a flat object whose
// values are strings or true/false, and the writers of requests and answers.
// Nothing here throws: a bad request is an error text, and text that is not
// UTF-8 is written with U+FFFD in its place.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "host/util/result.h"

namespace host::control {

// Members in the order they were added, so that an answer begins with "ok".
using Json = nlohmann::ordered_json;

// A flat object's members by name.
using FlatValue = std::variant<std::string, bool>;
using FlatObject = std::map<std::string, FlatValue, std::less<>>;

inline constexpr std::size_t kMaxFlatMembers = 16;

// Reads `text` as one flat object: members whose values are strings
// (escapes and \u surrogate pairs decoded to UTF-8; raw bytes must be valid
// UTF-8) or true/false, no member twice, at most kMaxFlatMembers, nothing
// but white space around it. Anything else is an error that says what and
// where.
Result<FlatObject> parse_flat(std::string_view text);

// A member's string, or "" when it is missing or not a string.
std::string_view text_of(const FlatObject& object, std::string_view key);

// The value as one line of JSON, ASCII only (\u escapes past it), exactly as
// given: what parse_flat reads back to the same members.
std::string write_json(const Json& value);

// An answer of the host: every string made printable (host::printable_lines)
// before it is written, so that no control character a caller sent (a C1
// one among them) reaches the operator's terminal or a script. Keys are the
// host's own names and are written as they are.
std::string write_answer(Json value);

}  // namespace host::control
