// Arbitrary bytes as a board's drop file: the first byte picks the name it
// is read under (DOOR32.SYS, door.sys, or a name no door reads), the rest
// are the file.
//
// What must hold: a refusal names the file and says why; an accepted file
// gives a node of 1 to 255, minutes left of 0 to a day, a socket only for a
// telnet caller, names without control characters, and the alias (or,
// without one, the real name) as the caller's name.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/drop_file.h"
#include "fuzz_support.h"

namespace {

bool printable(const std::string& name) {
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const kNames[] = {"/bbs/node1/DOOR32.SYS", "/bbs/node1/door.sys",
                                       "/bbs/node1/DORINFO1.DEF"};
  const std::string path = kNames[data[0] % 3];
  const std::string_view contents(reinterpret_cast<const char*>(data) + 1, size - 1);

  const auto result = door::parse_drop_file(path, contents);
  if (const std::string* error = result.error()) {
    FUZZ_CHECK(error->starts_with(path + ": ") && error->size() > path.size() + 2);
    return 0;
  }
  FUZZ_CHECK(data[0] % 3 != 2);
  const door::DropFile& file = result.value();
  FUZZ_CHECK(file.node >= 1 && file.node <= 255);
  FUZZ_CHECK(file.minutes_left >= 0 && file.minutes_left <= door::kMostMinutes);
  FUZZ_CHECK(file.comm == door::Comm::telnet ? file.socket >= 0 : file.socket == -1);
  FUZZ_CHECK(printable(file.real_name) && printable(file.alias) && printable(file.board));
  FUZZ_CHECK(!file.caller.empty());
  FUZZ_CHECK(file.caller == (file.alias.empty() ? file.real_name : file.alias));
  return 0;
}
