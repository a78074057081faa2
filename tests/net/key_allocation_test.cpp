// A key press over telnet, the web terminal's WebSocket or SSH, once the
// connection is settled, takes no memory from the heap on the server's loop:
// the runtime's, the transport's and Asio's buffers and handler memory are
// all reused. (libssh's own buffers are C memory, outside this count.)
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <thread>

#include "host/accounts/account_store.h"
#include "host/accounts/logon.h"
#include "host/api.h"
#include "host/runtime/runtime.h"
#include "net/server.h"
#include "net/ssh/ssh_front.h"
#include "net/telnet/telnet_listener.h"
#include "net/web/web_server.h"
#include "support/served_loop.h"
#include "support/ssh_client.h"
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

enum class Over { kTelnet, kWeb, kSsh };

// How the test's clients speak to one transport, and how many press keys
// at once: with several, each key's operations are under way beside the
// others', and memory that Asio would reuse for one caller is not free.
struct Transport {
  const char* name;
  Over over;
  int callers;
};

// Each transport's client logs a user on and then presses keys at the main
// menu, each answered by the menu's prompt.
class KeyClient {
 public:
  virtual ~KeyClient() = default;
  virtual bool log_on() = 0;
  virtual bool send_key(std::string_view key) = 0;
  virtual bool answered() = 0;
};

class LineClient final : public KeyClient {
 public:
  LineClient(uint16_t port, bool web, std::string user)
      : client_(port), port_(port), web_(web), user_(std::move(user)) {}
  bool log_on() override {
    if (web_) {
      if (!client_.send(obrix::test::upgrade_request("127.0.0.1", port_))) return false;
      if (!client_.wait_for("101 Switching Protocols")) return false;
    }
    return client_.wait_for("User-id (or NEW to sign up): ") && type(user_) &&
           client_.wait_for("Password: ") && type("secret1") && client_.wait_for("Your choice: ");
  }
  bool send_key(std::string_view key) override { return type(key); }
  bool answered() override { return client_.wait_for("Your choice: "); }
  ~LineClient() override { client_.close(); }

 private:
  bool type(std::string_view typed) {
    // The page sends Enter as a CR; telnet's client as CR LF.
    if (!web_) return client_.send(std::string(typed) + (typed.size() > 1 ? "\r\n" : ""));
    return client_.send(obrix::test::client_frame(
        typed.size() > 1 ? std::string(typed) + "\r" : std::string(typed), random_));
  }

  obrix::test::Client client_;
  uint16_t port_;
  bool web_;
  std::string user_;
  std::mt19937 random_{7};
};

class SshKeyClient final : public KeyClient {
 public:
  SshKeyClient(uint16_t port, const std::string& user) : client_(port, user.c_str()) {}
  bool log_on() override {
    return client_.connected() && client_.open("secret1") && client_.start_shell() &&
           client_.wait_for("Your choice: ");
  }
  bool send_key(std::string_view key) override {
    client_.forget();
    return client_.send(std::string(key));
  }
  bool answered() override { return client_.wait_for("Your choice: "); }

 private:
  obrix::test::SshClient client_;
};

class KeyAllocation : public obrix::test::ServedLoop,
                      public ::testing::WithParamInterface<Transport> {
 protected:
  void TearDown() override {
    ServedLoop::TearDown();
    ssh.reset();
  }
  std::unique_ptr<net::ssh::SshFront> ssh;  // reset after the server: its connections use it
};

TEST_P(KeyAllocation, AnUnknownKeyAtTheMainMenuTakesNoHeapMemory) {
  const Over over = GetParam().over;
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
  host::LogonOptions logon_options;
  logon_options.cost = host::HashCost::minimum();
  logon_options.synchronous = true;
  auto dialog = std::make_unique<host::Logon>(dir.path(), console, std::move(logon_options));
  host::Logon& logon = *dialog;
  runtime->set_logon_dialog(std::move(dialog));
  net::ServerLimits limits;
  limits.handle_signals = false;
  limits.tick = 1h;  // the periodic pass is not what a key costs
  limits.per_address = 0;
  limits.pre_logon = 0;
  server = std::make_unique<net::Server>(io, *runtime, limits);
  ASSERT_EQ(net::listen_telnet(*server, {"127.0.0.1", 0}), host::Status::success());
  ASSERT_EQ(net::web::listen(*server, {"127.0.0.1", 0}, {}), host::Status::success());
  auto front = net::ssh::SshFront::open(*server, logon, dir.path());
  ASSERT_TRUE(front.ok());
  ssh = std::move(front.value());
  ASSERT_EQ(server->listen(
                {"127.0.0.1", 0},
                [this](boost::asio::ip::tcp::socket socket) { ssh->accepted(std::move(socket)); }),
            host::Status::success());
  run_loop();

  std::vector<std::unique_ptr<KeyClient>> clients;
  for (int i = 0; i < callers; ++i) {
    const std::string user = "alice" + std::to_string(i);
    if (over == Over::kSsh) {
      clients.push_back(std::make_unique<SshKeyClient>(server->port(2), user));
    } else {
      clients.push_back(std::make_unique<LineClient>(server->port(over == Over::kWeb ? 1 : 0),
                                                     over == Over::kWeb, user));
    }
  }
  // An SSH password's verdict reaches its connection at the runtime's tick:
  // the test ticks it until the log-ons are through.
  std::atomic<bool> logging_on{true};
  std::thread ticks;
  if (over == Over::kSsh) {
    ticks = std::thread([&] {
      while (logging_on) {
        server->wake();
        std::this_thread::sleep_for(5ms);
      }
    });
  }
  bool logged_on = true;
  for (auto& client : clients) logged_on = logged_on && client->log_on();
  logging_on = false;
  if (ticks.joinable()) ticks.join();
  ASSERT_TRUE(logged_on);
  // Every caller presses a key before any answer is read.
  auto press = [&](int keys) {
    for (int i = 0; i < keys; ++i) {
      for (auto& client : clients) ASSERT_TRUE(client->send_key("z"));
      for (auto& client : clients) ASSERT_TRUE(client->answered());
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
}

INSTANTIATE_TEST_SUITE_P(Transports, KeyAllocation,
                         ::testing::Values(Transport{"telnet", Over::kTelnet, 1},
                                           Transport{"web", Over::kWeb, 1},
                                           Transport{"telnet_many", Over::kTelnet, 8},
                                           Transport{"web_many", Over::kWeb, 8},
                                           Transport{"ssh", Over::kSsh, 1},
                                           Transport{"ssh_many", Over::kSsh, 4}),
                         [](const ::testing::TestParamInfo<Transport>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
