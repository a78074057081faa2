// A loopback load client: many connections at once, each pressing a key and
// waiting for the answer before the next, for a fixed time. Prints key
// presses per second and latency percentiles.
//
// Against the host (each connection signs up a fresh user, then presses an
// unknown key at the main menu, which shows the prompt again):
//   load_client --port 2323 --sign-up --expect "choice: "
// Whole visits (each connection signs up, creates a character in HALDRIM,
// walks into the Glimmerwell and then plays its keys round and round: the
// activities entered and left, the weapon offer made and declined, keys that
// read the player record):
//   load_client --port 2323 --visit
// Against the bare echo server (the key comes back):
//   load_client --port N
// The same over the web terminal's WebSocket (each key one message, as the
// page sends it): add --web and give the web port, e.g.
//   load_client --port 8080 --web --visit
//
// Every connection comes from one loopback address: the host's data
// directory must turn off the per-address limits in host.toml first
// ([limits] per_address = 0, signups_per_hour = 0).
//
// It stops by itself: after --seconds of load, or when the set-up has not
// finished within --setup-seconds.
#include "net/asio.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "ws_frames.h"

#include "command_line.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Settings {
  std::string host = "127.0.0.1";
  uint16_t port = 2323;
  int connections = 50;
  double seconds = 5;
  double setup_seconds = 120;
  bool sign_up = false;
  bool visit = false;
  bool web = false;  // over the web terminal's WebSocket instead of telnet
  std::string key = "z";
  std::string expect;  // empty: the key itself
  std::string password = "load-test-pw";
};

