// The telnet server: one acceptor, one session per connection, the periodic
// tick, the daily event and the signals, all on one io_context and one
// thread. The runtime is only ever called from that thread.
#pragma once

#include "net/asio.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "host/runtime.h"

namespace net {

class Session;

struct ServerLimits {
  // Keys one read may hand to the runtime; the rest of that read is dropped.
  std::size_t input_backlog = 256;
  // Output a client may leave unread before it is disconnected.
  std::size_t output_bound = 64 * 1024;
  // Idle log-off before and after log-on; zero: never.
  std::chrono::seconds logon_idle{120};
  std::chrono::seconds idle{900};
  // How long a closing connection may take to receive its last output.
  std::chrono::milliseconds linger{5000};
  std::chrono::milliseconds tick{100};
  // SIGINT/SIGTERM stop the server, SIGUSR1 runs the daily event.
  bool handle_signals = true;
};

class Server {
 public:
  // The loop and the runtime must outlive the server, and the loop must not
  // run the server's handlers after it has gone (let io.run() return first).
  Server(boost::asio::io_context& io, host::Runtime& runtime, ServerLimits limits);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens; an error text when that fails.
  std::optional<std::string> listen(const std::string& address, uint16_t port);
  uint16_t port() const;  // the bound port (useful after port 0)

  // Accepting, the tick, the midnight timer and the signals begin.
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

  // ---- for sessions
  host::Runtime& runtime() { return runtime_; }
  const ServerLimits& limits() const { return limits_; }
  boost::asio::io_context& io() { return io_; }
  void forget(Session* session);  // the session has ended; dropped on the next turn

 private:
  void accept();
  void accepted(boost::asio::ip::tcp::socket socket);
  void schedule_tick();
  void on_tick();
  void schedule_midnight(std::time_t after);
  void wait_signal();
  void deliver_all();
  void check_idle(std::chrono::steady_clock::time_point now);
  void end_all(const char* why);
  void stopped();

  boost::asio::io_context& io_;
  host::Runtime& runtime_;
  ServerLimits limits_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer tick_timer_;
  boost::asio::steady_timer retry_timer_;
  boost::asio::steady_timer stop_timer_;
  boost::asio::system_timer midnight_timer_;
  boost::asio::signal_set signals_;
  std::unordered_map<Session*, std::shared_ptr<Session>> sessions_;
  bool stopping_ = false;
};

}  // namespace net
