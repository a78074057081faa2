#include "net/server.h"

#include <pthread.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "host/api.h"
#include "host/catalogue/host_texts.h"
#include "host/util/local_midnight.h"
#include "host/util/status.h"
#include "net/connection.h"
#include "text/ascii.h"

namespace net {
namespace {

constexpr auto kAcceptRetry = std::chrono::milliseconds(200);
// Connections that may be closing beyond the channels and the callers who
// have not logged on.
constexpr int kClosingRoom = 16;
// Connections at once to the listeners counted apart (the metrics').
constexpr int kApartTotal = 16;

int open_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1 << 20;
  return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
}

// The address as trusted proxies are written ("::ffff:10.0.0.1" as
// "10.0.0.1").
std::string plain_address(const boost::asio::ip::tcp::socket& socket) {
  boost::system::error_code error;
  auto address = socket.remote_endpoint(error).address();
  if (error) return {};
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
  }
  return address.to_string();
}

}  // namespace

int raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  return open_descriptor_limit();
}

Server::Server(boost::asio::io_context& io, host::Runtime& runtime, ServerLimits limits)
    : io_(io),
      runtime_(runtime),
      limits_(limits),
      tick_timer_(io),
      stop_timer_(io),
      clock_(limits.clock_speed),
      signals_(io),
      admission_({}),
      apart_({}),
      told_({}) {
  // Caught from now on, before the host says it listens.
  if (limits_.handle_signals) {
    sigset_t caught;
    sigemptyset(&caught);
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) {
      signals_.add(number);
      sigaddset(&caught, number);
    }
    // The program may have held them back since it began; those that came
    // meanwhile arrive now, and are caught.
    pthread_sigmask(SIG_UNBLOCK, &caught, nullptr);
  }
}

Server::~Server() {
  end_all("the server stopped");
  connections_.clear();
  if (spare_descriptor_ >= 0) ::close(spare_descriptor_);
}

namespace {

// Why a listener could not be had, by the setting the operator would change:
// the address's for an address this machine does not have, else the port's.
std::string listen_error(const host::ListenAt& at, const boost::system::error_code& error) {
  std::string reason = error.message();
  if (!reason.empty())
    reason[0] = obrix::ascii_lower(reason[0]);
  if (error == boost::asio::error::access_denied && at.port != 0 && at.port < 1024)
    reason += " (a port below 1024 needs CAP_NET_BIND_SERVICE)";
  const bool address_fault =
      error == boost::asio::error::address_family_not_supported || error.value() == EADDRNOTAVAIL;
  if (address_fault && !at.address_setting.empty())
    return fmt::format("{} {}: {}", at.address_setting, at.address, reason);
  if (!address_fault && !at.port_setting.empty())
    return fmt::format("{} {}: {}", at.port_setting, at.port, reason);
  return fmt::format("cannot listen on {} port {}: {}", at.address, at.port, reason);
}

}  // namespace

host::Status Server::listen(const host::ListenAt& at, Accepted accepted) {
  auto listener = std::make_unique<Listener>(io_);
  listener->accepted = std::move(accepted);
  auto& acceptor = listener->acceptor;
  boost::system::error_code error;
  const boost::asio::ip::address ip = boost::asio::ip::make_address(at.address, error);
  if (error) {
    if (!at.address_setting.empty())
      return host::Status::error(
          fmt::format("{} {}: not an address", at.address_setting, at.address));
    return host::Status::error(fmt::format("cannot listen on {}: not an address", at.address));
  }
  const boost::asio::ip::tcp::endpoint endpoint(ip, at.port);
  acceptor.open(endpoint.protocol(), error);
  if (!error) acceptor.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(boost::asio::socket_base::max_listen_connections, error);
  if (error) {
    boost::system::error_code ignored;
    acceptor.close(ignored);
    return host::Status::error(listen_error(at, error));
  }
  listeners_.push_back(std::move(listener));
  return host::Status::success();
}

