// The telnet server over real loopback sockets, with a runtime in-process.
#include "net/server.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/accounts/account_store.h"
#include "host/accounts/logon.h"
#include "host/api.h"
#include "host/runtime/runtime.h"
#include "host/util/local_midnight.h"
#include "net/backlog.h"
#include "net/door/door_socket.h"
#include "net/telnet/telnet_listener.h"
#include "support/loopback_client.h"
#include "support/served_loop.h"

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

using obrix::test::Client;
using obrix::test::kPatience;

// A module of the test's own: counts the daily events.
std::atomic<int> midnights{0};
host::ModuleDescriptor counter_module{};
void counter_midnight() {
  ++midnights;
}
void counter_init() {
  std::snprintf(counter_module.name, sizeof counter_module.name, "Counter");
  counter_module.midnight = counter_midnight;
  host::add_module(&counter_module);
}

constexpr const char* kAskUserid = "User-id (or NEW to sign up): ";

class Served : public obrix::test::ServedLoop {
 protected:
  // Starts the server on a free port; the loop runs on its own thread.
  // Every listener after the first is a further telnet port (ports[i]).
  void serve(int channels, net::ServerLimits limits = small_limits(), std::size_t listeners = 1) {
    make_runtime(channels, counter_init);
    server = std::make_unique<net::Server>(io, *runtime, limits);
    for (std::size_t i = 0; i < listeners; ++i) {
      ASSERT_EQ(net::listen_telnet(*server, {"127.0.0.1", 0}), host::Status::success());
      ports.push_back(server->port(i));
    }
    port = ports.front();
    run_loop();
  }
  static net::ServerLimits small_limits() {
    net::ServerLimits limits;
    limits.handle_signals = false;
    limits.tick = 10ms;
    limits.linger = 2s;
    return limits;
  }
  void add_account(const std::string& userid, const std::string& password) {
    host::AccountStore store(dir.path(), console);
    ASSERT_EQ(store.add(userid, *host::hash_password(password, host::HashCost::minimum())),
              host::Status::success());
  }
  std::unique_ptr<Client> logged_on(const std::string& userid, const std::string& password) {
    auto client = std::make_unique<Client>(port);
    EXPECT_TRUE(client->wait_for(kAskUserid));
    client->send(userid + "\r\n");
    EXPECT_TRUE(client->wait_for("Password: "));
    client->send(password + "\r\n");
    EXPECT_TRUE(client->wait_for("Counter"));  // the main menu lists the modules
    return client;
  }
  // A caller is greeted again soon. The server may take the next caller
  // before it has noticed the last one leave; a refused one tries again.
  bool next_caller_greeted() {
    return eventually([&] {
      Client next(port);
      next.wait_for("\n");
      if (next.received().find("Welcome") != std::string::npos) return true;
      next.wait_for_close();
      return false;
    });
  }
  std::vector<uint16_t> ports;
};

// A door's caller on a socket the process holds, on the loop's clock run
// 60 times as fast: the board's time and idle log-off each warn first,
// then end the session with their last words and no prompt after them;
// the descriptor closes and the loop ends with its last connection.
TEST_F(Served, ADoorCallerIsWarnedThenLetGoOnTheLoopsClock) {
  const struct {
    const char* what;
    int minutes;  // the board's time; 0: none set
    std::chrono::seconds idle;
    const char* warning;
    const char* last_words;
  } cases[] = {
      {"the board's time", 1, 0s, "You have 1 minute left.", "Your time is up; goodbye."},
      {"idle", 0, 120s, "No key for a while: you are logged off in ",
       "No input for too long; goodbye."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    make_runtime(2, counter_init);
    net::ServerLimits limits = small_limits();
    limits.clock_speed = 60;  // a minute in a second
    limits.idle = c.idle;
    limits.until_last_connection = true;
    server = std::make_unique<net::Server>(io, *runtime, limits);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const int channel = runtime->open_channel("ann");
    auto caller = net::attach_door_socket(*server, pair[0], channel, false);
    if (c.minutes > 0) caller->limit_time(c.minutes);
    caller.reset();
    server->start();
    io.run();  // until the caller has gone
    io.restart();
    std::string seen;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pair[1], buffer, sizeof buffer)) > 0;)
      seen.append(buffer, static_cast<std::size_t>(n));
    ::close(pair[1]);
    const auto warned = seen.find(c.warning);
    const auto up = seen.find(c.last_words);
    ASSERT_NE(warned, std::string::npos) << seen;
    ASSERT_NE(up, std::string::npos) << seen;
    EXPECT_LT(warned, up);
    EXPECT_NE(seen.find("Your choice: ", warned), std::string::npos)
        << "no prompt again under the warning";
    EXPECT_EQ(seen.find("Your choice: ", up), std::string::npos) << seen.substr(up);
    EXPECT_FALSE(runtime->channel_open(channel));
    server.reset();
    runtime->set_logon_dialog(nullptr);
    runtime.reset();  // one runtime at a time
  }
}

