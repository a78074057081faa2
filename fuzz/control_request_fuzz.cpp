// Arbitrary bytes as one request line on the control socket.
//
// What must hold: the reader either refuses with a reason or gives a flat
// object of at most kMaxFlatMembers members; every string it gives is
// valid UTF-8 again once written out and read back (the writer's output is
// always accepted and reads back to the same members when they are ASCII).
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
  if (const auto* error = std::get_if<std::string>(&read)) {
    FUZZ_CHECK(!error->empty());
    return 0;
  }
  const FlatObject& object = std::get<FlatObject>(read);
  FUZZ_CHECK(object.size() <= kMaxFlatMembers);
  JsonWriter out;
  out.begin_object();
  bool ascii = true;
  for (const auto& [key, value] : object) {
    for (const char c : key) ascii = ascii && static_cast<unsigned char>(c) < 0x7f;
    if (const auto* text = std::get_if<std::string>(&value)) {
      for (const char c : *text) ascii = ascii && static_cast<unsigned char>(c) < 0x7f;
      out.field(key, *text);
    } else {
      out.field(key, std::get<bool>(value));
    }
  }
  out.end_object();
  const auto again = parse_flat(out.str());
  FUZZ_CHECK(std::holds_alternative<FlatObject>(again));
  if (ascii) FUZZ_CHECK(std::get<FlatObject>(again) == object);
  return 0;
}