uint16_t Server::port(std::size_t listener) const {
  if (listener >= listeners_.size()) return 0;
  boost::system::error_code error;
  const auto endpoint = listeners_[listener]->acceptor.local_endpoint(error);
  return error ? 0 : endpoint.port();
}

void Server::trust_proxies(std::size_t listener, std::vector<std::string> addresses) {
  if (listener < listeners_.size()) listeners_[listener]->trusted = std::move(addresses);
}

void Server::count_apart(std::size_t listener) {
  if (listener < listeners_.size()) listeners_[listener]->apart = true;
}

void Server::start() {
  // The bounds as the channels and the descriptors make them.
  const int channels = host::channel_count > 0 ? host::channel_count : host::kDefaultChannels;
  AdmissionLimits admit;
  admit.per_address = limits_.per_address;
  admit.pre_logon = limits_.pre_logon >= 0
                       ? limits_.pre_logon
                       : std::max(channels / 4, 2 * (limits_.per_address > 0 ? limits_.per_address : 8));
  admit.pre_logon_per_address = limits_.pre_logon_per_address > 0 ? limits_.pre_logon_per_address : limits_.per_address;
  admit.quiet_grace = limits_.quiet_grace;
  admit.early_start = limits_.early_start >= 0 ? limits_.early_start : admit.pre_logon / 2;
  admit.total = limits_.connections > 0 ? limits_.connections
                                        : channels + (admit.pre_logon > 0 ? admit.pre_logon : channels) + kClosingRoom;
  descriptor_limit_ = open_descriptor_limit();
  // Two descriptors for each (an SSH connection's libssh has its own), and
  // the told callers one each.
  const int told = std::max(limits_.per_address, 1) * 4;
  const int budget =
      std::max(1, (descriptor_limit_ - limits_.descriptor_reserve - told - kApartTotal) / 2);
  admit.total = std::min(admit.total, budget);
  admission_.set_limits(admit);
  apart_.set_limits({limits_.per_address, kApartTotal, 0, 0});
  told_.set_limits({std::max(limits_.per_address, 1), told, 0, 0});
  if (spare_descriptor_ < 0) spare_descriptor_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // Before the first caller: a midnight missed while the host was down.
  runtime_.run_midnight_if_due();
  next_midnight_ = host::next_local_midnight(static_cast<std::time_t>(runtime_.clock().now()));
  started_ = true;
  for (const auto& connection : all_connections()) connection->start();
  for (const auto& listener : listeners_) accept(*listener);
  schedule_tick();
  if (limits_.handle_signals) wait_signal();
}

void Server::accept(Listener& listener) {
  listener.acceptor.async_accept([this, &listener](const boost::system::error_code& error,
                                                   boost::asio::ip::tcp::socket socket) {
    if (error == boost::asio::error::operation_aborted || stopping_) return;
    if (error) return accept_failed(listener, error);
    admit(listener, std::move(socket));
    accept(listener);
  });
}