TEST_F(Served, OffersCharacterModeThenGreets) {
  serve(2);
  Client client(port);
  ASSERT_TRUE(client.wait_for(kAskUserid));
  const std::string offers =
      "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xfe\x22\xff\xfd\x1f\xff\xfd\x18";
  EXPECT_EQ(client.received().substr(0, offers.size()), offers);
  EXPECT_THAT(client.received(), HasSubstr("Welcome to OBRIX.\r\n"));  // line ends as CR LF
  EXPECT_TRUE(console_gets("connection from 127.0.0.1:"));
}

TEST_F(Served, OneConnectionBeyondTheChannelsIsToldTheHostIsFull) {
  serve(2);
  Client first(port);
  Client second(port);
  ASSERT_TRUE(first.wait_for(kAskUserid));
  ASSERT_TRUE(second.wait_for(kAskUserid));

  Client third(port);
  EXPECT_TRUE(third.wait_for("The host is full; please try again later.\r\n"));
  EXPECT_TRUE(third.wait_for_close());
  EXPECT_THAT(third.received(), ::testing::Not(HasSubstr(kAskUserid)));

  // The two inside are served as before.
  first.send("new\r\n");
  EXPECT_TRUE(first.wait_for("Choose a user-id"));
}

TEST_F(Served, ListenersShareOneChannelCount) {
  serve(1, small_limits(), 2);
  ASSERT_NE(ports[0], ports[1]);
  EXPECT_EQ(server->port(2), 0);  // no such listener
  Client first(ports[1]);
  ASSERT_TRUE(first.wait_for(kAskUserid));
  EXPECT_TRUE(console_gets("channel 0: telnet connection from 127.0.0.1:"));

  Client second(ports[0]);
  EXPECT_TRUE(second.wait_for("The host is full; please try again later.\r\n"));
  EXPECT_TRUE(second.wait_for_close());

  // The other port's caller is served on and frees the channel for anyone.
  first.send("new\r\n");
  EXPECT_TRUE(first.wait_for("Choose a user-id"));
  first.close();
  EXPECT_TRUE(all_channels_free());
  Client third(ports[0]);
  EXPECT_TRUE(third.wait_for(kAskUserid));
}

TEST_F(Served, ADroppedConnectionFreesItsChannel) {
  serve(1);
  auto first = std::make_unique<Client>(port);
  ASSERT_TRUE(first->wait_for(kAskUserid));
  first.reset();  // the caller hangs up

  EXPECT_TRUE(next_caller_greeted());
  EXPECT_TRUE(console_gets("closed: the caller left"));
}

TEST_F(Served, ABurstLosesOnlyWhatIsBeyondTheBacklog) {
  net::ServerLimits limits = small_limits();
  limits.input_backlog = 8;
  serve(2, limits);
  Client client(port);
  ASSERT_TRUE(client.wait_for(kAskUserid));

  // One read: the first eight keys count, and the Enter beyond them still
  // ends the line at once.
  client.send("abcdefghijklmnop\r");
  ASSERT_TRUE(client.wait_for("abcdefgh"));  // echoed
  ASSERT_TRUE(client.wait_for("Password: "));
  EXPECT_THAT(client.received(), ::testing::Not(HasSubstr("abcdefghi")));
  EXPECT_TRUE(console_gets("input beyond 8 bytes at once dropped"));

  // A flood costs its sender the excess and nobody else anything.
  ASSERT_TRUE(client.send(std::string(1 << 20, 'z')));
  Client other(port);
  ASSERT_TRUE(other.wait_for(kAskUserid));
  other.send("new\r\n");
  EXPECT_TRUE(other.wait_for("Choose a user-id"));
  EXPECT_TRUE(client.wait_for("****"));  // still echoed (masked: a password), still connected
}

