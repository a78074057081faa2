// A connection over descriptors the process already holds rather than a
// socket it accepted: standard input and output (the local terminal of
// `play`, a door's caller on the board's standard I/O), or the socket a
// board left open for a door. Each is a front end of the one loop like
// telnet, SSH and the web, through the one Connection (keys, backlog,
// output bound, end()).
//
// The descriptors are the process's own and may be shared with whoever
// started it (a shell, a board): their flags are put back as they were
// when the connection ends, and they are never shut down. A descriptor
// the loop cannot wait for (standard input that is a regular file) is read
// a piece at a time on the loop's turns instead.
#pragma once

#include "net/asio.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "net/connection.h"
#include "text/colour.h"

namespace net {

struct StreamOptions {
  const char* kind = "local";  // as the console names it
  int in = 0;
  int out = 1;                // may be `in` (a socket)
  bool close_at_end = false;  // the descriptor is this process's own copy
  // Colour codes taken out of the host's text (an ASCII caller).
  bool strip_colour = false;
  bool idle_applies = true;
};

class StreamConnection : public Connection {
 public:
  StreamConnection(Server& server, StreamOptions options, int channel);
  ~StreamConnection() override;

 protected:
  // The transport's own form of what arrives and what goes out.
  virtual void decode(std::string_view bytes, std::string& typed) = 0;
  virtual void encode(std::string_view text, std::string& wire) = 0;

 private:
  bool idle_applies() const override { return options_.idle_applies; }
  bool quiet() const override { return true; }
  void begin_reading() override;
  void send(std::string_view text) override;
  void flush() override;
  bool writing() const override { return !queued_.empty(); }
  void finish() override;
  void shut() override;

  void wait_readable();
  void read_now();
  void wait_writable();
  std::shared_ptr<StreamConnection> self();

  StreamOptions options_;
  // Waits for the descriptors; std::nullopt for one the loop cannot wait
  // for (a regular file), which never blocks.
  std::optional<boost::asio::posix::stream_descriptor> in_;
  std::optional<boost::asio::posix::stream_descriptor> out_;
  int in_flags_ = -1;  // as they were, put back at the end
  int out_flags_ = -1;
  bool waiting_write_ = false;
  obrix::ColourStripper stripper_;
  std::string plain_;
  std::string queued_;  // encoded, not yet written
  std::array<char, 1024> buffer_{};
};

}  // namespace net
