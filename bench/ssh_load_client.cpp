// The loopback load over SSH, with libssh's client: many sessions at once,
// each signed up as a fresh user and pressing a key at the main menu, for a
// fixed time. Prints what load_client prints (key presses per second,
// latency percentiles, the server's CPU per key with --host-pid), so that
// bench/load_rounds.py reads both alike:
//   ssh_load_client --port 2222 --connections 64 --host-pid PID
// As with load_client, --run-id names the users, and --log-on logs on (by
// password) the users an earlier run with the same id signed up, instead
// of signing up new ones:
//   ssh_load_client --port 2222 --run-id 123456 ...
//   ssh_load_client --port 2222 --run-id 123456 --log-on ...
//
// Each thread presses the key on all its sessions, then reads every answer
// in turn: every session has a key under way at once, as with load_client,
// but an answer counts only when its thread comes to read it, so the
// latencies are its thread's round, not one key's.
//
// Every session comes from one loopback address: the host's data directory
// must turn off the per-address limits in host.toml first (as for
// load_client).
#include <libssh/libssh.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "command_line.h"
#include "load_figures.h"
#include "load_users.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Settings {
  uint16_t port = 2222;
  int connections = 16;
  double seconds = 5;
  double warm_up = 1;
  int threads = 1;
  int setup_threads = 8;
  int host_pid = 0;
  std::string key = "z";
  std::string expect = "choice: ";
  std::string password = "load-test-pw";
  bool log_on = false;  // log on the users an earlier run of the same --run-id signed up
  std::string run_id;   // empty: a fresh one
  std::string ciphers;  // the client's offer, best first; libssh's own when empty
};

