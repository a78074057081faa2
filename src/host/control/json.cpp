#include "host/control/json.h"

#include <exception>
#include <set>
#include <utility>

#include "host/util/console.h"

namespace host::control {
namespace {

using Sax = nlohmann::json;

// Takes the reader's events and keeps only the one flat shape; the first
// thing out of shape stops the reading with its reason.
class FlatReader {
 public:
  bool null() { return refuse("a member's value must be a string or true/false, not null"); }
  bool boolean(bool value) { return member(value); }
  bool number_integer(Sax::number_integer_t /*value*/) { return number(); }
  bool number_unsigned(Sax::number_unsigned_t /*value*/) { return number(); }
  bool number_float(Sax::number_float_t /*value*/, const Sax::string_t& /*text*/) {
    return number();
  }
  bool string(Sax::string_t& value) { return member(std::move(value)); }
  bool binary(Sax::binary_t& /*value*/) { return refuse("binary data in a request"); }
  bool start_object(std::size_t /*elements*/) {
    if (depth_++ > 0)
      return refuse("a member's value must be a string or true/false, not an object");
    return true;
  }
  bool end_object() {
    --depth_;
    return true;
  }
  bool start_array(std::size_t /*elements*/) {
    return refuse(depth_ == 0 ? "a request is one JSON object, not an array"
                              : "a member's value must be a string or true/false, not an array");
  }
  bool end_array() { return true; }
  bool key(Sax::string_t& name) {
    if (object_.count(name) > 0) return refuse("the member \"" + printable(name) + "\" twice");
    if (object_.size() == kMaxFlatMembers)
      return refuse("more than " + std::to_string(kMaxFlatMembers) + " members");
    key_ = std::move(name);
    return true;
  }
  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& e) {
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ..."
    std::string_view what = e.what();
    if (const auto end = what.find("] "); what.starts_with("[json.") && end != what.npos)
      what.remove_prefix(end + 2);
    return refuse(std::string(what));
  }

  const std::string& error() const { return error_; }
  FlatObject take() { return std::move(object_); }

 private:
  bool number() { return refuse("a member's value must be a string or true/false, not a number"); }
  bool member(FlatValue value) {
    if (depth_ != 1) return refuse("a request is one JSON object");
    object_.emplace(std::move(key_), std::move(value));
    return true;
  }
  bool refuse(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    return false;
  }

  int depth_ = 0;
  std::string key_;
  FlatObject object_;
  std::string error_;
};

// Every string in value made printable, members and elements alike.
void clean(Json& value) {
  if (value.is_string()) {
    value = printable_lines(value.get_ref<const std::string&>());
  } else if (value.is_structured()) {
    for (Json& inner : value) clean(inner);
  }
}

}  // namespace

Result<FlatObject> parse_flat(std::string_view text) {
  FlatReader reader;
  bool read = false;
  try {
    read = Sax::sax_parse(text.begin(), text.end(), &reader, nlohmann::json::input_format_t::json,
                          /*strict=*/true);
  } catch (const std::exception& e) {  // the reader reports its errors; this is a safety net
    return Status::error(std::string("a request that cannot be read: ") + e.what());
  }
  if (!read) return Status::error(reader.error().empty() ? "not a JSON object" : reader.error());
  return reader.take();
}

std::string_view text_of(const FlatObject& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end()) return {};
  const auto* text = std::get_if<std::string>(&found->second);
  return text != nullptr ? std::string_view(*text) : std::string_view();
}

std::string write_json(const Json& value) {
  // The replace handler writes U+FFFD for bytes that are not UTF-8 instead
  // of throwing.
  return value.dump(-1, ' ', /*ensure_ascii=*/true, Json::error_handler_t::replace);
}

std::string write_answer(Json value) {
  clean(value);
  return write_json(value);
}

}  // namespace host::control
