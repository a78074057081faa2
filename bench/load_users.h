// The users the loopback load clients (telnet and web, SSH) sign up and log
// on: named from the run's id and the connection's number, so that a later
// run given the same --run-id logs on the users an earlier one signed up
// (the host's account list then stays the same size round after round).
#pragma once

#include <random>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

namespace bench {

// --run-id: names the run's users; a fresh id when it is not given.
inline CLI::Option* add_run_id(CLI::App& app, std::string& run_id) {
  return app.add_option("--run-id", run_id, "Names this run's users (default: a fresh one)")
      ->check([](const std::string& id) {
        return id.size() <= 8 && id.find_first_not_of("0123456789") == std::string::npos
                   ? std::string()
                   : std::string("up to 8 digits");
      });
}

inline std::string fresh_run_id() {
  return fmt::format("{:06}", std::random_device{}() % 1000000);
}

// The user-id of connection `index` of a run. Each client has its own
// prefix, so that a telnet and an SSH run with the same id do not meet.
inline std::string load_userid(std::string_view prefix, std::string_view run_id, int index) {
  return fmt::format("{}{}-{}", prefix, run_id, index);
}

}  // namespace bench