TEST(Backlog, TheExcessGoesButNotTheEnter) {
  const struct {
    const char* keys;
    const char* kept;
    bool dropped;
  } cases[] = {
      {"abc\r", "abc\r", false},         // within the backlog
      {"abcd", "abcd", false},           // exactly the backlog
      {"abcdefgh", "abcd", true},        // no Enter anywhere
      {"abcdefgh\r", "abcd\r", true},    // the Enter beyond the cut is kept
      {"abcdef\rgh\r", "abcd\r", true},  // only the first; what follows it goes
      {"abc\refgh", "abc\r", true},      // an Enter within the backlog is where it was
  };
  for (const auto& c : cases) {
    std::string keys = c.keys;
    EXPECT_EQ(net::cut_to_backlog(keys, 4), c.dropped) << c.keys;
    EXPECT_EQ(keys, c.kept) << c.keys;
  }
}

TEST_F(Served, APastedLineLongerThanTheLimitIsAnsweredAtItsEnter) {
  serve(2);  // the usual backlog of 256 keys
  Client client(port);
  ASSERT_TRUE(client.wait_for(kAskUserid));
  client.send(std::string(300, 'q') + "\r");
  // The cut line is a user-id (too long to be one): the password comes next.
  EXPECT_TRUE(client.wait_for("Password: "));
}

TEST_F(Served, TheNinthConnectionFromOneAddressIsRefused) {
  serve(12);
  std::vector<std::unique_ptr<Client>> open;
  for (int i = 0; i < 8; ++i) {
    open.push_back(std::make_unique<Client>(port));
    ASSERT_TRUE(open.back()->wait_for(kAskUserid)) << i;
  }
  Client ninth(port);
  EXPECT_TRUE(
      ninth.wait_for("Too many connections from your address; please try again later.\r\n"));
  EXPECT_TRUE(ninth.wait_for_close());
  EXPECT_THAT(ninth.received(), ::testing::Not(HasSubstr(kAskUserid)));
  EXPECT_TRUE(console_gets("refused: too many connections from the address"));
  EXPECT_TRUE(on_loop([&] { return runtime->open_channels() == 8; }));  // it took no channel

  open.pop_back();  // one leaves: there is room again
  EXPECT_TRUE(next_caller_greeted());
}

TEST_F(Served, AConnectFloodFillsTheConsoleWithAFewLinesOnly) {
  net::ServerLimits limits = small_limits();
  limits.per_address = 2;
  serve(4, limits);
  std::vector<std::unique_ptr<Client>> open;
  for (int i = 0; i < 2; ++i) {
    open.push_back(std::make_unique<Client>(port));
    ASSERT_TRUE(open.back()->wait_for(kAskUserid));
  }
  for (int i = 0; i < 40; ++i) {
    Client refused(port);
    ASSERT_TRUE(refused.wait_for_close());
  }
  const int shown = on_loop([&] {
    int n = 0;
    for (const std::string& line : console.lines())
      n += line.find("too many connections") != std::string::npos;
    return n;
  });
  EXPECT_EQ(shown, 10);  // the rest of the minute is counted, not printed
}

TEST_F(Served, AClientThatReadsNothingIsCutOffAtTheOutputBound) {
  net::ServerLimits limits = small_limits();
  limits.output_bound = 4096;
  // With the kernel's own send buffer the host's output would first have to
  // fill megabytes on loopback, which a slow build under load may not echo
  // within the patience.
  limits.send_buffer = 4096;
  serve(2, limits);
  Client reader(port);
  ASSERT_TRUE(reader.wait_for(kAskUserid));
  Client sink(port, 4096);
  // Each key and its erasure echo four bytes; the client never reads them.
  std::string chunk;
  for (int i = 0; i < 4096; ++i) chunk += "a\x7f";
  bool cut = false;
  for (const auto deadline = Clock::now() + kPatience; !cut && Clock::now() < deadline;) {
    cut = !sink.send(chunk) || console_has("output not read");
  }
  EXPECT_TRUE(cut);
  EXPECT_TRUE(console_gets("disconnected: more than 4096 bytes of output not read"));
  // Everyone else is served on.
  reader.send("new\r\n");
  EXPECT_TRUE(reader.wait_for("Choose a user-id"));
}

