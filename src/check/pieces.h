// The pieces of the data directory's check. Internal to it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "check/columns.h"
#include "host/config/mdf.h"

namespace check::detail {

using Problems = std::vector<std::string>;

// A module the check knows by its init routine: the catalogue it opens,
// the messages it shows with their values ('s' a text, 'd' an integer),
// the yes/no options it needs, and the name of its IGMLIST.DAT entry.
struct Expected {
  int number;
  std::string_view values;
  int answer = 0;  // a prompt: the columns its longest answer takes beside its last line
};
struct KnownModule {
  std::string_view init;
  std::string_view shown_as;   // the module as the operator knows it
  std::string_view catalogue;
  std::vector<Expected> messages;
  std::vector<std::pair<int, std::string_view>> options;  // number, what it is for
  bool is_game = false;        // HALDRIM itself, not an in-game module
  std::string_view list_name;  // the name of its entry; empty: none known
  std::size_t widest_text = kWidestText;  // the columns a text value may take (a name)
};
const KnownModule* known_module(std::string_view init);

// A module as host.toml lists it, after its description was read.
struct Listed {
  std::string mdf;
  host::ModuleDescription description;
  const KnownModule* known = nullptr;
};

void check_catalogue(const std::filesystem::path& data_dir, const KnownModule& module, Problems& out);
// The host's own catalogue (host.mcv), when the data directory has one.
void check_host_catalogue(const std::filesystem::path& data_dir, Problems& out);
void check_player_file(const std::filesystem::path& data_dir, Problems& out);
// listed: every module host.toml lists, in load order (state number - 1);
// read only when host.toml itself could be read.
void check_module_list(const std::filesystem::path& data_dir, const std::vector<Listed>& listed,
                       Problems& out);
void check_hand_over_files(const std::filesystem::path& data_dir, Problems& out);
void check_accounts(const std::filesystem::path& data_dir, Problems& out);

}  // namespace check::detail
