// A connection that has ended is freed, whichever way it ended: nothing of
// it (its transport's pending operations, its timers, the server's table)
// keeps it alive once the loop has dropped it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/accounts/logon.h"
#include "host/api.h"
#include "host/runtime/runtime.h"
#include "net/connection.h"
#include "net/server.h"
#include "net/telnet/telnet_listener.h"
#include "net/web/web_server.h"
#include "support/served_loop.h"
#include "support/ws_frames.h"

namespace {

using namespace std::chrono_literals;
using obrix::test::Client;

host::ModuleDescriptor menu_module{};
void menu_init() {
  std::snprintf(menu_module.name, sizeof menu_module.name, "Counter");
  host::add_module(&menu_module);
}

enum class Ending {
  caller_drops,    // the caller's socket closes without a word
  caller_closes,   // a WebSocket close from the page
  host_closes,     // the host says goodbye (idle at the log-on prompt)
  dropped_midway,  // the caller goes while the host's text is on its way
};

struct Case {
  const char* name;
  bool web;
  Ending ending;
};

class ClosedConnections : public obrix::test::ServedLoop,
                          public ::testing::WithParamInterface<Case> {
 protected:
  void serve() {
    make_runtime(kCallers, menu_init);
    net::ServerLimits limits;
    limits.handle_signals = false;
    limits.tick = 10ms;
    limits.linger = 1s;
    limits.per_address = 0;
    limits.pre_logon = 0;
    if (GetParam().ending == Ending::host_closes) limits.logon_idle = 1s;
    server = std::make_unique<net::Server>(io, *runtime, limits);
    ASSERT_EQ(net::listen_telnet(*server, {"127.0.0.1", 0}), host::Status::success());
    ASSERT_EQ(net::web::listen(*server, {"127.0.0.1", 0}, {}), host::Status::success());
    run_loop();
  }

  static constexpr int kCallers = 12;
};

TEST_P(ClosedConnections, AreAllFreedOnceTheyHaveEnded) {
  const Case& c = GetParam();
  serve();
  const uint16_t port = server->port(c.web ? 1 : 0);
  std::mt19937 random(11);
  std::vector<std::unique_ptr<Client>> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.push_back(std::make_unique<Client>(port));
    Client& caller = *callers.back();
    if (c.web) {
      ASSERT_TRUE(caller.send(obrix::test::upgrade_request("127.0.0.1", port)));
      ASSERT_TRUE(caller.wait_for("101 Switching Protocols"));
    }
    ASSERT_TRUE(caller.wait_for("User-id (or NEW to sign up): "));
  }
  // Every session the server holds, watched from outside.
  std::vector<std::weak_ptr<net::Connection>> held = on_loop([&] {
    std::vector<std::weak_ptr<net::Connection>> watched;
    for (const auto& connection : server->connections()) watched.push_back(connection);
    return watched;
  });
  ASSERT_EQ(held.size(), static_cast<std::size_t>(kCallers));

  for (auto& caller : callers) {
    switch (c.ending) {
      case Ending::caller_drops:
        caller->close();
        break;
      case Ending::caller_closes:
        // Opcode 8, masked, no payload: the page's close.
        ASSERT_TRUE(caller->send(std::string("\x88\x80\x01\x02\x03\x04", 6)));
        break;
      case Ending::host_closes:
        ASSERT_TRUE(caller->wait_for("goodbye"));
        break;
      case Ending::dropped_midway: {
        // A long line the host answers with much text, then gone at once.
        const std::string typed(200, 'x');
        ASSERT_TRUE(
            caller->send(c.web ? obrix::test::client_frame(typed + "\r", random) : typed + "\r\n"));
        caller->close();
        break;
      }
    }
  }
  if (c.ending == Ending::caller_closes || c.ending == Ending::host_closes) {
    for (auto& caller : callers) EXPECT_TRUE(caller->wait_for_close());
  }
  callers.clear();

  EXPECT_TRUE(eventually([&] { return on_loop([&] { return server->connections().empty(); }); }));
  // Dropped by the server, and by everything else too.
  EXPECT_TRUE(eventually([&] {
    return on_loop([&] {
      for (const auto& connection : held) {
        if (!connection.expired()) return false;
      }
      return true;
    });
  })) << "closed connections still held by something";
  EXPECT_TRUE(all_channels_free());
}

INSTANTIATE_TEST_SUITE_P(
    Endings, ClosedConnections,
    ::testing::Values(Case{"TelnetCallerDrops", false, Ending::caller_drops},
                      Case{"TelnetHostCloses", false, Ending::host_closes},
                      Case{"TelnetDroppedMidway", false, Ending::dropped_midway},
                      Case{"WebCallerDrops", true, Ending::caller_drops},
                      Case{"WebCallerCloses", true, Ending::caller_closes},
                      Case{"WebHostCloses", true, Ending::host_closes},
                      Case{"WebDroppedMidway", true, Ending::dropped_midway}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
