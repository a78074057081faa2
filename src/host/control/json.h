// The little JSON the control socket speaks: a writer that escapes what it
// is given, and a strict reader for the one shape a request (and a plain
// answer) has: a flat object whose values are strings or true/false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace host::control {

// The text as a JSON string, quotes included. Bytes that are not ASCII are
// written as \u00XX (read as Latin-1, as the host's CP437 texts are not
// UTF-8), so the answer is always valid JSON.
std::string json_string(std::string_view text);

// Builds one JSON object (or array) from the front.
class JsonWriter {
 public:
  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array(std::string_view key = {});  // key: inside an object
  JsonWriter& end_array();
  JsonWriter& object_in(std::string_view key);  // a member that is an object
  JsonWriter& field(std::string_view key, std::string_view value);
  JsonWriter& field(std::string_view key, const char* value) {
    return field(key, std::string_view(value));
  }
  JsonWriter& field(std::string_view key, int64_t value);
  JsonWriter& field(std::string_view key, bool value);
  JsonWriter& value(std::string_view text);  // an array's string element
  const std::string& str() const { return out_; }

 private:
  void separate();
  void key(std::string_view key);
  std::string out_;
  bool first_ = true;
};

// A flat object's members by name.
using FlatValue = std::variant<std::string, bool>;
using FlatObject = std::map<std::string, FlatValue, std::less<>>;

inline constexpr std::size_t kMaxFlatMembers = 16;

// Reads `text` as one flat object: members whose values are strings
// (escapes and \u surrogate pairs decoded to UTF-8; raw bytes must be valid
// UTF-8) or true/false, no member twice, at most kMaxFlatMembers, nothing
// but white space around it. Anything else is an error text.
std::variant<FlatObject, std::string> parse_flat(std::string_view text);

// A member's string, or "" when it is missing or not a string.
std::string_view text_of(const FlatObject& object, std::string_view key);

}  // namespace host::control
