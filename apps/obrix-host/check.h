// `obrix-host check`: every problem of a data directory, one line each on
// standard output; exit status 0 only when there is none.
#pragma once

#include <filesystem>

namespace obrix {

int check(const std::filesystem::path& data_dir);

}  // namespace obrix
