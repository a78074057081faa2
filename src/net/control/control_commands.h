// What the control socket's requests do on the serving host: who is on,
// the operator's broadcast, a kick, the daily event, the host's status, and
// an account's password or deletion by the running host. Each request is a
// flat JSON object with "command" and string members; each answer is one
// JSON object with "ok" and, when the request asked for "format": "text",
// the lines the operator reads in "text".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "host/accounts/account_store.h"

namespace net {

class Server;

class ControlCommands {
 public:
  ControlCommands(Server& server, const std::filesystem::path& data_dir, std::string version);

  // One request line; its answer line.
  std::string answer(std::string_view request);

  // What a kicked user is told when the operator gives no reason.
  static constexpr std::string_view kDefaultReason = "The operator has ended your session.";

 private:
  Server& server_;
  host::AccountStore store_;
  std::string version_;
};

}  // namespace net
