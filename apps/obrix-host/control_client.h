// The operator's commands to a serving host, through its control socket
// (`who`, `broadcast`, `kick`, `midnight`, `status`, and `accounts` while a
// host serves). With no host serving they say so.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace obrix {

// A request's members after "command" (all strings).
using ControlFields = std::vector<std::pair<std::string, std::string>>;

// True when a host answers on the data directory's control socket.
bool host_serving(const std::filesystem::path& data_dir);

// Sends the request and prints the answer: its text, or with `json` the
// answer itself. Returns the exit status: 0 when the host did it, 1 when it
// refused (the reason on standard error) or no host serves the directory.
int control(const std::filesystem::path& data_dir, const std::string& command, ControlFields fields,
            bool json = false);

}  // namespace obrix