void Server::accept_failed(Listener& listener, const boost::system::error_code& error) {
  if (error == boost::asio::error::no_descriptors && spare_descriptor_ >= 0) {
    // Out of descriptors: the spare one makes room to take the waiting
    // caller off the queue and close it, rather than leave it hanging.
    ::close(spare_descriptor_);
    const int taken = ::accept4(listener.acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
    if (taken >= 0) ::close(taken);
    spare_descriptor_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  // Try again shortly instead of spinning on the same error; a flood of
  // them is counted rather than printed.
  const std::string text = fmt::format("accepting a connection failed: {}", error.message());
  runtime_.address_line(text, "", text);
  listener.retry_timer.expires_after(kAcceptRetry);
  listener.retry_timer.async_wait([this, &listener](const boost::system::error_code& e) {
    if (!e && !stopping_) accept(listener);
  });
}

void Server::admit(Listener& listener, boost::asio::ip::tcp::socket socket) {
  const auto refuse = [this, &socket](std::string_view address, std::string_view why,
                                      const char* limit) {
    runtime_.metrics().refused(limit);
    const std::string text = fmt::format("{}: closed at once: {}", remote_peer(socket), why);
    runtime_.address_line(why, address, text);
    boost::system::error_code ignored;
    socket.close(ignored);
  };
  const std::string address = remote_address(socket);
  if (socket.native_handle() >= descriptor_limit_ - limits_.descriptor_reserve) {
    return refuse(address, "the host's descriptors are kept for its files", "descriptors");
  }
  const std::string plain = plain_address(socket);
  const bool by_address =
      std::find(listener.trusted.begin(), listener.trusted.end(), plain) == listener.trusted.end();
  Admission::Verdict verdict = (listener.apart ? apart_ : admission_).admit(address, by_address);
  if (verdict.refusal == Admission::Refusal::in_all)
    return refuse(address, "the host holds all the connections it may", "connections");
  if (verdict.refusal == Admission::Refusal::from_address ||
      verdict.refusal == Admission::Refusal::before_logon) {
    // Told in the caller's own protocol, as long as the address has few
    // such callers.
    const bool busy = verdict.refusal == Admission::Refusal::before_logon;
    verdict = told_.admit(address);
    if (!verdict.ticket) {
      return busy ? refuse(address, "too many callers are logging on", "pre_logon")
                  : refuse(address, "too many connections from the address", "per_address");
    }
    admitted_ = {std::move(verdict.ticket), true, busy};
  } else {
    admitted_ = {std::move(verdict.ticket), false, false};
  }
  if (limits_.send_buffer > 0) {
    boost::system::error_code ignored;  // the kernel's own buffer serves as well
    socket.set_option(boost::asio::socket_base::send_buffer_size(limits_.send_buffer), ignored);
  }
  listener.accepted(std::move(socket));
  admitted_ = {};  // a front end that did not take it: released
}

Server::Admitted Server::take_admitted() { return std::exchange(admitted_, {}); }

int Server::open_channel(std::string_view address) {
  if (admitted_.busy) {
    runtime_.metrics().refused("pre_logon");
    return kTooManyLoggingOn;
  }
  if (admitted_.refused || !address_has_room(address)) {
    runtime_.metrics().refused("per_address");
    return kTooManyFromAddress;
  }
  const int channel = runtime_.open_logon_channel(address);
  if (channel < 0) runtime_.metrics().refused("channels");
  return channel;
}

bool Server::address_has_room(std::string_view address) const {
  return limits_.per_address <= 0 || runtime_.channels_from(address) < limits_.per_address;
}

void Server::attach(std::shared_ptr<Connection> connection) {
  Connection* key = connection.get();
  connections_.emplace(key, std::move(connection));
  if (started_) key->start();
}

void Server::forget(Connection* connection) {
  connections_.erase(connection);
  if (!connections_.empty()) return;
  if (stopping_) return stopped();
  if (limits_.until_last_connection) stop();
}

void Server::on_stop(std::function<void()> hook) { stop_hooks_.push_back(std::move(hook)); }

void Server::schedule_tick() {
  tick_timer_.expires_after(limits_.tick);
  tick_timer_.async_wait([this](const boost::system::error_code& error) {
    if (error || stopping_) return;
    runtime_.metrics().loop_late(std::chrono::steady_clock::now() - tick_timer_.expiry());
    on_tick();
    schedule_tick();
  });
}

void Server::on_tick() {
  runtime_.tick(std::chrono::steady_clock::now());
  check_midnight();
  const LoopClock::time_point now = clock_.now();
  check_idle(now);
  for (const auto& connection : all_connections()) connection->time_passed(now);
  deliver_all();
}

void Server::wake() {
  boost::asio::post(io_, [this] {
    if (!stopping_) on_tick();
  });
}

void Server::check_idle(LoopClock::time_point now) {
  std::vector<Connection*> idle;
  for (const auto& [connection, owner] : connections_) {
    if (!connection->holds_channel() || connection->host_busy() || !connection->idle_applies())
      continue;
    const std::chrono::steady_clock::duration limit =
        connection->logged_on() ? limits_.idle : limits_.logon_idle;
    if (limit.count() <= 0) continue;
    const auto quiet = now - connection->last_input();
    if (quiet >= limit) {
      idle.push_back(connection);
      continue;
    }
    // A minute before the log-off (half the idle time when that is less)
    // the user hears how long is left, wherever they are; any key starts
    // the wait afresh.
    const std::chrono::steady_clock::duration warn_before =
        std::min<std::chrono::steady_clock::duration>(std::chrono::minutes(1), limit / 2);
    if (quiet >= limit - warn_before && connection->idle_warning_due()) {
      connection->idle_warned();
      const auto left = std::chrono::ceil<std::chrono::seconds>(limit - quiet).count();
      runtime_.notice(connection->channel(), runtime_.texts().format(host::HostText::kIdleWarning,
                                                                     static_cast<long long>(left)));
    }
  }
  for (Connection* connection : idle) {
    connection->close_after(runtime_.texts().text(host::HostText::kIdleGoodbye), "idle too long");
  }
}

void Server::deliver_all() {
  // A connection may end while delivering: walk a copy.
  for (const auto& connection : all_connections()) connection->deliver();
}

void Server::check_midnight() {
  // The runtime's clock, which a test sets; checked on every tick, so a
  // machine that slept through midnight runs it when it wakes.
  const auto now = static_cast<std::time_t>(runtime_.clock().now());
  if (now < next_midnight_) return;
  const std::time_t due = next_midnight_;
  if (limits_.shared_midnight) {
    // At midnight every door on the data directory wakes; the first to
    // take its turn runs the event for all of them.
    if (runtime_.run_midnight_if_due()) deliver_all();
  } else {
    midnight();
  }
  // From the midnight just passed, not from the clock alone: a clock a
  // moment behind must not run the same midnight twice.
  next_midnight_ = host::next_local_midnight(std::max(due, now));
}

void Server::midnight() {
  runtime_.console().line("the daily event runs");
  runtime_.run_midnight();
  deliver_all();
}

void Server::wait_signal() {
  signals_.async_wait([this](const boost::system::error_code& error, int number) {
    if (error) return;
    if (number == SIGUSR1) {
      midnight();
      wait_signal();
      return;
    }
    runtime_.console().line(fmt::format("signal {}: shutting down", number));
    stop();
  });
}

void Server::stop() {
  if (stopping_) return;
  stopping_ = true;
  boost::system::error_code ignored;
  for (const auto& listener : listeners_) {
    listener->acceptor.close(ignored);
    listener->retry_timer.cancel();
  }
  tick_timer_.cancel();
  for (const auto& hook : stop_hooks_) hook();
  if (limits_.hang_up_at_stop) end_all("the host shut down");
  runtime_.shutdown();
  for (const auto& connection : all_connections()) connection->close_after("", "the host shut down");
  if (connections_.empty()) return stopped();
  // Connections linger at most this long; then whatever is left is cut.
  stop_timer_.expires_after(limits_.linger);
  stop_timer_.async_wait([this](const boost::system::error_code& error) {
    if (!error) end_all("the host shut down");
  });
}

void Server::end_all(const char* why) {
  for (const auto& connection : all_connections()) connection->end(why);
}

std::vector<std::shared_ptr<Connection>> Server::all_connections() const {
  std::vector<std::shared_ptr<Connection>> all;
  all.reserve(connections_.size());
  for (const auto& [connection, owner] : connections_) all.push_back(owner);
  return all;
}

void Server::stopped() {
  // Nothing is left to wait for: io.run() returns.
  stop_timer_.cancel();
  boost::system::error_code ignored;
  signals_.cancel(ignored);
  signals_.clear(ignored);
}

}  // namespace net
