// How the host finds a module: its description file, and the library that
// names.
#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "host/mdf.h"

namespace host {

// The description file mdf_name of data_dir (a DOS-style name), read.
std::variant<ModuleDescription, std::string> read_module_description(
    const std::filesystem::path& data_dir, const std::string& mdf_name);

// A description names its library by file name only: it is looked for in
// module_dir (when not empty), then beside the running program, never
// anywhere a path would lead. Returns the library's path, or the error
// (naming mdf_name and the places looked in).
std::variant<std::filesystem::path, std::string> locate_module_library(
    const std::string& mdf_name, const ModuleDescription& description,
    const std::filesystem::path& module_dir);

}  // namespace host
