// How the host finds a module: its description file, and the library that
// names.
#pragma once

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "host/config/mdf.h"
#include "host/util/result.h"

namespace host {

// The description file mdf_name of data_dir (a DOS-style name), read.
Result<ModuleDescription> read_module_description(const std::filesystem::path& data_dir,
                                                  const std::string& mdf_name);

// Where a module's library is looked for, in this order: module_dir (when
// not empty); program_dir, the running program's directory, where a build
// tree has its modules; and lib/obrix beside that directory, where an
// installed host has them (/usr/lib/obrix for /usr/bin/obrix-host).
std::vector<std::filesystem::path> module_places(const std::filesystem::path& module_dir,
                                                const std::filesystem::path& program_dir);

// A description names its library by file name only: it is looked for in
// the module_places of the running program, never anywhere a path would
// lead. Returns the library's path, or the error (naming mdf_name and the
// places looked in).
Result<std::filesystem::path> locate_module_library(const std::string& mdf_name,
                                                    const ModuleDescription& description,
                                                    const std::filesystem::path& module_dir);

// A module library opened the way start-up opens it: its dlopen handle
// (the caller's to close) and its init routine, not yet called.
struct OpenedLibrary {
  void* handle;
  void (*init)();
};

// Opens the library and looks up the init routine the description names.
// Refused, with the handle closed again, when `open` already holds the same
// library (loaded by another description file), or the routine is missing
// or not the library's own.
Result<OpenedLibrary> open_module_library(const std::string& mdf_name,
                                          const ModuleDescription& description,
                                          const std::filesystem::path& library,
                                          const std::vector<void*>& open);

}  // namespace host
