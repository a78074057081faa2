// IGMLIST.DAT, the list of in-game modules: entries of three lines each
// (name, state number, menu line with colour codes), from the file's start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace haldrim {

// The longest line of the list taken whole; a longer one spoils its entry.
inline constexpr std::size_t kMaxListLine = 200;

struct ListEntry {
  std::string name;
  int16_t state;
  std::string menu_line;  // as written, colour codes untranslated
};

// Replaces the list with HALDRIM's own entry, so that it does not grow from
// start to start; the in-game modules loaded afterwards append theirs.
// False when the file could not be written whole.
bool renew_module_list(int16_t own_state);

// The usable entries of the list other than HALDRIM's own, in file order, at
// most `limit` of them. An entry is left out when a line is missing or
// longer than kMaxListLine, its name or menu line is empty, or its state
// number is not a plain decimal number naming a module (1..32767) other
// than own_state. A missing file gives no entries.
std::vector<ListEntry> read_module_list(int16_t own_state, std::size_t limit);

}  // namespace haldrim
