#include "net/server.h"

#include <algorithm>
#include <csignal>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "host/local_midnight.h"
#include "net/session.h"

namespace net {
namespace {

constexpr auto kAcceptRetry = std::chrono::milliseconds(200);

}  // namespace

Server::Server(boost::asio::io_context& io, host::Runtime& runtime, ServerLimits limits)
    : io_(io),
      runtime_(runtime),
      limits_(limits),
      acceptor_(io),
      tick_timer_(io),
      retry_timer_(io),
      stop_timer_(io),
      midnight_timer_(io),
      signals_(io) {}

Server::~Server() {
  end_all("the server stopped");
  sessions_.clear();
}

std::optional<std::string> Server::listen(const std::string& address, uint16_t port) {
  boost::system::error_code error;
  const boost::asio::ip::address ip = boost::asio::ip::make_address(address, error);
  if (error) return fmt::format("cannot listen on {}: not an address", address);
  const boost::asio::ip::tcp::endpoint endpoint(ip, port);
  acceptor_.open(endpoint.protocol(), error);
  if (!error) acceptor_.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true), error);
  if (!error) acceptor_.bind(endpoint, error);
  if (!error) acceptor_.listen(boost::asio::socket_base::max_listen_connections, error);
  if (error) {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    return fmt::format("cannot listen on {} port {}: {}", address, port, error.message());
  }
  return std::nullopt;
}

uint16_t Server::port() const {
  boost::system::error_code error;
  const auto endpoint = acceptor_.local_endpoint(error);
  return error ? 0 : endpoint.port();
}

void Server::start() {
  accept();
  schedule_tick();
  schedule_midnight(std::time(nullptr));
  if (limits_.handle_signals) {
    signals_.add(SIGINT);
    signals_.add(SIGTERM);
    signals_.add(SIGUSR1);
    wait_signal();
  }
}

void Server::accept() {
  acceptor_.async_accept([this](const boost::system::error_code& error, boost::asio::ip::tcp::socket socket) {
    if (error == boost::asio::error::operation_aborted || stopping_) return;
    if (error) {
      // Out of descriptors, for example: try again shortly instead of
      // spinning on the same error.
      runtime_.console().line(fmt::format("accepting a connection failed: {}", error.message()));
      retry_timer_.expires_after(kAcceptRetry);
      retry_timer_.async_wait([this](const boost::system::error_code& e) {
        if (!e && !stopping_) accept();
      });
      return;
    }
    accepted(std::move(socket));
    accept();
  });
}

void Server::accepted(boost::asio::ip::tcp::socket socket) {
  const int channel = runtime_.open_logon_channel();
  auto session = std::make_shared<Session>(*this, std::move(socket), channel);
  sessions_.emplace(session.get(), session);
  session->start();
}

void Server::forget(Session* session) {
  sessions_.erase(session);
  if (stopping_ && sessions_.empty()) stopped();
}

void Server::schedule_tick() {
  tick_timer_.expires_after(limits_.tick);
  tick_timer_.async_wait([this](const boost::system::error_code& error) {
    if (error || stopping_) return;
    on_tick();
    schedule_tick();
  });
}

void Server::on_tick() {
  const auto now = std::chrono::steady_clock::now();
  runtime_.tick(now);
  check_idle(now);
  deliver_all();
}

void Server::wake() {
  boost::asio::post(io_, [this] {
    if (!stopping_) on_tick();
  });
}

void Server::check_idle(std::chrono::steady_clock::time_point now) {
  std::vector<Session*> idle;
  for (const auto& [session, owner] : sessions_) {
    if (session->channel() < 0) continue;
    const auto limit = session->logged_on() ? limits_.idle : limits_.logon_idle;
    if (limit.count() > 0 && now - session->last_input() >= limit) idle.push_back(session);
  }
  for (Session* session : idle) {
    session->close_after("\nNo input for too long; goodbye.\n", "idle too long");
  }
}

void Server::deliver_all() {
  // A session may end while delivering: walk a copy.
  std::vector<std::shared_ptr<Session>> all;
  all.reserve(sessions_.size());
  for (const auto& [session, owner] : sessions_) all.push_back(owner);
  for (const auto& session : all) session->deliver();
}

void Server::schedule_midnight(std::time_t after) {
  const std::time_t due = host::next_local_midnight(after);
  midnight_timer_.expires_at(std::chrono::system_clock::from_time_t(due));
  midnight_timer_.async_wait([this, due](const boost::system::error_code& error) {
    if (error || stopping_) return;
    midnight();
    // From the midnight just passed, not from the clock: a timer that fires
    // a moment early must not run the same midnight twice.
    schedule_midnight(std::max(due, std::time(nullptr)));
  });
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
  acceptor_.close(ignored);
  tick_timer_.cancel();
  retry_timer_.cancel();
  midnight_timer_.cancel();
  runtime_.shutdown();
  std::vector<std::shared_ptr<Session>> all;
  for (const auto& [session, owner] : sessions_) all.push_back(owner);
  for (const auto& session : all) session->close_after("", "the host shut down");
  if (sessions_.empty()) return stopped();
  // Sessions linger at most this long; then whatever is left is cut.
  stop_timer_.expires_after(limits_.linger);
  stop_timer_.async_wait([this](const boost::system::error_code& error) {
    if (!error) end_all("the host shut down");
  });
}

void Server::end_all(const char* why) {
  std::vector<std::shared_ptr<Session>> all;
  for (const auto& [session, owner] : sessions_) all.push_back(owner);
  for (const auto& session : all) session->end(why);
}

void Server::stopped() {
  // Nothing is left to wait for: io.run() returns.
  stop_timer_.cancel();
  boost::system::error_code ignored;
  signals_.cancel(ignored);
  signals_.clear(ignored);
}

}  // namespace net
