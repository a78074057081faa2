// What a module built with the host declares about itself for the data
// directory's check: the init routine the host finds it by, the catalogue
// it opens, every message it shows with its values, the yes/no options it
// needs and the name of its IGMLIST.DAT entry. Each module keeps its own
// table; the check finds the tables through the registry the build writes
// (each module's CMakeLists.txt names its table with obrix_module_facts).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace host {

// A message and its values, one letter each: 's' a text, 'd' a 16-bit integer.
struct MessageEntry {
  int16_t number;
  const char* values;
};

// A yes/no option the module asks, and what it is for.
struct OptionEntry {
  int16_t number;
  std::string_view purpose;
};

struct ModuleFacts {
  std::string_view init;
  std::string_view shown_as;  // the module as the operator knows it
  std::string_view catalogue;
  std::span<const MessageEntry> messages;
  std::span<const OptionEntry> options;
  bool is_game = false;        // the game itself, not an in-game module
  std::string_view list_name;  // the name of its IGMLIST.DAT entry; empty: none
};

}  // namespace host