// One client session, blocking, driven by one thread at a time.
class Session {
 public:
  Session() : session_(ssh_new()) {}
  ~Session() {
    if (channel_ != nullptr) ssh_channel_free(channel_);
    ssh_disconnect(session_);
    ssh_free(session_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Connects as `new`, opens a shell on a pty and signs up `userid` (with
  // --log-on: connects as `userid` with its password); the reason when any
  // step fails.
  std::optional<std::string> set_up(const Settings& settings, const std::string& userid) {
    const bool no_config = false;
    const int quiet = SSH_LOG_NOLOG;
    const long timeout = 60;
    const unsigned int port = settings.port;
    ssh_options_set(session_, SSH_OPTIONS_HOST, "127.0.0.1");
    ssh_options_set(session_, SSH_OPTIONS_PORT, &port);
    ssh_options_set(session_, SSH_OPTIONS_USER, settings.log_on ? userid.c_str() : "new");
    ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &no_config);
    ssh_options_set(session_, SSH_OPTIONS_LOG_VERBOSITY, &quiet);
    ssh_options_set(session_, SSH_OPTIONS_TIMEOUT, &timeout);
    if (!settings.ciphers.empty() &&
        (ssh_options_set(session_, SSH_OPTIONS_CIPHERS_C_S, settings.ciphers.c_str()) != SSH_OK ||
         ssh_options_set(session_, SSH_OPTIONS_CIPHERS_S_C, settings.ciphers.c_str()) != SSH_OK)) {
      return fmt::format("--ciphers: {}", ssh_get_error(session_));
    }
    if (ssh_connect(session_) != SSH_OK) return fmt::format("connect: {}", ssh_get_error(session_));
    const int auth = settings.log_on
                         ? ssh_userauth_password(session_, nullptr, settings.password.c_str())
                         : ssh_userauth_none(session_, nullptr);
    if (auth != SSH_AUTH_SUCCESS) return fmt::format("authentication of {} refused", userid);
    channel_ = ssh_channel_new(session_);
    if (channel_ == nullptr || ssh_channel_open_session(channel_) != SSH_OK ||
        ssh_channel_request_pty_size(channel_, "xterm", 80, 24) != SSH_OK ||
        ssh_channel_request_shell(channel_) != SSH_OK) {
      return fmt::format("shell: {}", ssh_get_error(session_));
    }
    if (!settings.log_on) {
      const std::string password = settings.password + "\r";
      const std::pair<const char*, std::string> steps[] = {{"Choose a user-id", userid + "\r"},
                                                           {"Choose a password", password},
                                                           {"again", password}};
      for (const auto& [prompt, answer] : steps) {
        if (!wait_for(prompt)) return fmt::format("no \"{}\"", prompt);
        if (!send(answer)) return std::string("write failed");
      }
    }
    if (!wait_for(settings.expect))
      return fmt::format("no \"{}\" after the {}", settings.expect,
                         settings.log_on ? "log-on" : "sign-up");
    return std::nullopt;
  }

  bool send(const std::string& bytes) {
    return ssh_channel_write(channel_, bytes.data(), static_cast<uint32_t>(bytes.size())) ==
           static_cast<int>(bytes.size());
  }

  // Reads until `text` has come after what was already found.
  bool wait_for(const std::string& text) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (received_.find(text, scanned_) == std::string::npos) {
      if (Clock::now() > deadline) return false;
      char buffer[4096];
      const int n = ssh_channel_read_timeout(channel_, buffer, sizeof buffer, 0, 100);
      if (n < 0 || (n == 0 && ssh_channel_is_eof(channel_))) return false;
      received_.append(buffer, static_cast<std::size_t>(n));
    }
    scanned_ = received_.find(text, scanned_) + text.size();
    // What was read before the answer is not needed again.
    received_.erase(0, scanned_);
    scanned_ = 0;
    return true;
  }

 private:
  ssh_session session_;
  ssh_channel channel_ = nullptr;
  std::string received_;
  std::size_t scanned_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  CLI::App app("Loopback load over SSH: key presses per second and latency percentiles");
  app.add_option("--port", settings.port, "The host's SSH port")
      ->check(obrix_cli::kNumber)
      ->capture_default_str();
  app.add_option("--connections", settings.connections, "Sessions at once")
      ->check(CLI::Range(1, 1000))
      ->capture_default_str();
  app.add_option("--seconds", settings.seconds, "Seconds of load")
      ->check(CLI::Range(0.1, 600.0))
      ->capture_default_str();
  app.add_option("--warm-up", settings.warm_up,
                 "Seconds of keys pressed before the load window opens, not counted")
      ->capture_default_str();
  app.add_option("--threads", settings.threads, "Threads that press the keys")
      ->check(CLI::Range(1, 64))
      ->capture_default_str();
  app.add_option("--setup-threads", settings.setup_threads,
                 "Threads that sign the sessions up or log them on")
      ->check(CLI::Range(1, 64))
      ->capture_default_str();
  app.add_option("--host-pid", settings.host_pid,
                 "The server's pid: its CPU seconds over the load are printed");
  app.add_option("--key", settings.key, "The key pressed")->type_name("KEY")->capture_default_str();
  app.add_option("--expect", settings.expect, "Text that ends each answer")->capture_default_str();
  app.add_flag("--log-on", settings.log_on,
               "Log on the users an earlier run with the same --run-id signed up");
  bench::add_run_id(app, settings.run_id);
  app.add_option("--ciphers", settings.ciphers,
                 "The ciphers the client offers, best first (as a client's configuration would); "
                 "libssh's own order when not given");
  obrix_cli::add_version(app, "ssh_load_client");
  if (const int status = obrix_cli::parse(app, "ssh_load_client", argc, argv); status >= 0)
    return status;
  if (settings.log_on && settings.run_id.empty()) {
    std::fprintf(stderr, "--log-on needs --run-id: the id of the run that signed the users up\n");
    return 2;
  }
  if (settings.host_pid != 0 && !bench::cpu_seconds(settings.host_pid)) {
    std::fprintf(stderr, "--host-pid %d: no such process to read\n", settings.host_pid);
    return 2;
  }
  ssh_init();

  // Set up on threads of their own: each sign-up or log-on waits for its
  // password's hash.
  const std::string run_id = settings.run_id.empty() ? bench::fresh_run_id() : settings.run_id;
  std::vector<std::unique_ptr<Session>> sessions(static_cast<std::size_t>(settings.connections));
  std::atomic<int> next = 0;
  std::atomic<int> failed = 0;
  std::mutex print;
  {
    std::vector<std::thread> setting_up;
    for (int t = 0; t < settings.setup_threads; ++t) {
      setting_up.emplace_back([&] {
        for (int i; (i = next++) < settings.connections;) {
          auto session = std::make_unique<Session>();
          if (auto why = session->set_up(settings, bench::load_userid("ls", run_id, i))) {
            std::lock_guard lock(print);
            std::fprintf(stderr, "session %d: %s\n", i, why->c_str());
            ++failed;
            continue;
          }
          sessions[static_cast<std::size_t>(i)] = std::move(session);
        }
      });
    }
    for (auto& t : setting_up) t.join();
  }
  if (failed > 0) {
    std::fprintf(stderr, "%d of %d sessions failed their set-up; no load was run\n", failed.load(),
                 settings.connections);
    return 1;
  }

  std::atomic<bool> loading = true;
  std::atomic<bool> counting = false;
  std::atomic<int> broken = 0;
  std::vector<std::vector<double>> latencies(static_cast<std::size_t>(settings.threads));
  std::vector<std::thread> pressing;
  for (int t = 0; t < settings.threads; ++t) {
    pressing.emplace_back([&, t] {
      std::vector<Session*> mine;
      for (std::size_t i = static_cast<std::size_t>(t); i < sessions.size();
           i += static_cast<std::size_t>(settings.threads)) {
        mine.push_back(sessions[i].get());
      }
      std::vector<Clock::time_point> sent(mine.size());
      auto& figures = latencies[static_cast<std::size_t>(t)];
      while (loading) {
        for (std::size_t i = 0; i < mine.size(); ++i) {
          sent[i] = Clock::now();
          if (!mine[i]->send(settings.key)) return void(++broken);
        }
        const bool counted = counting;
        for (std::size_t i = 0; i < mine.size(); ++i) {
          if (!mine[i]->wait_for(settings.expect)) return void(++broken);
          if (counted && counting) {
            figures.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - sent[i]).count());
          }
        }
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(settings.warm_up));
  const std::optional<double> cpu_before =
      settings.host_pid != 0 ? bench::cpu_seconds(settings.host_pid) : std::nullopt;
  const Clock::time_point load_start = Clock::now();
  counting = true;
  std::this_thread::sleep_for(std::chrono::duration<double>(settings.seconds));
  counting = false;
  const Clock::time_point load_end = Clock::now();
  const std::optional<double> cpu_after =
      settings.host_pid != 0 ? bench::cpu_seconds(settings.host_pid) : std::nullopt;
  loading = false;
  for (auto& t : pressing) t.join();

  std::vector<double> all;
  for (const auto& figures : latencies) all.insert(all.end(), figures.begin(), figures.end());
  std::sort(all.begin(), all.end());
  const double seconds = std::chrono::duration<double>(load_end - load_start).count();
  std::printf("%d connections (%d failed), %d threads, %.1f s: %zu key presses, %.0f per second\n",
              settings.connections, broken.load(), settings.threads, seconds, all.size(),
              static_cast<double>(all.size()) / seconds);
  std::printf("latency us: p50 %.0f  p90 %.0f  p99 %.0f  p99.9 %.0f  max %.0f\n",
              bench::percentile(all, 0.5), bench::percentile(all, 0.9),
              bench::percentile(all, 0.99), bench::percentile(all, 0.999),
              all.empty() ? 0.0 : all.back());
  if (cpu_before && cpu_after && !all.empty()) {
    const double cpu = *cpu_after - *cpu_before;
    std::printf("server CPU: %.3f s over the load, %.2f us per key, %.0f%% of one core\n", cpu,
                cpu * 1e6 / static_cast<double>(all.size()), 100.0 * cpu / seconds);
  }
  sessions.clear();
  ssh_finalize();
  return broken == 0 ? 0 : 1;
}
