// What the tests of the servers share: a runtime and a server whose loop
// runs on a thread of its own, and the ways the test's thread asks that
// loop what it sees. A test builds `runtime` and `server` on `io`, then
// calls run_loop().
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "host/accounts/logon.h"
#include "host/runtime/runtime.h"
#include "net/server.h"
#include "support/loopback_client.h"
#include "support/temp_dir.h"

namespace obrix::test {

class ServedLoop : public ::testing::Test {
 protected:
  // `runtime` with `channels` channels and the module `init` adds, its
  // log-on dialog hashing at the cheapest cost and answering at once.
  void make_runtime(int channels, void (*init)()) {
    runtime = std::make_unique<host::Runtime>(host::RuntimeOptions{dir.path(), channels, {}, &console});
    ASSERT_EQ(runtime->load_linked(init), host::Status::success());
    host::LogonOptions logon;
    logon.cost = host::HashCost::minimum();
    logon.synchronous = true;
    runtime->set_logon_dialog(std::make_unique<host::Logon>(dir.path(), console, std::move(logon)));
  }

  void run_loop() {
    server->start();
    loop = std::thread([this] { io.run(); });
  }

  void TearDown() override {
    if (loop.joinable()) {
      boost::asio::post(io, [this] { server->stop(); });
      loop.join();
    }
    if (runtime) runtime->set_logon_dialog(nullptr);
    server.reset();
  }

  // Runs f on the loop's thread and waits for its result.
  template <class F>
  auto on_loop(F f) -> decltype(f()) {
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto result = task.get_future();
    boost::asio::post(io, [&task] { task(); });
    return result.get();
  }

  bool console_has(const std::string& text) {
    return on_loop([&] {
      for (const std::string& line : console.lines()) {
        if (line.find(text) != std::string::npos) return true;
      }
      return false;
    });
  }

  // The console line may follow what the client saw by a moment.
  bool console_gets(const std::string& text) {
    return eventually([&] { return console_has(text); });
  }

  // Waits until the loop sees no open channel.
  bool all_channels_free() {
    return eventually([&] { return on_loop([&] { return runtime->open_channels() == 0; }); });
  }

  // True as soon as `holds` is, false when it is not within the patience.
  template <class F>
  static bool eventually(F holds) {
    for (const auto deadline = std::chrono::steady_clock::now() + kPatience;
         std::chrono::steady_clock::now() < deadline;) {
      if (holds()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  TempDir dir;
  host::Console console{false};
  boost::asio::io_context io{1};  // one thread runs it, as in `serve`
  std::unique_ptr<host::Runtime> runtime;
  std::unique_ptr<net::Server> server;
  std::thread loop;
  uint16_t port = 0;
};

}  // namespace obrix::test
