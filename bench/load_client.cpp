// A loopback load client: many connections at once, each pressing a key and
// waiting for the answer before the next, for a fixed time. Prints key
// presses per second and latency percentiles.
//
// Against the host (each connection signs up a fresh user, then presses an
// unknown key at the main menu, which shows the prompt again):
//   load_client --port 2323 --sign-up --expect "choice: "
// Whole visits (each connection signs up, creates a character in HALDRIM,
// walks into the Glimmerwell and then plays visit after visit: each activity
// entered and an outcome taken, which saves the player record, both trades
// offered and declined, back to HALDRIM and in again; the midnight event,
// which the client sets off by SIGUSR1 every --midnight-ms, keeps the visits
// coming):
//   load_client --port 2323 --visit --host-pid PID
// Against the bare echo server (the key comes back):
//   load_client --port N
// The same over the web terminal's WebSocket (each key one message, as the
// page sends it): add --web and give the web port, e.g.
//   load_client --port 8080 --web --visit
//
// --threads N drives the connections from N threads, so the client is not
// what limits the figures. --host-pid PID also prints the server's CPU
// seconds over exactly the load window (from /proc), and per key. The
// window opens after --warm-up seconds (1 by default) of keys that are not
// counted: the first rounds, with every connection starting at once, are
// not the steady state the figures are about.
//
// Every connection comes from one loopback address: the host's data
// directory must turn off the per-address limits in host.toml first
// ([limits] per_address = 0, signups_per_hour = 0, pre_logon = 0).
//
// It stops by itself: after --seconds of load, or when the set-up has not
// finished within --setup-seconds.
#include "net/asio.h"

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "support/ws_frames.h"

#include "load_figures.h"
#include "load_users.h"

#include "command_line.h"