struct Shared {
  const Settings& settings;
  boost::asio::io_context& io;
  std::string run_id = {};
  int ready = 0;       // connections past their set-up
  int failed = 0;
  Clock::time_point load_start{};
  Clock::time_point load_end{};
  bool loading = false;
  bool finished = false;  // the run is over: closed connections are no failures
  std::vector<double> latencies_us = {};
  std::function<void()> all_ready = {};
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Shared& shared, int index) : shared_(shared), index_(index), socket_(shared.io) {}

  void start() {
    boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address(shared_.settings.host), shared_.settings.port);
    socket_.async_connect(endpoint, [self = shared_from_this()](boost::system::error_code e) {
      if (e) return self->fail("connect: " + e.message());
      self->socket_.set_option(boost::asio::ip::tcp::no_delay(true));
      if (self->shared_.settings.web) return self->upgrade();
      self->connected();
    });
  }

  void press() {
    if (!shared_.loading) return;
    sent_ = Clock::now();
    const std::string key = shared_.settings.visit
                                ? std::string(1, kVisitKeys[presses_++ % (sizeof kVisitKeys - 1)])
                                : shared_.settings.key;
    send(key, [self = shared_from_this(), key] {
      const std::string& expect = self->shared_.settings.visit ? kVisitPrompt
                                  : self->shared_.settings.expect.empty() ? key
                                                                          : self->shared_.settings.expect;
      self->wait_for(expect, [self] {
        if (!self->shared_.loading) return;
        self->shared_.latencies_us.push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - self->sent_).count());
        self->press();
      });
    });
  }

  void close() {
    boost::system::error_code ignored;
    socket_.close(ignored);
  }

 private:
  void connected() {
    if (shared_.settings.sign_up) return sign_up();
    done_setup();
  }

  // The WebSocket handshake; from then on every byte goes in frames.
  void upgrade() {
    out_ = bench::upgrade_request(shared_.settings.host, shared_.settings.port);
    boost::asio::async_write(socket_, boost::asio::buffer(out_),
                             [self = shared_from_this()](boost::system::error_code e, std::size_t) {
                               if (e) return self->fail("write: " + e.message());
                               // A refused upgrade answers otherwise and closes:
                               // the wait fails on the close.
                               self->wait_for("HTTP/1.1 101 ", [self] {
                                 self->wait_for("\r\n\r\n", [self] {
                                   self->framed_ = true;
                                   std::string early;  // frames that came with the answer
                                   early.swap(self->in_);
                                   self->frames_.feed(early, self->in_);
                                   self->connected();
                                 });
                               });
                             });
  }

  void sign_up() {
    const std::string userid = fmt::format("ld{}-{}", shared_.run_id, index_);
    const std::string password = shared_.settings.password + "\r\n";
    auto self = shared_from_this();
    step("User-id", "new\r\n", [=] {
      self->step("Choose a user-id", userid + "\r\n", [=] {
        self->step("Choose a password", password, [=] {
          self->step("again", password, [=] {
            self->wait_for(self->shared_.settings.expect, [=] {
              if (self->shared_.settings.visit) return self->enter_visit();
              self->done_setup();
            });
          });
        });
      });
    });
  }

  // From the host's menu into HALDRIM, a new character, and on into the
  // Glimmerwell's menu.
  void enter_visit() {
    auto self = shared_from_this();
    const std::string name = fmt::format("Ld{}\r", index_);
    // The main menu's prompt has just been read.
    send("1", [=] {
      self->step("Name: ", name, [=] {
        self->step("emale?", "m", [=] {
          self->step("quick hands", "1", [=] {
            self->step("back to the host]", "1", [=] {
              self->wait_for(kVisitPrompt, [=] { self->done_setup(); });
            });
          });
        });
      });
    });
  }

  // Waits for `prompt`, then sends `answer`, then goes on.
  void step(const std::string& prompt, const std::string& answer, std::function<void()> next) {
    auto self = shared_from_this();
    wait_for(prompt, [self, answer, next] { self->send(answer, next); });
  }

  void done_setup() {
    if (++shared_.ready + shared_.failed == shared_.settings.connections) shared_.all_ready();
  }

  void fail(const std::string& why) {
    if (failed_ || shared_.finished) return;
    failed_ = true;
    std::fprintf(stderr, "connection %d: %s\n", index_, why.c_str());
    ++shared_.failed;
    close();
    if (!shared_.loading && shared_.ready + shared_.failed == shared_.settings.connections) shared_.all_ready();
  }

  void send(const std::string& bytes, std::function<void()> next) {
    out_ = framed_ ? bench::client_frame(bytes, random_) : bytes;
    boost::asio::async_write(socket_, boost::asio::buffer(out_),
                      [self = shared_from_this(), next](boost::system::error_code e, std::size_t) {
                        if (e) return self->fail("write: " + e.message());
                        next();
                      });
  }

  // Reads until `text` has arrived; what came before it and the text itself
  // are consumed.
  void wait_for(const std::string& text, std::function<void()> next) {
    const auto at = in_.find(text);
    if (at != std::string::npos) {
      in_.erase(0, at + text.size());
      return next();
    }
    socket_.async_read_some(boost::asio::buffer(buffer_), [self = shared_from_this(), text, next](boost::system::error_code e,
                                                                                           std::size_t n) {
      if (e) return self->fail("read: " + e.message());
      if (self->framed_) {
        self->frames_.feed(std::string_view(self->buffer_.data(), n), self->in_);
      } else {
        self->in_.append(self->buffer_.data(), n);
      }
      self->wait_for(text, next);
    });
  }

  Shared& shared_;
  int index_;
  boost::asio::ip::tcp::socket socket_;
  std::array<char, 4096> buffer_{};
  std::string in_;
  std::string out_;
  Clock::time_point sent_{};
  bool failed_ = false;
  std::size_t presses_ = 0;
  bool framed_ = false;  // past the WebSocket handshake
  bench::FrameReader frames_;
  std::mt19937 random_{std::random_device{}()};

  // Every Glimmerwell answer ends in exactly one prompt, which ends so.
  static inline const std::string kVisitPrompt = "]\x1b[0;37m ";
  // Round and round without ending the visit: activity D entered and left,
  // the weapon offer (made once, then "already done", each time reading the
  // player record) declined, T and M entered and left, the help text.
  static constexpr char kVisitKeys[] = "dncntnmn?";
};

