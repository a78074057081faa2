/*
 * Writes JSON by appending to one string, and reads one flat object in a single pass. On the
 * writing side members and elements pass through separate(), whose flag first_ decides on the
 * comma, and names and texts through json_string(). On the reading side parse_flat() runs a Reader
 * whose position only moves forward; the first fault ends the parse with an error text, and no
 * partial object comes out. text_of() then looks up a string in the result.
 */
#include "host/control/json.h"

#include <fmt/format.h>

namespace host::control {

std::string json_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20 || byte >= 0x7f) {
          out += fmt::format("\\u{:04x}", byte);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

// One flag serves all nesting levels: opening a container sets it, and closing one clears it,
// because the container just closed is itself a member of the one around it. So a field, an array
// and another field give {"a":true,"b":["x"],"c":false}.
void JsonWriter::separate() {
  if (!first_) out_.push_back(',');
  first_ = false;
}

void JsonWriter::key(std::string_view key) {
  separate();
  // An empty name writes the comma but no key, which is how begin_array() opens an array that has
  // no name.
  if (!key.empty()) {
    out_ += json_string(key);
    out_.push_back(':');
  }
}

JsonWriter& JsonWriter::begin_object() {
  separate();
  out_.push_back('{');
  first_ = true;
  return *this;
}

JsonWriter& JsonWriter::object_in(std::string_view name) {
  // key() has already placed the comma, so separate() must not be called again here.
  key(name);
  out_.push_back('{');
  first_ = true;
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  out_.push_back('}');
  first_ = false;
  return *this;
}

JsonWriter& JsonWriter::begin_array(std::string_view name) {
  key(name);
  out_.push_back('[');
  first_ = true;
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  out_.push_back(']');
  first_ = false;
  return *this;
}

JsonWriter& JsonWriter::field(std::string_view name, std::string_view value) {
  key(name);
  out_ += json_string(value);
  return *this;
}

JsonWriter& JsonWriter::field(std::string_view name, int64_t value) {
  key(name);
  out_ += std::to_string(value);
  return *this;
}

// A string literal converts to bool more readily than to string_view, so without the header's
// const char* overload it would land here and be written as true.
JsonWriter& JsonWriter::field(std::string_view name, bool value) {
  key(name);
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
  separate();
  out_ += json_string(text);
  return *this;
}

namespace {

// Recursive descent over a view of the text, good for one parse. The helpers return false on a
// mismatch; string() also leaves the reason in error_ once it is past the opening quote.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::variant<FlatObject, std::string> object() {
    FlatObject members;
    skip_space();
    if (!take('{')) return fail("a request is one JSON object");
    skip_space();
    if (take('}')) return finish(std::move(members));
    for (;;) {
      skip_space();
      std::string name;
      // An empty error_ means there was no opening quote at all. This also refuses a trailing
      // comma, as in {"a":true,}, since a name must follow each comma.
      if (!string(name)) return fail(error_.empty() ? "a member's name must be a string" : error_);
      skip_space();
      if (!take(':')) return fail("a ':' must follow a member's name");
      skip_space();
      FlatValue value;
      if (peek() == '"') {
        std::string text;
        if (!string(text)) return fail(error_);
        value = std::move(text);
      } else if (word("true")) {
        value = true;
      } else if (word("false")) {
        value = false;
      } else {
        return fail("a member's value must be a string, true or false");
      }
      // Tested before the insertion, so a seventeenth member is refused even if its name is a
      // repeat.
      if (members.size() == kMaxFlatMembers) return fail("too many members");
      // emplace() leaves an existing entry alone and reports false, which reveals the repeated
      // name.
      if (!members.emplace(std::move(name), std::move(value)).second)
        return fail("a member named twice");
      skip_space();
      if (take('}')) return finish(std::move(members));
      if (!take(',')) return fail("a ',' or '}' must follow a member");
    }
  }

 private:
  std::variant<FlatObject, std::string> finish(FlatObject members) {
    skip_space();
    if (pos_ != text_.size()) return fail("text after the object");
    return members;
  }
  static std::variant<FlatObject, std::string> fail(std::string why) { return why; }

  // The end is -1, outside the range of a byte, so neither a NUL nor 0xff in the text is mistaken
  // for it.
  int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }
  bool take(char ch) {
    if (peek() != static_cast<unsigned char>(ch)) return false;
    ++pos_;
    return true;
  }
  bool word(std::string_view w) {
    if (text_.substr(pos_, w.size()) != w) return false;
    pos_ += w.size();
    return true;
  }
  void skip_space() {
    while (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r') ++pos_;
  }
  bool error(std::string why) {
    error_ = std::move(why);
    return false;
  }
  // Reads four hex digits, high digit first: "00e9" gives 0xe9. The value counts only when the
  // result is true.
  bool hex4(unsigned& value) {
    if (text_.size() - pos_ < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const char ch = text_[pos_++];
      value <<= 4;
      if (ch >= '0' && ch <= '9')
        value |= static_cast<unsigned>(ch - '0');
      else if (ch >= 'a' && ch <= 'f')
        value |= static_cast<unsigned>(ch - 'a' + 10);
      else if (ch >= 'A' && ch <= 'F')
        value |= static_cast<unsigned>(ch - 'A' + 10);
      else
        return false;
    }
    return true;
  }
  // Appends a code point as one to four bytes; 0x20ac becomes e2 82 ac. The caller has already
  // joined or refused surrogates.
  static void utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else {
      out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }
  }
  // One UTF-8 character of raw text, checked and copied.
  bool raw_utf8(std::string& out) {
    const auto lead = static_cast<unsigned char>(text_[pos_]);
    std::size_t extra = 0;
    unsigned cp = 0;
    // The lead byte fixes the length. 0x80 to 0xbf only continue a character, 0xc0 and 0xc1 could
    // only start overlong forms, and leads above 0xf4 lie past the last code point.
    if (lead >= 0xc2 && lead <= 0xdf) {
      extra = 1;
      cp = lead & 0x1fu;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      extra = 2;
      cp = lead & 0x0fu;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      extra = 3;
      cp = lead & 0x07u;
    } else
      return error("a string is not valid UTF-8");
    // The remaining size includes the lead byte, so it must exceed the number of bytes that
    // follow.
    if (text_.size() - pos_ <= extra) return error("a string is not valid UTF-8");
    for (std::size_t i = 1; i <= extra; ++i) {
      const auto next = static_cast<unsigned char>(text_[pos_ + i]);
      if ((next & 0xc0) != 0x80) return error("a string is not valid UTF-8");
      cp = (cp << 6) | (next & 0x3fu);
    }
    // Overlong forms, surrogates and what lies past U+10FFFF.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10ffff)) ||
        (cp >= 0xd800 && cp <= 0xdfff))
      return error("a string is not valid UTF-8");
    // The bytes are copied as they stood; the decoded number served only for the checks.
    out.append(text_.substr(pos_, extra + 1));
    pos_ += extra + 1;
    return true;
  }
  bool string(std::string& out) {
    if (!take('"')) return false;
    for (;;) {
      const int ch = peek();
      if (ch < 0) return error("a string is not closed");
      if (ch == '"') {
        ++pos_;
        return true;
      }
      if (ch < 0x20) return error("a control character inside a string");
      if (ch >= 0x80) {
        if (!raw_utf8(out)) return false;
        continue;
      }
      ++pos_;
      if (ch != '\\') {
        out.push_back(static_cast<char>(ch));
        continue;
      }
      // At the end of the text this is -1 and pos_ steps one past the end. The default case then
      // fails, and the parse stops before pos_ is used again.
      const int escaped = peek();
      ++pos_;
      switch (escaped) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          unsigned cp = 0;
          if (!hex4(cp)) return error("a \\u escape needs four hex digits");
          if (cp >= 0xdc00 && cp <= 0xdfff) return error("a lone surrogate in a \\u escape");
          if (cp >= 0xd800 && cp <= 0xdbff) {
            unsigned low = 0;
            if (!word("\\u") || !hex4(low) || low < 0xdc00 || low > 0xdfff)
              return error("a lone surrogate in a \\u escape");
            // Each half carries ten bits: d83d and de00 give 0x10000 + 0xf400 + 0x200 = 0x1f600.
            cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
          }
          utf8(out, cp);
          break;
        }
        default:
          return error("an unknown escape in a string");
      }
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string error_;
};

}  // namespace

std::variant<FlatObject, std::string> parse_flat(std::string_view text) {
  return Reader(text).object();
}

// The view points into the object and must not outlive it. A missing member, a true/false and an
// empty string all read the same.
std::string_view text_of(const FlatObject& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end()) return {};
  if (const auto* text = std::get_if<std::string>(&it->second)) return *text;
  return {};
}

}  // namespace host::control