namespace {

using Clock = std::chrono::steady_clock;
using bench::cpu_seconds;
using bench::percentile;

struct Settings {
  std::string host = "127.0.0.1";
  uint16_t port = 2323;
  int connections = 50;
  double seconds = 5;
  double setup_seconds = 120;
  double warm_up = 1;  // seconds of keys before the window opens
  bool sign_up = false;
  bool log_on = false;  // log on the users an earlier --sign-up run of the same --run-id made
  std::string run_id;   // empty: a fresh one
  bool visit = false;
  bool web = false;  // over the web terminal's WebSocket instead of telnet
  std::string key = "z";
  std::string expect;  // empty: the key itself
  std::string password = "load-test-pw";
  int threads = 1;
  int host_pid = 0;  // 0: none
  int midnight_ms = 250;
};

// What every thread shares: the counts of the set-up and the phase of the
// run. A thread's own connections and figures are its Worker's.
struct Shared {
  const Settings& settings;
  std::string run_id = {};
  std::atomic<int> ready = 0;  // connections past their set-up
  std::atomic<int> failed = 0;
  std::atomic<bool> loading = false;
  std::atomic<bool> counting = false;  // loading, and past the warm-up
  std::atomic<bool> finished = false;  // the run is over: closed connections are no failures
  std::mutex mutex = {};
  std::condition_variable all_ready = {};  // ready + failed reached the count
};

class Connection;

struct Worker {
  boost::asio::io_context io{1};
  std::vector<std::shared_ptr<Connection>> connections = {};
  std::vector<double> latencies_us = {};
  std::size_t saves = 0;  // outcome keys that store the record
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Shared& shared, Worker& worker, int index)
      : shared_(shared), worker_(worker), index_(index), socket_(worker.io) {}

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
    key_ = shared_.settings.key;
    const std::string* expect = shared_.settings.expect.empty() ? &key_ : &shared_.settings.expect;
    if (shared_.settings.visit) {
      const VisitKey& k = kVisitRound[round_at_];
      key_.assign(1, k.key);
      expect = k.back_in_town ? &kTownPrompt : &kVisitPrompt;
      if (k.saves && shared_.counting) ++worker_.saves;
    }
    send(key_, [self = shared_from_this(), expect] {
      auto answered = [self](std::size_t which) {
        if (!self->shared_.loading) return;
        if (self->shared_.counting) {
          self->worker_.latencies_us.push_back(
              std::chrono::duration<double, std::micro>(Clock::now() - self->sent_).count());
        }
        self->advance(which);
        self->press();
      };
      if (self->shared_.settings.visit && self->kVisitRound[self->round_at_].key == kEnterKey) {
        // In again: admitted, or turned away until the next midnight.
        self->wait_for_any({&kVisitPrompt, &kTownPrompt}, answered);
      } else {
        self->wait_for_any({expect}, answered);
      }
    });
  }

  void close() {
    boost::system::error_code ignored;
    socket_.close(ignored);
  }

 private:
  void connected() {
    if (shared_.settings.sign_up) return sign_up();
    if (shared_.settings.log_on) return log_on();
    done_setup();
  }

  // The WebSocket handshake; from then on every byte goes in frames.
  void upgrade() {
    out_ = obrix::test::upgrade_request(shared_.settings.host, shared_.settings.port);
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

  // The user-id of this connection's user in this run.
  std::string userid() const { return bench::load_userid("ld", shared_.run_id, index_); }

  void sign_up() {
    const std::string userid = this->userid();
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

  // Logs on the user a sign-up of the same run made: the same accounts
  // round after round, so the host's account list stays as it is.
  void log_on() {
    const std::string password = shared_.settings.password + "\r\n";
    auto self = shared_from_this();
    step("User-id", userid() + "\r\n", [=] {
      self->step("Password:", password, [=] {
        self->wait_for(self->shared_.settings.expect, [=] { self->done_setup(); });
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

  // The next key of the round; `which` says which of the awaited texts
  // came (for the key that enters: 0 admitted, 1 turned away).
  void advance(std::size_t which) {
    if (!shared_.settings.visit) return;
    if (kVisitRound[round_at_].key == kEnterKey && which == 1) return;  // the same key again
    round_at_ = (round_at_ + 1) % std::size(kVisitRound);
  }

  // Waits for `prompt`, then sends `answer`, then goes on.
  void step(const std::string& prompt, const std::string& answer, std::function<void()> next) {
    auto self = shared_from_this();
    wait_for(prompt, [self, answer, next] { self->send(answer, next); });
  }

  void done_setup() {
    ++shared_.ready;
    notify_if_all();
  }

  void notify_if_all() {
    if (shared_.ready + shared_.failed != shared_.settings.connections) return;
    std::lock_guard lock(shared_.mutex);
    shared_.all_ready.notify_all();
  }

  void fail(const std::string& why) {
    if (failed_ || shared_.finished) return;
    failed_ = true;
    std::fprintf(stderr, "connection %d: %s\n", index_, why.c_str());
    ++shared_.failed;
    close();
    if (!shared_.loading) notify_if_all();
  }

  void send(const std::string& bytes, std::function<void()> next) {
    out_ = framed_ ? obrix::test::client_frame(bytes, random_) : bytes;
    boost::asio::async_write(socket_, boost::asio::buffer(out_),
                      [self = shared_from_this(), next](boost::system::error_code e, std::size_t) {
                        if (e) return self->fail("write: " + e.message());
                        next();
                      });
  }

  // Reads until `text` has arrived; what came before it and the text itself
  // are consumed.
  void wait_for(const std::string& text, std::function<void()> next) {
    auto owned = std::make_shared<const std::string>(text);  // lives until the text came
    wait_for_any({owned.get()}, [owned, next](std::size_t) { next(); });
  }

  // Reads until one of the texts has arrived (the earliest in the input),
  // and tells `next` which. The texts must outlive the wait.
  void wait_for_any(std::vector<const std::string*> texts, std::function<void(std::size_t)> next) {
    std::size_t best = std::string::npos, which = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const auto at = in_.find(*texts[i]);
      if (at < best) {
        best = at;
        which = i;
      }
    }
    if (best != std::string::npos) {
      in_.erase(0, best + texts[which]->size());
      return next(which);
    }
    socket_.async_read_some(boost::asio::buffer(buffer_),
                            [self = shared_from_this(), texts = std::move(texts), next = std::move(next)](
                                boost::system::error_code e, std::size_t n) mutable {
                              if (e) return self->fail("read: " + e.message());
                              if (self->framed_) {
                                self->frames_.feed(std::string_view(self->buffer_.data(), n), self->in_);
                              } else {
                                self->in_.append(self->buffer_.data(), n);
                              }
                              self->wait_for_any(std::move(texts), std::move(next));
                            });
  }

  struct VisitKey {
    char key;
    bool saves;         // an outcome that stores the player record
    bool back_in_town;  // answered by HALDRIM's list
  };
  static constexpr char kEnterKey = '1';

  Shared& shared_;
  Worker& worker_;
  int index_;
  boost::asio::ip::tcp::socket socket_;
  std::array<char, 4096> buffer_{};
  std::string in_;
  std::string out_;
  std::string key_;  // the key pressed last (what the echo server sends back)
  Clock::time_point sent_{};
  bool failed_ = false;
  std::size_t round_at_ = 0;
  bool framed_ = false;  // past the WebSocket handshake
  obrix::test::FrameReader frames_;
  std::mt19937 random_{std::random_device{}()};

  // Every Glimmerwell answer ends in exactly one prompt, which ends so;
  // HALDRIM's list ends with its way back to the host.
  static inline const std::string kVisitPrompt = "]\x1b[0;37m ";
  static inline const std::string kTownPrompt = "back to the host]";
  // One visit as a player plays it: the pool and an outcome ("t": two more
  // fights or hit points down, saved either way), the falls and one ("b":
  // charm up or a word cleared, saved), the ledge with the cheapest offering
  // (paid and saved when the gold is there) and a wish (saved when granted;
  // at the menu an unknown key), both trades offered and declined (each
  // reading the record), back to HALDRIM's list and in again.
  static constexpr VisitKey kVisitRound[] = {
      {'d', false, false}, {'t', true, false}, {'t', false, false}, {'b', true, false},
      {'m', false, false}, {'v', true, false}, {'g', true, false},  {'c', false, false},
      {'n', false, false}, {'l', false, false}, {'n', false, false}, {'r', false, true},
      {kEnterKey, false, false},
  };
};

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  CLI::App app("Loopback load: key presses per second and latency percentiles");
  app.add_option("--host", settings.host, "Server address (loopback only)")
      ->type_name("ADDR")
      ->capture_default_str();
  app.add_option("--port", settings.port, "Server port")->check(obrix_cli::kNumber)->capture_default_str();
  app.add_option("--connections", settings.connections, "Connections at once")
      ->check(CLI::Range(1, 1000))
      ->capture_default_str();
  app.add_option("--seconds", settings.seconds, "Seconds of load")->check(CLI::Range(0.1, 600.0))->capture_default_str();
  app.add_option("--warm-up", settings.warm_up,
                 "Seconds of keys pressed before the load window opens, not counted")
      ->capture_default_str();
  app.add_option("--setup-seconds", settings.setup_seconds, "Longest wait for the set-up")->capture_default_str();
  app.add_flag("--sign-up", settings.sign_up, "Sign up a fresh user on each connection first");
  app.add_flag("--log-on", settings.log_on,
               "Log on the users a --sign-up run with the same --run-id made (not with --visit)");
  bench::add_run_id(app, settings.run_id);
  app.add_flag("--visit", settings.visit, "Sign up, create a character and play whole Glimmerwell visits");
  app.add_flag("--web", settings.web, "Over the web terminal's WebSocket (--port is the web port)");
  app.add_option("--key", settings.key, "The key pressed")->type_name("KEY")->capture_default_str();
  app.add_option("--expect", settings.expect, "Text that ends each answer (default: the key)");
  app.add_option("--threads", settings.threads, "Threads that drive the connections")
      ->check(CLI::Range(1, 64))
      ->capture_default_str();
  app.add_option("--host-pid", settings.host_pid, "The server's pid: its CPU seconds over the load are printed");
  app.add_option("--midnight-ms", settings.midnight_ms,
                 "With --visit and --host-pid: the midnight event (SIGUSR1) this often, 0 never")
      ->check(CLI::Range(0, 60000))
      ->capture_default_str();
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
  if (settings.log_on && (settings.sign_up || settings.run_id.empty() || settings.expect.empty())) {
    std::fprintf(stderr, "--log-on needs --run-id and --expect, and goes with neither --sign-up nor --visit\n");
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
  if (settings.host_pid != 0 && !cpu_seconds(settings.host_pid)) {
    std::fprintf(stderr, "--host-pid %d: no such process to read\n", settings.host_pid);
    return 2;
  }
  if (settings.visit && (settings.host_pid == 0 || settings.midnight_ms == 0)) {
    std::fprintf(stderr, "note: without --host-pid (and --midnight-ms) no midnight comes: after the first "
                         "visit every connection is turned away\n");
  }

  Shared shared{settings};
  shared.run_id = settings.run_id.empty() ? bench::fresh_run_id() : settings.run_id;
  std::vector<std::unique_ptr<Worker>> workers;
  for (int t = 0; t < settings.threads; ++t) workers.push_back(std::make_unique<Worker>());
  using Guard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;
  std::vector<Guard> guards;
  for (auto& w : workers) guards.emplace_back(w->io.get_executor());
  for (int i = 0; i < settings.connections; ++i) {
    Worker& w = *workers[static_cast<std::size_t>(i % settings.threads)];
    w.connections.push_back(std::make_shared<Connection>(shared, w, i));
  }
  std::vector<std::thread> threads;
  for (auto& w : workers) {
    threads.emplace_back([&w = *w] {
      for (auto& c : w.connections) c->start();
      w.io.run();
    });
  }
  auto on_every_worker = [&](auto what) {
    for (auto& w : workers) {
      boost::asio::post(w->io, [&w = *w, what] {
        for (auto& c : w.connections) what(*c);
      });
    }
  };
  auto stop_all = [&] {
    shared.finished = true;
    on_every_worker([](Connection& c) { c.close(); });
    for (auto& g : guards) g.reset();
    for (auto& t : threads) t.join();
  };

  {
    std::unique_lock lock(shared.mutex);
    const bool all = shared.all_ready.wait_for(
        lock, std::chrono::duration<double>(settings.setup_seconds),
        [&] { return shared.ready + shared.failed == settings.connections; });
    if (!all || shared.ready == 0) {
      lock.unlock();
      std::fprintf(stderr, "set-up did not finish in %.0f s (%d of %d ready)\n", settings.setup_seconds,
                   shared.ready.load(), settings.connections);
      stop_all();
      std::fprintf(stderr, "no load was run\n");
      return 1;
    }
  }

  // Every connection presses keys from now on; the window that counts opens
  // after the warm-up, once the first rounds (cold caches and buffers, the
  // connections all starting at once) are over.
  shared.loading = true;
  on_every_worker([](Connection& c) { c.press(); });
  std::this_thread::sleep_for(std::chrono::duration<double>(settings.warm_up));
  const std::optional<double> cpu_before = settings.host_pid != 0 ? cpu_seconds(settings.host_pid) : std::nullopt;
  const Clock::time_point load_start = Clock::now();
  shared.counting = true;
  const Clock::time_point load_end_due =
      load_start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(settings.seconds));
  const bool midnights = settings.visit && settings.host_pid != 0 && settings.midnight_ms > 0;
  int midnights_sent = 0;
  for (Clock::time_point next = load_start; Clock::now() < load_end_due;) {
    if (midnights && Clock::now() >= next) {
      ::kill(settings.host_pid, SIGUSR1);
      ++midnights_sent;
      next += std::chrono::milliseconds(settings.midnight_ms);
    }
    std::this_thread::sleep_until(std::min(load_end_due, midnights ? next : load_end_due));
  }
  shared.counting = false;
  const Clock::time_point load_end = Clock::now();
  const std::optional<double> cpu_after = settings.host_pid != 0 ? cpu_seconds(settings.host_pid) : std::nullopt;
  shared.loading = false;
  stop_all();

  std::vector<double> latencies;
  std::size_t saves = 0;
  for (const auto& w : workers) {
    latencies.insert(latencies.end(), w->latencies_us.begin(), w->latencies_us.end());
    saves += w->saves;
  }
  std::sort(latencies.begin(), latencies.end());
  const double seconds = std::chrono::duration<double>(load_end - load_start).count();
  std::printf("%d connections (%d failed), %d threads, %.1f s: %zu key presses, %.0f per second\n",
              shared.ready.load(), shared.failed.load(), settings.threads, seconds, latencies.size(),
              static_cast<double>(latencies.size()) / seconds);
  std::printf("latency us: p50 %.0f  p90 %.0f  p99 %.0f  p99.9 %.0f  max %.0f\n", percentile(latencies, 0.5),
              percentile(latencies, 0.9), percentile(latencies, 0.99), percentile(latencies, 0.999),
              latencies.empty() ? 0.0 : latencies.back());
  if (settings.visit) {
    std::printf("visits: %zu saving keys pressed (%.0f%% of the keys), %d midnights\n", saves,
                latencies.empty() ? 0.0 : 100.0 * static_cast<double>(saves) / static_cast<double>(latencies.size()),
                midnights_sent);
  }
  if (cpu_before && cpu_after && !latencies.empty()) {
    const double cpu = *cpu_after - *cpu_before;
    std::printf("server CPU: %.3f s over the load, %.2f us per key, %.0f%% of one core\n", cpu,
                cpu * 1e6 / static_cast<double>(latencies.size()), 100.0 * cpu / seconds);
  }
  return shared.failed == 0 ? 0 : 1;
}
