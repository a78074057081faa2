// What the control socket's requests do on the serving host: who is on,
// the operator's broadcast, a kick, the daily event, the host's status, and
// an account's password or deletion by the running host. Each request is a
// flat JSON object with "command" and string members; each answer is one
// JSON object with "ok" and, when the request asked for "format": "text",
// the lines the operator reads in "text". A kick names its session by
// "user" (a user-id) or by "channel" (a number), never by a text that could
// be either.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "host/accounts/account_store.h"

namespace net {

class Connection;
class Server;

class ControlCommands {
 public:
  ControlCommands(Server& server, const std::filesystem::path& data_dir, std::string version);

  // One request line; its answer line. Never throws: whatever goes wrong
  // in a command is its answer.
  std::string answer(std::string_view request);

  // What a kicked user is told when the operator gives no reason.
  static constexpr std::string_view kDefaultReason = "The operator has ended your session.";

  // A request as its command's handler gets it.
  struct Request;
  // One row of the table of commands: the name a request gives in
  // "command", the other members it may carry, and what it does.
  struct Command {
    std::string_view name;
    std::initializer_list<std::string_view> arguments;
    std::string (ControlCommands::*handler)(const Request& request);
  };

 private:
  std::string who(const Request& request);
  std::string broadcast(const Request& request);
  std::string kick(const Request& request);
  std::string delete_account(const Request& request);
  std::string password(const Request& request);
  std::string midnight(const Request& request);
  std::string status(const Request& request);
  // Ends the session on the channel with the reason told; its answer line.
  std::string end_session(const std::shared_ptr<Connection>& connection, int channel,
                          std::string_view reason);

  static const Command kCommands[];

  Server& server_;
  host::AccountStore store_;
  std::string version_;
};

}  // namespace net