TEST_F(Served, LoggingOffClosesAfterTheGoodbye) {
  serve(1);
  add_account("alice", "secret1");
  auto client = logged_on("alice", "secret1");
  client->send("x");
  EXPECT_TRUE(client->wait_for_close());
  EXPECT_THAT(client->received(), HasSubstr("Goodbye"));
  client->close();
  EXPECT_TRUE(all_channels_free());
}

TEST_F(Served, IdleTimesDifferBeforeAndAfterLogOn) {
  net::ServerLimits limits = small_limits();
  limits.logon_idle = 3600s;
  limits.idle = 1s;
  serve(2, limits);
  add_account("alice", "secret1");
  Client waiting(port);
  ASSERT_TRUE(waiting.wait_for(kAskUserid));
  auto inside = logged_on("alice", "secret1");

  EXPECT_TRUE(inside->wait_for("No input for too long; goodbye."));
  EXPECT_TRUE(inside->wait_for_close());
  // The one at the log-on prompt has been idle longer and is still served.
  waiting.send("new\r\n");
  EXPECT_TRUE(waiting.wait_for("Choose a user-id"));
}

TEST_F(Served, IdleAtTheLogOnPrompt) {
  net::ServerLimits limits = small_limits();
  limits.logon_idle = 1s;
  serve(1, limits);
  Client client(port);
  EXPECT_TRUE(client.wait_for("No input for too long; goodbye."));
  EXPECT_TRUE(client.wait_for_close());
  client.close();
  EXPECT_TRUE(console_gets("closed: idle too long"));
}

TEST_F(Served, SignalsRunMidnightAndShutDown) {
  net::ServerLimits limits = small_limits();
  limits.handle_signals = true;
  serve(2, limits);
  Client client(port);
  ASSERT_TRUE(client.wait_for(kAskUserid));

  const int before = midnights;
  std::raise(SIGUSR1);
  for (const auto deadline = Clock::now() + kPatience;
       midnights == before && Clock::now() < deadline;) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(midnights, before + 1);

  std::raise(SIGTERM);
  EXPECT_TRUE(client.wait_for("The host is shutting down."));
  EXPECT_TRUE(client.wait_for_close());
  client.close();
  loop.join();  // io.run() returns by itself once everyone is gone
  EXPECT_EQ(runtime->open_channels(), 0);
}

TEST_F(Served, MidnightInProcess) {
  serve(1);
  const int before = midnights;
  on_loop([&] {
    server->midnight();
    return 0;
  });
  EXPECT_EQ(midnights, before + 1);
}

// A zone with summer time from the last Sunday of March to the last Sunday
// of October, written out so that no zone database is needed.
class LocalTime : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved = tz;
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
  }
  void TearDown() override {
    if (saved) {
      ::setenv("TZ", saved->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  static std::time_t local(int year, int month, int day, int hour, int minute = 0, int second = 0) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::mktime(&t);
  }
  std::optional<std::string> saved;
};

TEST_F(LocalTime, NextMidnightIsFoundAnewEachDay) {
  struct Case {
    std::time_t after;
    std::time_t midnight;
  };
  const Case cases[] = {
      {local(2024, 6, 10, 12), local(2024, 6, 11, 0)},
      {local(2024, 6, 10, 23, 59, 59), local(2024, 6, 11, 0)},
      {local(2024, 6, 11, 0), local(2024, 6, 12, 0)},  // at midnight: the next one
      {local(2024, 12, 31, 18), local(2025, 1, 1, 0)},
      {local(2024, 2, 28, 18), local(2024, 2, 29, 0)},
      {local(2024, 3, 30, 12), local(2024, 3, 31, 0)},
      {local(2024, 10, 26, 12), local(2024, 10, 27, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(host::next_local_midnight(c.after), c.midnight) << c.after;

  // The days that change the clock are 23 and 25 hours long.
  const std::time_t march = local(2024, 3, 31, 0);
  EXPECT_EQ(host::next_local_midnight(march) - march, 23 * 3600);
  const std::time_t october = local(2024, 10, 27, 0);
  EXPECT_EQ(host::next_local_midnight(october) - october, 25 * 3600);
}

}  // namespace
