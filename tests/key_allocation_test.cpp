// A key press over telnet, once the connection is settled, takes no memory
// from the heap on the server's loop: the runtime's, the telnet layer's and
// Asio's buffers and handler memory are all reused.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "host/accounts.h"
#include "host/api.h"
#include "host/logon.h"
#include "host/runtime.h"
#include "net/server.h"
#include "support/served_loop.h"

namespace {

// Counted on the loop's thread only: the test's own client allocates freely.
thread_local bool count_here = false;
std::atomic<long> loop_allocations{0};

void* counted(std::size_t size) {
  if (count_here) ++loop_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (count_here) ++loop_allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (count_here) ++loop_allocations;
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

class KeyAllocation : public obrix::test::ServedLoop {};

TEST_F(KeyAllocation, AnUnknownKeyAtTheMainMenuTakesNoHeapMemory) {
  runtime = std::make_unique<host::Runtime>(host::RuntimeOptions{dir.path(), 2, {}, &console});
  ASSERT_EQ(runtime->load_linked(menu_module_init), std::nullopt);
  {
    host::AccountStore store(dir.path(), console);
    ASSERT_EQ(store.add("alice", *host::hash_password("secret1", host::HashCost::minimum())), std::nullopt);
  }
  host::LogonOptions logon;
  logon.cost = host::HashCost::minimum();
  logon.synchronous = true;
  runtime->set_logon_dialog(std::make_unique<host::Logon>(dir.path(), console, std::move(logon)));
  net::ServerLimits limits;
  limits.handle_signals = false;
  limits.tick = 1h;  // the periodic pass is not what a key costs
  server = std::make_unique<net::Server>(io, *runtime, limits);
  ASSERT_EQ(server->listen("127.0.0.1", 0), std::nullopt);
  run_loop();

  obrix::test::Client client(server->port(0));
  ASSERT_TRUE(client.wait_for("User-id (or NEW to sign up): "));
  client.send("alice\r\n");
  ASSERT_TRUE(client.wait_for("Password: "));
  client.send("secret1\r\n");
  ASSERT_TRUE(client.wait_for("Your choice: "));
  auto press = [&](int keys) {
    for (int i = 0; i < keys; ++i) {
      ASSERT_TRUE(client.send("z"));
      ASSERT_TRUE(client.wait_for("Your choice: "));
    }
  };
  press(20);  // buffers grow to their size once

  on_loop([] { count_here = true; });
  const long before = loop_allocations;
  press(200);
  const long during = loop_allocations - before;
  on_loop([] { count_here = false; });
  EXPECT_EQ(during, 0) << "heap allocations on the loop for 200 key presses";
  client.close();
}

}  // namespace
