// The working defaults of a new data directory.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "host/util/console.h"
#include "host/util/status.h"

namespace host {

// The data directory of every command when --data is not given.
inline constexpr const char* kDefaultDataDir = "./obrix-data";

// Creates data_dir when it is missing and writes each default file that is
// not there yet (host.toml, the .MDF files, the catalogues, the game's empty
// player file). Existing files are never touched. Returns an error text when
// the directory or a file cannot be written.
Status ensure_defaults(const std::filesystem::path& data_dir, Console& console);

}  // namespace host
