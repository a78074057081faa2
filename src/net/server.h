// The server: the one loop of every way into the host. Its listeners
// (telnet, web, SSH), every connection of every kind (those, the local
// terminal of `play`, a door's caller), the periodic tick, idle log-off and
// its warning, a door caller's time left, the daily event (with its
// catch-up from midnight.stamp at the start) and the signals, all on one
// io_context and one thread. The runtime is only ever called from that
// thread.
#pragma once

#include "net/asio.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/config/listeners.h"
#include "host/runtime/runtime.h"
#include "host/util/status.h"
#include "net/admission.h"
#include "net/loop_clock.h"

namespace net {

class Connection;

struct ServerLimits {
  // Keys one read may hand to the runtime; the rest of that read is dropped.
  std::size_t input_backlog = 256;
  // Output a client may leave unread before it is disconnected.
  std::size_t output_bound = 64 * 1024;
  // The kernel send buffer of each accepted socket, in bytes; 0 leaves the
  // kernel's own (autotuned, up to megabytes on loopback). Only a test that
  // must reach the output bound quickly sets it.
  int send_buffer = 0;
  // Idle log-off before and after log-on; zero: never.
  std::chrono::seconds logon_idle{120};
  std::chrono::seconds idle{900};
  // How long a closing connection may take to receive its last output.
  std::chrono::milliseconds linger{5000};
  std::chrono::milliseconds tick{100};
  // Connections open at once from one remote address, of every kind and
  // counted from their accept (a web request before its upgrade too); 0: no
  // limit. A trusted proxy's own connections are counted by the player's
  // address once a session opens.
  int per_address = 8;
  // Connections that have not logged on, in all and from one address; a
  // newcomer past either takes the place of one that has said nothing for
  // quiet_grace, or is refused (net/admission.h), and from half of
  // pre_logon on, newcomers are refused at random, more the fuller it is.
  // pre_logon -1: a quarter of the channels, at least twice per_address (8
  // when that is off); 0: no limit. pre_logon_per_address 0: per_address.
  int pre_logon = -1;
  int pre_logon_per_address = 0;
  std::chrono::milliseconds quiet_grace{20000};
  int early_start = -1;  // the random refusals' start (-1: half of pre_logon; 0: none)
  // Connections of every kind at once; 0: the channels, pre_logon and a
  // few closing. Never more than the descriptors allow with the reserve
  // kept back.
  int connections = 0;
  // Descriptors kept back from connections for the host's and the modules'
  // own files: a connection accepted on one of them is closed at once.
  int descriptor_reserve = 64;
  // SIGINT/SIGTERM/SIGHUP stop the server, SIGUSR1 runs the daily event;
  // they are caught from the server's construction on, so a signal that
  // comes before start() waits for it.
  bool handle_signals = true;
  // The loop's clock runs this many times as fast (loop_clock.h): a test's
  // setting only.
  int clock_speed = 1;
  // A door process shares the daily event with the other doors on the
  // data directory: at midnight it runs only when no door has run it yet
  // (host::Runtime::run_midnight_if_due).
  bool shared_midnight = false;
  // The loop stops once its last connection has ended (play, a door: one
  // caller, no listener).
  bool until_last_connection = false;
  // A stop hangs every connection up before the runtime shuts down, so no
  // caller hears the host's shutdown text (a door's caller, whose board
  // takes them back, knows of no host).
  bool hang_up_at_stop = false;
};

// open_channel()'s answer for an address that has as many connections as it
// may: the connection is told so and closed (in the host catalogue's words;
// a web request refused before it has a session, in these).
inline constexpr int kTooManyFromAddress = -2;
inline constexpr std::string_view kTooManyFromAddressText =
    "Too many connections from your address; please try again later.\n";
// The same for a caller refused because too many callers are logging on.
inline constexpr int kTooManyLoggingOn = -3;
inline constexpr std::string_view kTooManyLoggingOnText =
    "Too many callers are logging on just now; please try again in a moment.\n";

// Raises the process's soft limit of open descriptors to its hard limit, as
// a host that holds a descriptor per connection wants; the soft limit now.
int raise_descriptor_limit();

struct ServerLimitsEnd_ {
};

class Server {
 public:
  // The loop and the runtime must outlive the server, and the loop must not
  // run the server's handlers after it has gone (let io.run() return first).
  Server(boost::asio::io_context& io, host::Runtime& runtime, ServerLimits limits);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // What a listener does with each connection it accepts.
  using Accepted = std::function<void(boost::asio::ip::tcp::socket)>;
  // Binds and listens, for what `accepted` makes of each connection (telnet:
  // net/telnet/telnet_listener.h); an error text when that fails, naming the
  // setting to change ("--ssh-port 2222: address already in use"). A server
  // may listen on several ports; none accepts before start().
  host::Status listen(const host::ListenAt& at, Accepted accepted);
  // The bound port of a listener, in the order listen() was called (useful
  // after port 0); 0 if there is no such listener.
  uint16_t port(std::size_t listener = 0) const;
  std::size_t listeners() const { return listeners_.size(); }
  // Connections from these addresses (normal written form) to the listener
  // are not counted by address at accept: a reverse proxy's, whose players
  // are counted by their own address when a session opens.
  void trust_proxies(std::size_t listener, std::vector<std::string> addresses);
  // The listener's connections are counted apart from the callers' (the
  // metrics' scrapes): per_address and a small total of their own, so that
  // scrapes never take a caller's place nor callers a scrape's.
  void count_apart(std::size_t listener);

