// Which connections the host keeps under a flood: the admission's counts on
// their own, then the attacks themselves against the real server on
// loopback (telnet and the web terminal's HTTP), callers spread over
// addresses of 127/8.
#include "net/admission.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/accounts/account_store.h"
#include "host/accounts/logon.h"
#include "host/api.h"
#include "host/runtime/runtime.h"
#include "host/util/address_group.h"
#include "net/server.h"
#include "net/telnet/telnet_listener.h"
#include "net/web/web_server.h"
#include "support/loopback_client.h"
#include "support/served_loop.h"

namespace {

using namespace std::chrono_literals;
using obrix::test::Client;
using ::testing::HasSubstr;

// Limits with no wait before a quiet caller may make room, and no random
// refusals below the bound before log-on.
net::AdmissionLimits bounds(int per_address, int total, int pre_logon, int pre_logon_per_address) {
  net::AdmissionLimits limits{per_address, total, pre_logon, pre_logon_per_address};
  limits.quiet_grace = std::chrono::milliseconds(0);
  limits.early_start = pre_logon;
  return limits;
}

TEST(Admission, CountsDropsAndRefusals) {
  net::Admission admission(
      bounds(/*per_address=*/2, /*total=*/5, /*pre_logon=*/3, /*pre_logon_per_address=*/0));
  struct Held {
    net::Admission::Ticket ticket;
    bool logged_on = false;
    bool dropped = false;
  };
  std::vector<std::unique_ptr<Held>> held;
  const auto arrive = [&](const char* address, bool by_address = true) {
    auto verdict = admission.admit(address, by_address);
    if (!verdict.ticket) return verdict.refusal;
    auto h = std::make_unique<Held>();
    h->ticket = std::move(verdict.ticket);
    Held* raw = h.get();
    raw->ticket.hold({[raw] { return raw->logged_on; }, [raw] { raw->dropped = true; }, nullptr});
    held.push_back(std::move(h));
    return net::Admission::Refusal::none;
  };
  using R = net::Admission::Refusal;
  EXPECT_EQ(arrive("a"), R::none);
  EXPECT_EQ(arrive("a"), R::none);
  EXPECT_EQ(arrive("a"), R::from_address);  // per address
  EXPECT_EQ(admission.from("a"), 2);
  held[0]->logged_on = true;  // a player now
  EXPECT_EQ(arrive("b"), R::none);
  EXPECT_EQ(arrive("c"), R::none);  // three not logged on: the bound
  EXPECT_EQ(arrive("d"), R::none);  // makes room: the oldest not logged on goes
                                    // (no address holds more than one)
  EXPECT_FALSE(held[0]->dropped);   // never the player, though older
  EXPECT_TRUE(held[1]->dropped);
  EXPECT_EQ(admission.from("a"), 1);
  EXPECT_EQ(admission.before_logon(), 3);
  EXPECT_EQ(admission.total(), 4);
  // A trusted proxy's connections are not counted by address.
  EXPECT_EQ(arrive("proxy", false), R::none);
  EXPECT_EQ(admission.from("proxy"), 0);
  EXPECT_TRUE(held[2]->dropped);
  for (auto& h : held) h->logged_on = true;  // no one left to drop
  EXPECT_EQ(arrive("e"), R::none);
  EXPECT_EQ(admission.total(), 5);
  EXPECT_EQ(arrive("f"), R::in_all);
  held.back()->ticket.release();  // one leaves: room again
  EXPECT_EQ(admission.total(), 4);
  EXPECT_EQ(arrive("f"), R::none);
}

TEST(Admission, TheBusiestAddressGivesUpItsOldestForANewcomer) {
  net::Admission admission(bounds(0, 0, /*pre_logon=*/4, 0));
  std::vector<net::Admission::Ticket> tickets;
  std::vector<std::string> dropped;
  for (const char* address : {"lone", "flood", "flood", "flood", "newcomer", "flood"}) {
    auto verdict = admission.admit(address);
    ASSERT_TRUE(verdict.ticket);
    const std::string name = std::string(address) + std::to_string(tickets.size());
    verdict.ticket.hold({nullptr, [&dropped, name] { dropped.push_back(name); }, nullptr});
    tickets.push_back(std::move(verdict.ticket));
  }
  // The lone caller is the oldest, yet the flood's own oldest go.
  EXPECT_EQ(dropped, (std::vector<std::string>{"flood1", "flood2"}));
}

TEST(Admission, ThePerAddressBoundBeforeLogOnDropsThatAddresssOwn) {
  net::Admission admission(bounds(0, 0, 0, /*pre_logon_per_address=*/2));
  std::vector<net::Admission::Ticket> tickets;
  std::vector<std::string> dropped;
  for (const char* address : {"a", "b", "a", "a"}) {
    auto verdict = admission.admit(address);
    ASSERT_TRUE(verdict.ticket);
    const std::string name = std::string(address) + std::to_string(tickets.size());
    verdict.ticket.hold({nullptr, [&dropped, name] { dropped.push_back(name); }, nullptr});
    tickets.push_back(std::move(verdict.ticket));
  }
  EXPECT_EQ(dropped, std::vector<std::string>{"a0"});  // not b1, older than a's second
  EXPECT_EQ(admission.from("a"), 2);
}

// Callers before log-on with what they have done so far, for the tests of
// who makes room.
struct Waiting {
  explicit Waiting(net::Admission& admission) : admission(admission) {}
  struct Caller {
    net::Admission::Ticket ticket;
    bool spoke = false;
    bool dropped = false;
  };
  // Nothing when the caller is refused.
  Caller* arrive(const std::string& address) {
    auto verdict = admission.admit(address);
    last = verdict.refusal;
    if (!verdict.ticket) return nullptr;
    auto caller = std::make_unique<Caller>();
    Caller* raw = caller.get();
    caller->ticket = std::move(verdict.ticket);
    caller->ticket.hold({nullptr, [raw] { raw->dropped = true; }, [raw] { return !raw->spoke; }});
    callers.push_back(std::move(caller));
    return raw;
  }
  net::Admission& admission;
  std::vector<std::unique_ptr<Caller>> callers;
  net::Admission::Refusal last = net::Admission::Refusal::none;
};

TEST(Admission, ACallerWhoHasBegunToLogOnIsNeverDroppedForANewcomer) {
  net::Admission admission(bounds(0, 0, /*pre_logon=*/3, 0));
  Waiting queue(admission);
  for (int i = 0; i < 3; ++i) queue.arrive("10.0.0.1")->spoke = true;  // typing their user-ids
  // Newcomers from the same address and from others are refused, and told
  // why; not one of those logging on goes.
  for (const char* address : {"10.0.0.1", "10.0.0.2", "2001:db8::1"}) {
    EXPECT_EQ(queue.arrive(address), nullptr) << address;
    EXPECT_EQ(queue.last, net::Admission::Refusal::before_logon) << address;
  }
  for (const auto& caller : queue.callers) EXPECT_FALSE(caller->dropped);
  EXPECT_EQ(admission.before_logon(), 3);
  // One of them logs on or leaves: there is room again.
  queue.callers.front()->ticket.release();
  EXPECT_NE(queue.arrive("10.0.0.2"), nullptr);
}

TEST(Admission, AQuietCallerMakesRoomOnlyAfterTheGrace) {
  auto limits = bounds(0, 0, /*pre_logon=*/2, 0);
  limits.quiet_grace = std::chrono::seconds(20);
  net::Admission admission(limits);
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  admission.set_clock([&now] { return now; });
  Waiting queue(admission);
  auto* holder = queue.arrive("10.0.0.1");  // connects and says nothing
  auto* typing = queue.arrive("10.0.0.2");
  typing->spoke = true;
  now += std::chrono::seconds(19);
  EXPECT_EQ(queue.arrive("10.0.0.3"), nullptr);  // the holder still has its grace
  EXPECT_FALSE(holder->dropped);
  now += std::chrono::seconds(1);
  auto* newcomer = queue.arrive("10.0.0.3");
  ASSERT_NE(newcomer, nullptr);
  EXPECT_TRUE(holder->dropped);
  EXPECT_FALSE(typing->dropped);
  // The holder calls again at once: the newcomer, quiet but new, keeps its place.
  EXPECT_EQ(queue.arrive("10.0.0.1"), nullptr);
  EXPECT_FALSE(newcomer->dropped);
}

// Who may take a quiet caller's place: not an address that calls again
// the moment it is refused, nor one whose own quiet caller was just dropped
// (it would only push out the next); one that tries again a second later,
// as the web page does, may.
TEST(Admission, HammeringAndDroppedAddressesMakeNoRoom) {
  auto limits = bounds(0, 0, /*pre_logon=*/2, 0);
  limits.quiet_grace = std::chrono::seconds(5);
  net::Admission admission(limits);
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  admission.set_clock([&now] { return now; });
  Waiting queue(admission);
  auto* first = queue.arrive("10.0.0.1");
  auto* second = queue.arrive("10.0.0.2");
  // 10.0.0.3 calls every 100 ms from the start: refused throughout, even
  // once the quiet callers' grace is over.
  for (int i = 0; i < 60; ++i) {
    EXPECT_EQ(queue.arrive("10.0.0.3"), nullptr) << i;
    now += std::chrono::milliseconds(100);
  }
  EXPECT_FALSE(first->dropped);
  // A newcomer, or one refused once that tries again a second later,
  // takes the oldest's place.
  ASSERT_NE(queue.arrive("10.0.0.4"), nullptr);
  EXPECT_TRUE(first->dropped);
  now += std::chrono::seconds(1);
  ASSERT_NE(queue.arrive("10.0.0.3"), nullptr);
  EXPECT_TRUE(second->dropped);
  auto* third = queue.callers.back().get();
  auto* fourth = queue.callers[queue.callers.size() - 2].get();  // 10.0.0.4's
  // The address dropped a moment ago pushes out no one for the grace,
  // though a quiet caller is there to push out...
  now += std::chrono::milliseconds(4500);
  EXPECT_EQ(queue.arrive("10.0.0.2"), nullptr);
  EXPECT_FALSE(fourth->dropped);
  now += std::chrono::milliseconds(100);
  EXPECT_NE(queue.arrive("10.0.0.5"), nullptr);  // ...while one that was not dropped may
  EXPECT_TRUE(fourth->dropped);
  now += std::chrono::seconds(1);  // the grace over, and a second after its refusal
  EXPECT_NE(queue.arrive("10.0.0.2"), nullptr);
  EXPECT_TRUE(third->dropped);
}

TEST(Admission, EarlyRefusalsGrowWithTheQueue) {
  net::AdmissionLimits limits{0, 0, /*pre_logon=*/20, 0};
  limits.early_start = 10;
  limits.early_rate = 30;
  net::Admission admission(limits);
  const struct {
    int waiting;
    double chance;
  } cases[] = {{0, 0}, {9, 0}, {10, 30}, {15, 65}, {19, 93}, {20, 100}, {25, 100}};
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(admission.early_chance(c.waiting), c.chance) << c.waiting;
  // None when no start is given.
  limits.early_start = 0;
  admission.set_limits(limits);
  EXPECT_DOUBLE_EQ(admission.early_chance(19), 0);
  limits.early_start = 10;
  admission.set_limits(limits);

  // The draw decides: below the chance a newcomer is refused, above it let in.
  double draw = 99;
  admission.set_draw([&draw] { return draw; });
  Waiting queue(admission);
  for (int i = 0; i < 15; ++i) ASSERT_NE(queue.arrive("10.0.1." + std::to_string(i)), nullptr) << i;
  draw = 50;
  EXPECT_EQ(queue.arrive("10.0.2.1"), nullptr);  // 15 waiting: 65% > 50
  EXPECT_EQ(queue.last, net::Admission::Refusal::before_logon);
  draw = 70;
  EXPECT_NE(queue.arrive("10.0.2.1"), nullptr);
  for (const auto& caller : queue.callers) EXPECT_FALSE(caller->dropped);
}

TEST(Admission, IPv6CallersCountByTheirSlash64) {
  net::Admission admission(bounds(/*per_address=*/2, 0, 0, 0));
  Waiting queue(admission);
  EXPECT_NE(queue.arrive("2001:db8:1:2::1"), nullptr);
  EXPECT_NE(queue.arrive("2001:db8:1:2:ffff:ffff:ffff:ffff"), nullptr);
  EXPECT_EQ(queue.arrive("2001:db8:1:2:1234::9"), nullptr);  // a third from the same /64
  EXPECT_EQ(queue.last, net::Admission::Refusal::from_address);
  EXPECT_EQ(admission.from("2001:db8:1:2::77"), 2);
  EXPECT_NE(queue.arrive("2001:db8:1:3::1"), nullptr);  // the next /64 is another caller's
  // An IPv4 address mapped into IPv6 is the IPv4 address.
  EXPECT_NE(queue.arrive("::ffff:192.0.2.1"), nullptr);
  EXPECT_NE(queue.arrive("192.0.2.1"), nullptr);
  EXPECT_EQ(queue.arrive("192.0.2.1"), nullptr);
  EXPECT_EQ(queue.arrive("::ffff:192.0.2.1"), nullptr);
  EXPECT_NE(queue.arrive("192.0.2.2"), nullptr);
}

TEST(AddressGroup, IPv6ByItsSlash64) {
  const struct {
    const char* address;
    const char* group;
  } cases[] = {
      {"2001:db8:1:2:aa::1", "2001:db8:1:2::/64"},
      {"2001:DB8:1:2:0:0:0:1", "2001:db8:1:2::/64"},
      {"2001:db8:1:2::", "2001:db8:1:2::/64"},
      {"fe80::1%eth0", "fe80::/64"},
      {"::1", "::/64"},
      {"::ffff:10.0.0.1", "10.0.0.1"},
      {"10.0.0.1", "10.0.0.1"},
      {"an unknown address", "an unknown address"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(host::address_group(c.address), c.group) << c.address;
}

// A module of the test's own, so that the main menu has one.
host::ModuleDescriptor menu_module{};
void menu_init() {
  std::snprintf(menu_module.name, sizeof menu_module.name, "Counter");
  host::add_module(&menu_module);
}

constexpr const char* kAskUserid = "User-id (or NEW to sign up): ";
constexpr const char* kKeepAlive = "GET / HTTP/1.1\r\nHost: h\r\nConnection: keep-alive\r\n\r\n";

class Besieged : public obrix::test::ServedLoop {
 protected:
  void serve(int channels, net::ServerLimits limits) {
    make_runtime(channels, menu_init);
    limits.handle_signals = false;
    limits.tick = 10ms;
    limits.linger = 1s;
    server = std::make_unique<net::Server>(io, *runtime, limits);
    ASSERT_EQ(net::listen_telnet(*server, {"127.0.0.1", 0}), host::Status::success());
    ASSERT_EQ(net::web::listen(*server, {"127.0.0.1", 0}, {}), host::Status::success());
    telnet_port = server->port(0);
    web_port = server->port(1);
    run_loop();
  }
  void add_account(const std::string& userid, const std::string& password) {
    host::AccountStore store(dir.path(), console);
    ASSERT_EQ(store.add(userid, *host::hash_password(password, host::HashCost::minimum())),
              host::Status::success());
  }
  std::unique_ptr<Client> logged_on(const char* from) {
    auto client = std::make_unique<Client>(telnet_port, 0, from);
    EXPECT_TRUE(client->wait_for(kAskUserid));
    client->send("Player\r\n");
    EXPECT_TRUE(client->wait_for("Password: "));
    client->send("secret-words\r\n");
    EXPECT_TRUE(client->wait_for("Your choice: "));
    return client;
  }
  // The player's key is answered: the main menu's prompt comes again.
  static bool answers(Client& player) {
    player.send("?");
    return player.wait_for("Your choice: ");
  }
  // Idle web connections, `count` from each of the addresses 127.0.0.first...
  std::vector<std::unique_ptr<Client>> flood(int first, int addresses, int count,
                                             const char* request = nullptr) {
    std::vector<std::unique_ptr<Client>> callers;
    for (int a = 0; a < addresses; ++a) {
      const std::string from = "127.0.0." + std::to_string(first + a);
      for (int i = 0; i < count; ++i) {
        callers.push_back(std::make_unique<Client>(web_port, 0, from.c_str()));
        if (request != nullptr) callers.back()->send(request);
      }
    }
    return callers;
  }
  int total() {
    return on_loop([&] { return server->admission().total(); });
  }
  int from(const std::string& address) {
    return on_loop([&] { return server->admission().from(address); });
  }

  uint16_t telnet_port = 0;
  uint16_t web_port = 0;
};

TEST_F(Besieged, AWebRequestGetsOneAnswerAndItsConnectionCloses) {
  serve(4, {});
  Client browser(web_port);
  browser.send(kKeepAlive);
  ASSERT_TRUE(browser.wait_for_close());  // asked to be kept, closed after the answer
  EXPECT_THAT(browser.received(), HasSubstr("HTTP/1.1 200 OK"));
  EXPECT_THAT(browser.received(), HasSubstr("Connection: close"));
  EXPECT_THAT(browser.received(), ::testing::Not(HasSubstr("Server:")));
  EXPECT_TRUE(eventually([&] { return total() == 0; }));
}

TEST_F(Besieged, KeepAliveFloodsAreCountedPerAddressAndInAllWhileAPlayerLogsOn) {
  net::ServerLimits limits;
  limits.per_address = 4;
  limits.pre_logon = 0;  // the total bound alone here
  limits.connections = 24;
  serve(8, limits);
  add_account("Player", "secret-words");
  // 40 connections from one address, each asking to be kept alive: each
  // gets its one answer and is closed, so none holds on.
  auto one = flood(2, 1, 40, kKeepAlive);
  for (auto& caller : one) EXPECT_TRUE(caller->wait_for_close());
  EXPECT_TRUE(eventually([&] { return from("127.0.0.2") == 0; }));
  // 40 that send nothing from one address: four held, four told, the rest
  // closed at once.
  auto idle = flood(2, 1, 40);
  EXPECT_TRUE(eventually([&] { return from("127.0.0.2") == 4; }));
  int closed = 0;
  for (auto& caller : idle) {
    caller->read_some();
    closed += caller->closed();
  }
  EXPECT_GE(closed, 32);
  EXPECT_TRUE(console_gets("closed at once: too many connections from the address"));
  idle.clear();
  // Idle ones (no request) from many addresses: held only up to the bounds.
  auto many = flood(3, 10, 6);
  EXPECT_TRUE(eventually([&] { return total() == 24; }));
  for (int a = 3; a < 13; ++a) EXPECT_LE(from("127.0.0." + std::to_string(a)), 4);
  EXPECT_TRUE(console_gets("closed at once: the host holds all the connections it may"));
  EXPECT_TRUE(console_gets("closed at once: too many connections from the address"));
  // The flood gone, a player logs on; a new flood does not reach them.
  many.clear();
  EXPECT_TRUE(eventually([&] { return total() == 0; }));
  auto player = logged_on("127.0.0.1");
  auto again = flood(3, 10, 6);
  EXPECT_TRUE(eventually([&] { return total() == 24; }));
  EXPECT_TRUE(answers(*player));
}

TEST_F(Besieged, IdleCallersAtTheBoundBeforeLogOnDoNotKeepANewCallerOut) {
  net::ServerLimits limits;
  limits.per_address = 4;
  limits.pre_logon = 6;
  limits.quiet_grace = 0ms;  // callers who said nothing may go at once
  limits.early_start = 6;    // no random refusals below the bound
  serve(16, limits);
  add_account("Player", "secret-words");
  auto player = logged_on("127.0.0.1");
  // Telnet callers who say nothing from four addresses, more than the bound.
  std::vector<std::unique_ptr<Client>> idle;
  for (int a = 2; a < 6; ++a) {
    const std::string from = "127.0.0." + std::to_string(a);
    for (int i = 0; i < 4; ++i) {
      idle.push_back(std::make_unique<Client>(telnet_port, 0, from.c_str()));
      EXPECT_TRUE(idle.back()->wait_for(kAskUserid));
    }
  }
  EXPECT_TRUE(
      eventually([&] { return on_loop([&] { return server->admission().before_logon(); }) == 6; }));
  // The oldest were dropped, the newest kept.
  EXPECT_TRUE(idle.front()->wait_for_close());
  EXPECT_TRUE(console_gets("closed: dropped to make room: not logged on"));
  // A newcomer from another address gets in and can log on; the player
  // who was on before the flood is still on.
  Client newcomer(telnet_port, 0, "127.0.0.9");
  EXPECT_TRUE(newcomer.wait_for(kAskUserid));
  newcomer.send("NEW\r\n");
  EXPECT_TRUE(newcomer.wait_for("Choose a user-id"));
  EXPECT_TRUE(answers(*player));
  // Web requests that send nothing count alike.
  auto web = flood(10, 3, 4);
  EXPECT_TRUE(
      eventually([&] { return on_loop([&] { return server->admission().before_logon(); }) == 6; }));
  EXPECT_TRUE(answers(*player));
}

}  // namespace
