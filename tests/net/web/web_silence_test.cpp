// A web session's silences: when its browser is pinged and when it is
// given up, first as the check's steps, then over a real session whose
// browser says nothing, or nothing but its answers to the pings.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/accounts/logon.h"
#include "host/api.h"
#include "host/runtime/runtime.h"
#include "net/server.h"
#include "net/web/silence.h"
#include "net/web/web_server.h"
#include "support/served_loop.h"
#include "support/ws_frames.h"

namespace {

using namespace std::chrono_literals;
using net::web::Silence;
using Step = Silence::Step;

// One look of the check: the browser last heard from at `heard`, the timer
// firing at `now` (seconds from the start); what it does and when it looks
// next.
struct Look {
  int heard;
  int now;
  Step step;
  int next;  // unchecked after a close
};

struct SilenceCase {
  const char* name;
  std::vector<Look> looks;
};

class SilenceSteps : public ::testing::TestWithParam<SilenceCase> {};

TEST_P(SilenceSteps, PingAtHalfTheLimitAndCloseAtAllOfIt) {
  const Silence::Clock::time_point start{};
  Silence silence(10s);
  EXPECT_EQ(silence.first(start), start + 5s);
  for (std::size_t i = 0; i < GetParam().looks.size(); ++i) {
    const Look& look = GetParam().looks[i];
    const Silence::Check check = silence.check(start + std::chrono::seconds(look.heard),
                                               start + std::chrono::seconds(look.now));
    EXPECT_EQ(check.step, look.step) << "look " << i;
    if (look.step != Step::close) {
      EXPECT_EQ(check.next, start + std::chrono::seconds(look.next)) << "look " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Looks, SilenceSteps,
    ::testing::Values(
        SilenceCase{"HeardLately", {{0, 4, Step::wait, 5}, {3, 5, Step::wait, 8}}},
        SilenceCase{"SilentThrough", {{0, 5, Step::ping, 10}, {0, 10, Step::close, 0}}},
        // Woken before the ping's answer is due, nothing heard: it waits.
        SilenceCase{"WokenEarlyAfterThePing", {{0, 5, Step::ping, 10}, {0, 8, Step::wait, 10}}},
        // The answer counts as hearing from it: a new silence begins.
        SilenceCase{"AnswersThePing",
                    {{0, 5, Step::ping, 10},
                     {7, 10, Step::wait, 12},
                     {7, 12, Step::ping, 17},
                     {7, 17, Step::close, 0}}},
        // The loop was held up past the whole limit: pinged first all the
        // same, with half the limit to answer.
        SilenceCase{"PingedLate",
                    {{0, 30, Step::ping, 35}, {0, 34, Step::wait, 35}, {0, 35, Step::close, 0}}},
        SilenceCase{"AnswersALatePing", {{0, 30, Step::ping, 35}, {33, 35, Step::wait, 38}}}),
    [](const ::testing::TestParamInfo<SilenceCase>& info) { return std::string(info.param.name); });

host::ModuleDescriptor menu_module{};
void menu_init() {
  std::snprintf(menu_module.name, sizeof menu_module.name, "Counter");
  host::add_module(&menu_module);
}

// What the browser does while the host waits for it.
enum class Browser { silent, answers_pings };

struct SessionCase {
  const char* name;
  Browser browser;
};

class SilentBrowser : public obrix::test::ServedLoop,
                      public ::testing::WithParamInterface<SessionCase> {
 protected:
  void serve() {
    make_runtime(2, menu_init);
    net::ServerLimits limits;
    limits.handle_signals = false;
    limits.tick = 10ms;
    server = std::make_unique<net::Server>(io, *runtime, limits);
    net::web::WebOptions options;
    options.limits.silence = kSilence;
    ASSERT_EQ(net::web::listen(*server, {"127.0.0.1", 0}, options), host::Status::success());
    run_loop();
  }

  static constexpr std::chrono::seconds kSilence{2};
};

TEST_P(SilentBrowser, IsPingedAndGivenUpOnlyWhenItDoesNotAnswer) {
  serve();
  const uint16_t port = server->port(0);
  obrix::test::Client browser(port);
  ASSERT_TRUE(browser.send(obrix::test::upgrade_request("127.0.0.1", port)));
  ASSERT_TRUE(browser.wait_for("101 Switching Protocols"));
  const std::size_t frames_from = browser.received().find("\r\n\r\n") + 4;
  std::mt19937 random(5);

  obrix::test::FrameReader frames;
  std::string shown;
  std::size_t fed = frames_from;
  auto read_frames = [&] {
    if (!browser.read_some()) return false;
    frames.feed(std::string_view(browser.received()).substr(fed), shown);
    fed = browser.received().size();
    return true;
  };
  auto wait_for_pings = [&](int pings) {
    while (frames.pings() < pings) {
      if (!read_frames()) return false;
    }
    return true;
  };

  if (GetParam().browser == Browser::silent) {
    ASSERT_TRUE(wait_for_pings(1));
    EXPECT_TRUE(browser.wait_for_close());
    EXPECT_TRUE(console_gets("the browser stopped answering"));
    return;
  }
  // Answered, the pings go on past the limit, and the session with them.
  const auto start = std::chrono::steady_clock::now();
  for (int ping = 1; std::chrono::steady_clock::now() - start < 2 * kSilence; ++ping) {
    ASSERT_TRUE(wait_for_pings(ping)) << "ping " << ping;
    ASSERT_TRUE(browser.send(obrix::test::client_frame("", random, obrix::test::kPongFrame)));
  }
  EXPECT_GE(frames.pings(), 3);
  EXPECT_FALSE(console_has("the browser stopped answering"));
  ASSERT_TRUE(browser.send(obrix::test::client_frame("alice\r", random)));
  while (shown.find("Password: ") == std::string::npos) ASSERT_TRUE(read_frames());
  EXPECT_FALSE(frames.closed());
}

INSTANTIATE_TEST_SUITE_P(Browsers, SilentBrowser,
                         ::testing::Values(SessionCase{"Silent", Browser::silent},
                                           SessionCase{"AnswersPings", Browser::answers_pings}),
                         [](const ::testing::TestParamInfo<SessionCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
