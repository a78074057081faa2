// The SSH front end: the host key and the library's listener settings that
// every SSH connection starts from. The TCP accept is the server's; each
// accepted socket becomes an SshConnection on the same loop, whose password
// is checked by the log-on dialog's rules and limits.
#pragma once

#include "net/asio.h"

#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "host/util/result.h"

struct ssh_bind_struct;

namespace host {
class Logon;
}

namespace net {
class Server;
}

namespace net::ssh {

class ReadySet;

class SshFront {
 public:
  // Reads or makes the host key and readies the settings. The server and the
  // log-on dialog must outlive the front end; the front end must outlive the
  // server's connections (destroy the server first).
  static host::Result<std::unique_ptr<SshFront>> open(Server& server, host::Logon& logon,
                                                      const std::filesystem::path& data_dir);
  ~SshFront();
  SshFront(const SshFront&) = delete;
  SshFront& operator=(const SshFront&) = delete;

  // The fingerprint players can check their client's warning against.
  const std::string& fingerprint() const { return fingerprint_; }
  // A listener's connection: one SshConnection, on a channel if one is free.
  void accepted(boost::asio::ip::tcp::socket socket);

  // ---- for connections
  ssh_bind_struct* bind() { return bind_; }
  host::Logon& logon() { return logon_; }
  ReadySet& ready_set() { return *ready_; }

 private:
  SshFront(Server& server, host::Logon& logon);

  Server& server_;
  host::Logon& logon_;
  ssh_bind_struct* bind_ = nullptr;
  std::string fingerprint_;
  std::shared_ptr<ReadySet> ready_;  // every connection's descriptor
};

}  // namespace net::ssh
