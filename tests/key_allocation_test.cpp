// A key press over telnet or the web terminal's WebSocket, once the
// connection is settled, takes no memory from the heap on the server's loop:
// the runtime's, the transport's and Asio's buffers and handler memory are
// all reused.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/accounts/account_store.h"
#include "host/accounts/logon.h"
#include "host/api.h"
#include "host/runtime/runtime.h"
#include "net/server.h"
#include "net/telnet/telnet_listener.h"
#include "net/web/web_server.h"
#include "support/served_loop.h"
#include "support/ws_frames.h"

namespace {

// Counted on the loop's thread only: the test's own client allocates freely.
// The test turns counting on and off from its own thread, so that nothing
// it posts to the loop lands in the window (Asio keeps the memory of a
// handler that ran for the loop's next one, and a block of the wrong size
// there would be replaced once).
std::atomic<bool> counting{false};
std::atomic<std::thread::id> counted_thread{};
std::atomic<long> loop_allocations{0};

bool count_here() {
  return counting.load(std::memory_order_relaxed) && std::this_thread::get_id() == counted_thread.load();
}

void* counted(std::size_t size) {
  if (count_here()) ++loop_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (count_here()) ++loop_allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (count_here()) ++loop_allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace std::chrono_literals;

host::ModuleDescriptor menu_module{};
void menu_module_init() {
  std::snprintf(menu_module.name, sizeof menu_module.name, "Counter");
  host::add_module(&menu_module);
}

// How the test's clients speak to one transport (what they send first, and
// what they send for a line the user types), and how many press keys at
// once: with several, each key's operations are under way beside the
// others', and memory that Asio would reuse for one caller is not free.
struct Transport {
  const char* name;
  bool web;
  int callers;
};

class KeyAllocation : public obrix::test::ServedLoop, public ::testing::WithParamInterface<Transport> {};

TEST_P(KeyAllocation, AnUnknownKeyAtTheMainMenuTakesNoHeapMemory) {
  const bool web = GetParam().web;
  const int callers = GetParam().callers;
  runtime =
      std::make_unique<host::Runtime>(host::RuntimeOptions{dir.path(), callers + 1, {}, &console});
  ASSERT_EQ(runtime->load_linked(menu_module_init), host::Status::success());
  {
    host::AccountStore store(dir.path(), console);
    for (int i = 0; i < callers; ++i) {
      ASSERT_EQ(store.add("alice" + std::to_string(i),
                          *host::hash_password("secret1", host::HashCost::minimum())),
                host::Status::success());
    }
  }
  host::LogonOptions logon;
  logon.cost = host::HashCost::minimum();
  logon.synchronous = true;
  runtime->set_logon_dialog(std::make_unique<host::Logon>(dir.path(), console, std::move(logon)));
  net::ServerLimits limits;
  limits.handle_signals = false;
  limits.tick = 1h;  // the periodic pass is not what a key costs
  limits.per_address = 0;
  limits.pre_logon = 0;
  server = std::make_unique<net::Server>(io, *runtime, limits);
  ASSERT_EQ(net::listen_telnet(*server, {"127.0.0.1", 0}), host::Status::success());
  ASSERT_EQ(net::web::listen(*server, {"127.0.0.1", 0}, {}), host::Status::success());
  run_loop();

  const uint16_t port = server->port(web ? 1 : 0);
  std::vector<std::unique_ptr<obrix::test::Client>> clients;
  std::mt19937 random(7);
  auto type = [&](obrix::test::Client& client, std::string_view typed) {
    // The page sends Enter as a CR; telnet's client as CR LF.
    if (!web) return client.send(std::string(typed) + (typed.size() > 1 ? "\r\n" : ""));
    return client.send(obrix::test::client_frame(typed.size() > 1 ? std::string(typed) + "\r" : std::string(typed),
                                                 random));
  };
  for (int i = 0; i < callers; ++i) {
    clients.push_back(std::make_unique<obrix::test::Client>(port));
    obrix::test::Client& client = *clients.back();
    if (web) {
      ASSERT_TRUE(client.send(obrix::test::upgrade_request("127.0.0.1", port)));
      ASSERT_TRUE(client.wait_for("101 Switching Protocols"));
    }
    ASSERT_TRUE(client.wait_for("User-id (or NEW to sign up): "));
    ASSERT_TRUE(type(client, "alice" + std::to_string(i)));
    ASSERT_TRUE(client.wait_for("Password: "));
    ASSERT_TRUE(type(client, "secret1"));
    ASSERT_TRUE(client.wait_for("Your choice: "));
  }
  // Every caller presses a key before any answer is read.
  auto press = [&](int keys) {
    for (int i = 0; i < keys; ++i) {
      for (auto& client : clients) ASSERT_TRUE(type(*client, "z"));
      for (auto& client : clients) ASSERT_TRUE(client->wait_for("Your choice: "));
    }
  };
  press(20);  // buffers grow to their size once

  counted_thread = loop.get_id();
  const long before = loop_allocations;
  counting = true;
  press(200);
  counting = false;
  const long during = loop_allocations - before;
  EXPECT_EQ(during, 0) << "heap allocations on the loop for 200 key presses on each of " << callers
                       << " callers";
  for (auto& client : clients) client->close();
}

INSTANTIATE_TEST_SUITE_P(Transports, KeyAllocation,
                         ::testing::Values(Transport{"telnet", false, 1}, Transport{"web", true, 1},
                                           Transport{"web_many", true, 8}),
                         [](const ::testing::TestParamInfo<Transport>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
