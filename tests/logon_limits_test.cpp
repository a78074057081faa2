/*
 * Checks the rules that slow down log-on attempts and cap sign-ups, with times passed in by hand.
 * Failures are recorded for a user-id and an address together, and wait is then asked how long an
 * attempt by such a pair must be held back.
 */
#include "host/accounts/logon_limits.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using host::LogonLimits;
using Clock = LogonLimits::Clock;

class Limits : public ::testing::Test {
 protected:
  LogonLimits limits{5, 3};
  Clock::time_point now = Clock::time_point{} + 1000h;

  // Moves the clock 1 s after each failure, so on return now is 1 s past the last one. The tests
  // still expect the full wait then: wait gives the length of the delay, not what remains of it.
  void fail(const char* userid, const char* address, int times) {
    for (int i = 0; i < times; ++i) {
      limits.failed(userid, address, now);
      now += 1s;
    }
  }
};

TEST_F(Limits, AttemptsWaitAfterFiveFailuresDoublingUpToFifteenMinutes) {
  fail("bob", "10.0.0.1", 4);
  EXPECT_EQ(limits.wait("bob", "10.0.0.1", now), Clock::duration::zero());
  fail("bob", "10.0.0.1", 1);
  const struct {
    int failures;  // so far
    Clock::duration wait;
  } steps[] = {{5, 30s}, {6, 60s}, {7, 120s}, {8, 240s}, {9, 480s}, {10, 15min}, {11, 15min}, {20, 15min}};
  int failures = 5;
  for (const auto& step : steps) {
    while (failures < step.failures) {
      // Sitting out the wait must not reset the count, even when the wait is 15 minutes.
      now += limits.wait("bob", "10.0.0.1", now);
      fail("bob", "10.0.0.1", 1);
      ++failures;
    }
    EXPECT_EQ(limits.wait("bob", "10.0.0.1", now), step.wait) << step.failures << " failures";
  }
}

TEST_F(Limits, UseridAndAddressAreCountedApart) {
  // Five user-ids from one address: the address waits, for any user-id.
  for (const char* id : {"a", "b", "c", "d", "e"}) fail(id, "10.0.0.1", 1);
  // "zed" has no failures, so this wait can come only from the address.
  EXPECT_EQ(limits.wait("zed", "10.0.0.1", now), 30s);
  EXPECT_EQ(limits.wait("zed", "10.0.0.2", now), Clock::duration::zero());
  // Five addresses guessing one user-id: the user-id waits, from anywhere,
  // whatever its case.
  for (const char* address : {"1.1.1.1", "2.2.2.2", "3.3.3.3", "4.4.4.4", "5.5.5.5"}) fail("Carol", address, 1);
  EXPECT_EQ(limits.wait("CAROL", "9.9.9.9", now), 30s);
}

TEST_F(Limits, ASuccessClearsTheUseridButNotTheAddress) {
  fail("bob", "10.0.0.1", 5);
  limits.succeeded("BOB");
  // A fresh address isolates the user-id's count here, and a fresh user-id isolates the address's
  // count below.
  EXPECT_EQ(limits.wait("bob", "10.0.0.2", now), Clock::duration::zero());
  EXPECT_EQ(limits.wait("alice", "10.0.0.1", now), 30s);
}

TEST_F(Limits, FailuresFurtherApartThanTenMinutesDoNotAddUp) {
  for (int i = 0; i < 8; ++i) {
    // Failures at 0, 3, 6 and 9 minutes share a window; the fifth comes at 12, when the first has
    // dropped out.
    limits.failed("bob", "10.0.0.1", now);
    now += 3min;  // at most four fall within any ten minutes
  }
  EXPECT_EQ(limits.wait("bob", "10.0.0.1", now), Clock::duration::zero());
}

TEST_F(Limits, AWaitIsForgottenTenMinutesAfterItWouldHaveEnded) {
  fail("bob", "10.0.0.1", 6);  // the next attempt would wait 60 s
  // The helper left the clock 1 s past the sixth failure. The two checks then fall 1 s before and
  // 1 s after the limit of 11 minutes.
  const Clock::time_point last = now - 1s;
  now = last + 60s + 10min - 1s;
  EXPECT_EQ(limits.wait("bob", "10.0.0.1", now), 60s);
  now += 2s;
  limits.forget_old(now);
  EXPECT_EQ(limits.wait("bob", "10.0.0.1", now), Clock::duration::zero());
}

TEST_F(Limits, ThreeSignUpsAnHourFromOneAddress) {
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(limits.signup_allowed("10.0.0.1", now)) << i;
    limits.signed_up("10.0.0.1", now);
    now += 10min;
  }
  EXPECT_FALSE(limits.signup_allowed("10.0.0.1", now));
  EXPECT_TRUE(limits.signup_allowed("10.0.0.2", now));
  // The sign-ups were at 0, 10 and 20 minutes and the clock now stands at 61, so two still count
  // and a third is allowed.
  now += 31min;  // the first is more than an hour old
  EXPECT_TRUE(limits.signup_allowed("10.0.0.1", now));
}

TEST(LimitsOff, ZeroTurnsALimitOff) {
  LogonLimits off(0, 0);
  const Clock::time_point now = Clock::time_point{} + 1000h;
  for (int i = 0; i < 100; ++i) {
    off.failed("bob", "10.0.0.1", now);
    off.signed_up("10.0.0.1", now);
  }
  EXPECT_EQ(off.wait("bob", "10.0.0.1", now), Clock::duration::zero());
  EXPECT_TRUE(off.signup_allowed("10.0.0.1", now));
}

}  // namespace