double percentile(std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  const auto i = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1));
  return sorted[i];
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  CLI::App app("Loopback load: key presses per second and latency percentiles");
  app.add_option("--host", settings.host, "Server address (loopback only)")->capture_default_str();
  app.add_option("--port", settings.port, "Server port")->check(obrix_cli::kNumber)->capture_default_str();
  app.add_option("--connections", settings.connections, "Connections at once")
      ->check(CLI::Range(1, 1000))
      ->capture_default_str();
  app.add_option("--seconds", settings.seconds, "Seconds of load")->check(CLI::Range(0.1, 600.0))->capture_default_str();
  app.add_option("--setup-seconds", settings.setup_seconds, "Longest wait for the set-up")->capture_default_str();
  app.add_flag("--sign-up", settings.sign_up, "Sign up a fresh user on each connection first");
  app.add_flag("--visit", settings.visit, "Sign up, create a character and play Glimmerwell keys");
  app.add_flag("--web", settings.web, "Over the web terminal's WebSocket (--port is the web port)");
  app.add_option("--key", settings.key, "The key pressed")->capture_default_str();
  app.add_option("--expect", settings.expect, "Text that ends each answer (default: the key)");
  obrix_cli::add_version(app, "load_client");
  if (const int status = obrix_cli::parse(app, "load_client", argc, argv); status >= 0) return status;
  if (settings.visit) {
    settings.sign_up = true;
    if (settings.expect.empty()) settings.expect = "choice: ";
  }
  if (settings.sign_up && settings.expect.empty()) {
    std::fprintf(stderr, "--sign-up needs --expect: the text that ends the host's answer\n");
    return 2;
  }
  {
    boost::system::error_code error;
    const auto address = boost::asio::ip::make_address(settings.host, error);
    if (error || !address.is_loopback()) {
      std::fprintf(stderr, "--host must be a loopback address\n");
      return 2;
    }
  }

  boost::asio::io_context io;
  Shared shared{settings, io};
  shared.run_id = fmt::format("{:06}", std::random_device{}() % 1000000);
  std::vector<std::shared_ptr<Connection>> connections;
  boost::asio::steady_timer timer(io);

  shared.all_ready = [&] {
    timer.cancel();
    if (shared.ready == 0 || shared.finished) return;
    shared.loading = true;
    shared.load_start = Clock::now();
    for (auto& c : connections) c->press();
    timer.expires_after(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(settings.seconds)));
    timer.async_wait([&](boost::system::error_code e) {
      if (e) return;
      shared.loading = false;
      shared.finished = true;
      shared.load_end = Clock::now();
      for (auto& c : connections) c->close();
    });
  };
  timer.expires_after(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(settings.setup_seconds)));
  timer.async_wait([&](boost::system::error_code e) {
    if (e) return;
    std::fprintf(stderr, "set-up did not finish in %.0f s (%d of %d ready)\n", settings.setup_seconds,
                 shared.ready, settings.connections);
    shared.finished = true;
    for (auto& c : connections) c->close();
  });

  for (int i = 0; i < settings.connections; ++i) {
    connections.push_back(std::make_shared<Connection>(shared, i));
    connections.back()->start();
  }
  io.run();

  if (!shared.load_end.time_since_epoch().count()) {
    std::fprintf(stderr, "no load was run\n");
    return 1;
  }
  std::sort(shared.latencies_us.begin(), shared.latencies_us.end());
  const double seconds = std::chrono::duration<double>(shared.load_end - shared.load_start).count();
  std::printf("%d connections (%d failed), %.1f s: %zu key presses, %.0f per second\n", shared.ready,
              shared.failed, seconds, shared.latencies_us.size(),
              static_cast<double>(shared.latencies_us.size()) / seconds);
  std::printf("latency us: p50 %.0f  p90 %.0f  p99 %.0f  max %.0f\n", percentile(shared.latencies_us, 0.5),
              percentile(shared.latencies_us, 0.9), percentile(shared.latencies_us, 0.99),
              shared.latencies_us.empty() ? 0.0 : shared.latencies_us.back());
  return shared.failed == 0 ? 0 : 1;
}
