// Arbitrary bytes as IGMLIST.DAT, read the way the game lists its in-game
// modules.
//
// What must hold: reading changes nothing; every entry given has a name
// and a menu line of at most the list's line limit without a line end in
// them, a state number of 1..32767 other than the game's own, and the game's
// own name is never among them; the list's limit is kept.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "game/igm_list.h"
#include "host/hand_over.h"
#include "host/runtime/runtime.h"
#include "host/util/console.h"

namespace {

host::Runtime& runtime() {
  static host::Console console(false);
  static host::Runtime rt(
      {.data_dir = obrix::fuzz::scratch_dir("igm-list"), .channels = 1, .module_dir = {}, .console = &console});
  return rt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  constexpr int16_t kOwnState = 3;
  constexpr std::size_t kLimit = 9;
  const auto& dir = runtime().data_dir();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  obrix::fuzz::write_file(dir / host::kModuleList, bytes);
  const auto entries = haldrim::read_module_list(kOwnState, kLimit);
  FUZZ_CHECK(entries.size() <= kLimit);
  for (const auto& entry : entries) {
    FUZZ_CHECK(!entry.name.empty() && entry.name.size() <= haldrim::kMaxListLine);
    FUZZ_CHECK(!entry.menu_line.empty() && entry.menu_line.size() <= haldrim::kMaxListLine);
    FUZZ_CHECK(entry.name.find('\n') == std::string::npos && entry.menu_line.find('\n') == std::string::npos);
    FUZZ_CHECK(entry.name != "HALDRIM");
    FUZZ_CHECK(entry.state >= 1 && entry.state != kOwnState);
    FUZZ_CHECK(bytes.find(entry.name) != std::string_view::npos);
    FUZZ_CHECK(bytes.find(entry.menu_line) != std::string_view::npos);
  }
  FUZZ_CHECK(obrix::fuzz::read_file(dir / host::kModuleList) == bytes);
  return 0;
}
