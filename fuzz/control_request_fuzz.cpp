// Arbitrary bytes as one request line on the control socket.
//
// What must hold: the reader either refuses with a reason or gives a flat
// object of at most kMaxFlatMembers members; written out again it reads
// back to the same members; and the same object written as an answer holds
// no byte past ASCII and no C1 control among its strings.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz_support.h"
#include "host/control/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace host::control;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto read = parse_flat(bytes);
  if (!read.ok()) {
    FUZZ_CHECK(!read.message().empty());
    return 0;
  }
  const FlatObject& object = *read;
  FUZZ_CHECK(object.size() <= kMaxFlatMembers);
  Json out = Json::object();
  for (const auto& [key, value] : object) {
    if (const auto* text = std::get_if<std::string>(&value)) {
      out[key] = *text;
    } else {
      out[key] = std::get<bool>(value);
    }
  }
  const auto again = parse_flat(write_json(out));
  FUZZ_CHECK(again.ok() && *again == object);

  const std::string answer = write_answer(out);
  for (const char c : answer) FUZZ_CHECK(static_cast<unsigned char>(c) < 0x80);
  const auto shown = parse_flat(answer);
  FUZZ_CHECK(shown.ok());
  for (const auto& [key, value] : *shown) {
    const auto* text = std::get_if<std::string>(&value);
    if (text == nullptr) continue;
    for (std::size_t i = 0; i + 1 < text->size(); ++i) {
      // U+0080..U+009F are C2 80..C2 9F in UTF-8.
      FUZZ_CHECK(!((*text)[i] == '\xc2' && static_cast<unsigned char>((*text)[i + 1]) <= 0x9f));
    }
  }
  return 0;
}