  // The daily event missed since midnight.stamp's day runs (a host that
  // was down at midnight), then accepting, the tick, the midnight check and
  // the signals begin.
  void start();
  // The host's shutdown: the runtime tells every user and stops its
  // modules, the text is delivered, every connection closed. io.run()
  // returns once all is done.
  void stop();
  // The daily event now.
  void midnight();
  // Safe from any thread: the loop ticks the runtime at once (a log-on's
  // password check has finished).
  void wake();

  // ---- for front ends and connections
  host::Runtime& runtime() { return runtime_; }
  const ServerLimits& limits() const { return limits_; }
  const LoopClock& clock() const { return clock_; }
  boost::asio::io_context& io() { return io_; }
  bool stopping() const { return stopping_; }
  // A log-on channel for a new connection from `address` (the bare remote
  // address, the player's own behind a trusted proxy): -1 when the host is
  // full, kTooManyFromAddress when that address already holds per_address
  // channels. The connection is then told so and closed; a channel is
  // given back when it is hung up.
  int open_channel(std::string_view address);
  // False when a caller from the address would be refused now (for a front
  // end that makes a caller wait before it opens a channel, as SSH's
  // authentication does).
  bool address_has_room(std::string_view address) const;
  // The admission of the connection being accepted, for the front end's
  // Accepted call to take (a Connection's constructor takes it itself).
  // `refused`: its address has as many connections as it may, or (`busy`)
  // too many callers are logging on; it is told so in its own protocol (its
  // channel is kTooManyFromAddress or kTooManyLoggingOn) and closed.
  struct Admitted {
    Admission::Ticket ticket;
    bool refused = false;
    bool busy = false;
  };
  Admitted take_admitted();
  const Admission& admission() const { return admission_; }
  // The server holds the connection from now on and starts it (at once,
  // or with start() for one attached before it: the local terminal, a
  // door's caller).
  void attach(std::shared_ptr<Connection> connection);
  void forget(Connection* connection);  // it has ended; dropped on the next turn
  // Every connection the server holds now (for the operator's live console).
  std::vector<std::shared_ptr<Connection>> connections() const { return all_connections(); }
  // Runs when the server stops, for front ends that hold connections not
  // yet attached (a web request that has not become a session).
  void on_stop(std::function<void()> hook);

 private:
  struct Listener {
    explicit Listener(boost::asio::io_context& io) : acceptor(io), retry_timer(io) {}
    boost::asio::ip::tcp::acceptor acceptor;
    boost::asio::steady_timer retry_timer;
    Accepted accepted;
    std::vector<std::string> trusted;
    bool apart = false;
  };
  void admit(Listener& listener, boost::asio::ip::tcp::socket socket);
  void accept_failed(Listener& listener, const boost::system::error_code& error);
  void accept(Listener& listener);
  void schedule_tick();
  void on_tick();
  void check_midnight();
  void wait_signal();
  void deliver_all();
  void check_idle(LoopClock::time_point now);
  void end_all(const char* why);
  std::vector<std::shared_ptr<Connection>> all_connections() const;
  void stopped();

  boost::asio::io_context& io_;
  host::Runtime& runtime_;
  ServerLimits limits_;
  std::vector<std::unique_ptr<Listener>> listeners_;
  boost::asio::steady_timer tick_timer_;
  boost::asio::steady_timer stop_timer_;
  LoopClock clock_;
  std::time_t next_midnight_ = 0;  // by the runtime's clock
  boost::asio::signal_set signals_;
  std::unordered_map<Connection*, std::shared_ptr<Connection>> connections_;
  std::vector<std::function<void()>> stop_hooks_;
  Admission admission_;
  Admission apart_;  // the connections of listeners counted apart
  // Refused callers still being told so, by address: at most per_address
  // of them each; past that a refused caller is closed without a word.
  Admission told_;
  Admitted admitted_;
  int descriptor_limit_ = 0;
  int spare_descriptor_ = -1;  // given up to take a connection off the queue when none is left
  bool started_ = false;
  bool stopping_ = false;
};

}  // namespace net
