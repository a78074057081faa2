// A bare single-threaded echo server: the yardstick for the load client.
// Whatever the host does beyond moving bytes shows as the difference.
//
//   echo_server [--bind ADDR] [--port N]     (port 0: any free port)
#include "net/asio.h"

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "command_line.h"

namespace {

// One connection, which keeps itself alive: each pending operation's handler holds a shared_ptr to
// it. When a read or write fails, no new operation starts, the last pointer goes and the socket
// closes with it.
class Echo : public std::enable_shared_from_this<Echo> {
 public:
  explicit Echo(boost::asio::ip::tcp::socket socket) : socket_(std::move(socket)) {
    // Without this, small echoes could be held back to be merged, and the delay would spoil the
    // comparison.
    socket_.set_option(boost::asio::ip::tcp::no_delay(true));
  }
  // Uses shared_from_this(), so the object must already be owned by a shared_ptr; accept() makes
  // it with make_shared.
  void read() {
    socket_.async_read_some(boost::asio::buffer(buffer_), [self = shared_from_this()](boost::system::error_code e, std::size_t n) {
      if (!e) self->write(n);
    });
  }

 private:
  // Sends just the n bytes received, say 5 of the 4096. The next read starts only once all of them
  // are written, so one buffer is enough and is never overwritten while in use.
  void write(std::size_t n) {
    boost::asio::async_write(socket_, boost::asio::buffer(buffer_, n), [self = shared_from_this()](boost::system::error_code e, std::size_t) {
      if (!e) self->read();
    });
  }
  boost::asio::ip::tcp::socket socket_;
  std::array<char, 4096> buffer_{};
};

// Each handler starts the next accept, so one is always waiting until the acceptor is closed. The
// acceptor is held by reference and must outlive the pending handler.
void accept(boost::asio::ip::tcp::acceptor& acceptor) {
  acceptor.async_accept([&acceptor](boost::system::error_code e, boost::asio::ip::tcp::socket socket) {
    // Closing the acceptor ends the chain here; after other errors it keeps accepting.
    if (e == boost::asio::error::operation_aborted) return;
    if (!e) std::make_shared<Echo>(std::move(socket))->read();
    accept(acceptor);
  });
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("A bare echo server for comparison with the host");
  std::string bind = "127.0.0.1";
  uint16_t port = 0;
  app.add_option("--bind", bind, "Address to listen on")->type_name("ADDR")->capture_default_str();
  app.add_option("--port", port, "Port (0: any free one)")->check(obrix_cli::kNumber)->capture_default_str();
  obrix_cli::add_version(app, "echo_server");
  if (const int status = obrix_cli::parse(app, "echo_server", argc, argv); status >= 0) return status;

  boost::asio::io_context io;
  boost::system::error_code error;
  boost::asio::ip::tcp::acceptor acceptor(io);
  // Each later step runs only if error is still clear, so the first failure, a bad address
  // included, is the one reported.
  const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address(bind, error), port);
  if (!error) acceptor.open(endpoint.protocol(), error);
  if (!error) acceptor.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(boost::asio::socket_base::max_listen_connections, error);
  if (error) {
    std::fprintf(stderr, "cannot listen on %s port %u: %s\n", bind.c_str(), port, error.message().c_str());
    return 1;
  }
  // Asks the socket for its port, since with port 0 the system has picked one.
  std::printf("listening on %s port %u\n", bind.c_str(), acceptor.local_endpoint().port());
  // Output to a pipe is buffered, so a script waiting for this line would otherwise not see it
  // while the server runs.
  std::fflush(stdout);

  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](boost::system::error_code, int) {
    acceptor.close();
    // Makes run() return without waiting for open connections to finish.
    io.stop();
  });
  accept(acceptor);
  io.run();
  return 0;
}
