// One connection of any kind (telnet, web, SSH, the local terminal, a door's
// caller) and the runtime channel it
// talks to. The transport underneath decodes what arrives into keys and
// carries the host's text out; everything else is here, once for all kinds.
//
// Every way a connection ends (the caller leaves, a read or write fails, a
// time-out, the user logs off, the host stops) goes through end(): the
// runtime channel is hung up, the transport closed, and the connection
// dropped by the server on the next turn of the loop, never inside its own
// handler.
#pragma once

#include "net/asio.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "door/time_left.h"
#include "net/admission.h"
#include "net/loop_clock.h"
#include "term/key_filter.h"

namespace net {

class Server;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // kind: "telnet", "web" or "ssh", as the console names it. address: the
  // caller's address without a port (what per-address counts go by); peer:
  // how the console names the caller. channel: the runtime channel opened
  // for it by Server::open_channel(), or its refusal (-1 when the host is
  // full, kTooManyFromAddress, kTooManyLoggingOn).
  Connection(Server& server, std::string_view kind, std::string address, std::string peer, int channel);
  virtual ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The connection's place in the server's counts, when it is not the one
  // the constructor took (a web session's, from its request). Before start().
  void admit(Admission::Ticket ticket) { ticket_ = std::move(ticket); }
  // Sends the first output (the greeting, or the word that the host is
  // full) and lets the transport begin reading.
  void start();
  // Takes the channel's pending output to the transport; closes the
  // connection when the runtime asks for it.
  void deliver();
  // Sends the pending output and the text, then closes once the caller has
  // it (or the linger time has passed). The runtime channel is hung up at
  // once: the user is off (and may log on again elsewhere) while the words
  // are still on their way.
  void close_after(std::string_view text, std::string why);
  // The one way out.
  void end(std::string_view why);

  int channel() const { return channel_; }
  // True while the connection has its runtime channel (not yet closing).
  bool holds_channel() const { return channel_ >= 0 && !hung_up_; }
  bool logged_on() const;
  // True while the host, not the caller, is the one to act (an SSH
  // password being checked): no idle log-off then.
  virtual bool host_busy() const { return false; }
  std::chrono::steady_clock::time_point last_input() const { return last_input_; }
  // Whether idle log-off applies (not to the operator at the local
  // terminal).
  virtual bool idle_applies() const { return true; }
  // The time a board gives its caller, from now on the loop's clock: the
  // warnings as it runs short, and the end (door/time_left.h). Before
  // start().
  void limit_time(int minutes);
  // The loop's tick: the time left's warning or its end, when one is due.
  void time_passed(LoopClock::time_point now);
  // The idle warning is given once for each stretch without input.
  bool idle_warning_due() const { return idle_warned_for_ != last_input_; }
  void idle_warned() { idle_warned_for_ = last_input_; }
  std::string_view kind() const { return kind_; }
  const std::string& address() const { return address_; }
  const std::string& peer() const { return peer_; }

 protected:
  // ---- for the transport
  // What the caller typed, decoded from the wire: escape sequences taken
  // out, the keys handed to the runtime (at most the input backlog of
  // them), then the answer is delivered.
  void received(std::string typed);
  // The transport has written everything it was given.
  void drained();
  // The one output bound of every transport: true, with the connection
  // ended, when `unwritten` bytes of output (queued and on their way) pass
  // the server's bound, as they do for a caller who reads nothing.
  bool past_output_bound(std::size_t unwritten);
  bool closing() const { return closing_; }
  bool ended() const { return ended_; }
  // The caller did something other than type (an SSH log-on attempt, or
  // the host's answer to one arrived): it counts as input for the idle
  // log-off.
  void active();
  // The caller has begun to log on without typing (an SSH client past its
  // key exchange): never dropped to make room for a newcomer from now on.
  void spoke() { spoke_ = true; }
  // Why close_after() was called: what the console says when the caller
  // then leaves.
  const std::string& close_reason() const { return close_reason_; }
  Server& server() { return server_; }
  const Server& server() const { return server_; }
  // A console line about this connection, of a kind that a caller can cause
  // again and again: limited per kind and address.
  void line(std::string_view kind, std::string_view text) const;
  // The same, with the text as its own kind: the same line again and again
  // is what gets collapsed.
  void line(std::string_view text) const { line(text, text); }
  // A connection of the process's own (the local terminal, a door's
  // caller) puts no line of its coming and going on the console.
  virtual bool quiet() const { return false; }

  // ---- what each transport does
  virtual void opening() {}  // before the first output (telnet: its offers)
  virtual void begin_reading() = 0;
  // Queues the host's text (`\n` line ends, CP437) in the wire's form.
  virtual void send(std::string_view text) = 0;
  // Writes what is queued. A transport whose unwritten output passes the
  // server's bound calls end(); one with nothing left to write calls
  // drained().
  virtual void flush() = 0;
  virtual bool writing() const = 0;
  // The last output is out: say so to the caller and read on until it
  // closes too. Closing at once could throw away text it has not read yet.
  virtual void finish() = 0;
  // Closes the transport at once; called once, from end().
  virtual void shut() = 0;
  // The linger time has passed since close_after(): the caller is cut off.
  // A transport that may hold the caller's own closing unread (a loop that
  // was held up runs this timer and that reading in the same turn) takes
  // it first, so that a caller who did close in time is not cut off.
  virtual void linger_expired();

 private:
  Server& server_;
  std::string kind_;
  std::string address_;
  std::string peer_;
  int channel_;
  bool closing_ = false;
  bool ended_ = false;
  bool hung_up_ = false;  // the runtime channel is given back already
  bool spoke_ = false;    // the caller has typed, or begun to log on

  bool told_dropped_ = false;  // the console heard about dropped input
  std::string close_reason_;
  boost::asio::steady_timer linger_timer_;
  LoopClock::time_point last_input_;  // on the loop's clock
  LoopClock::time_point idle_warned_for_{};
  std::optional<door::TimeLeft> time_left_;
  Admission::Ticket ticket_;  // given back when the connection ends
  term::KeyFilter key_filter_;  // arrows, function keys, Alt+key: no keys
  std::chrono::steady_clock::time_point last_received_;
};

// The remote address of a connected socket without its port, and with it
// (as the console names a caller); "an unknown address" when the socket
// cannot say.
std::string remote_address(const boost::asio::ip::tcp::socket& socket);
std::string remote_peer(const boost::asio::ip::tcp::socket& socket);

}  // namespace net
