// Module description files (.MDF): a small TOML file naming a module.
//
//   name = "Glimmerwell"        # display name, shown in the main menu
//   library = "OBRIX.so"        # shared library, looked up in the module dir
//   init = "_INIT__QELTA"       # its init routine (C linkage), defined in that library
//   main_menu = false           # optional (default true): listed in the host's main menu
#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "host/util/result.h"

namespace host {

struct ModuleDescription {
  std::string name;
  std::string library;
  std::string init;
  int init_line = 0;      // where `init` stands in the file, for errors
  bool main_menu = true;  // false: reached only through another module (a game's list)
};

// Reads a description file; on failure the error as "file:line: reason", or
// "file: reason" when it cannot be read or a key is missing.
Result<ModuleDescription> read_mdf(const std::filesystem::path& path);

}  // namespace host
