// The caller's end of `obrix-host door`: standard input and output (the
// board's own telnet or pipe handling), or the telnet socket the board left
// open for the door. Either way the keys come as a channel takes them
// (Enter as one CR, escape sequences taken out) and the host's `\n` goes
// out as CR LF.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace obrix {

class DoorLink {
 public:
  virtual ~DoorLink() = default;
  // Waits up to `wait_ms` for what the caller typed and appends its keys;
  // false once the caller has gone.
  virtual bool read(std::string& keys, int wait_ms) = 0;
  // Sends the host's text; false once the caller has gone.
  virtual bool write(std::string_view text) = 0;
};

// Standard input and output.
std::unique_ptr<DoorLink> standard_io_link();

// The socket `fd`, spoken as telnet: IAC doubled on the way out and taken
// out on the way in, and no option negotiated or answered (the board set
// them up). The socket is never shut down: the board gets its caller back
// on it when the door has gone, so only this process's descriptor closes.
std::unique_ptr<DoorLink> telnet_link(int fd);

}  // namespace obrix
