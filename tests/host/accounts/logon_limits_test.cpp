/*
 * Drives the limits on failed log-ons and on sign-ups with a made-up time handed into each call,
 * so no test sleeps. Failures are recorded first, then queries ask how long an attempt at a given
 * moment must wait. Two counts feed that answer: one per address, which leads to long, doubling
 * waits, and one per user-id, which only spaces checks briefly. A successful log-on clears the
 * user-id's count and makes its address known, and sign-ups are counted per address over the last
 * hour. IPv6 addresses share their counts with the rest of their /64.
 */
#include "host/accounts/logon_limits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using host::LogonLimits;
using Clock = LogonLimits::Clock;

class Limits : public ::testing::Test {
 protected:
  // Five failures start a wait, and three sign-ups within an hour use up an address's share.
  LogonLimits limits{5, 3};
  // The moment handed to every call in a test. It starts well past the clock's epoch and moves
  // only when a test or fail() moves it.
  Clock::time_point now = Clock::time_point{} + 1000h;

  // Each failure is followed by a one-second step, so on return now is one second past the last
  // failure. That already uses up the user-id's spacing; a test that wants to see the spacing in
  // full calls limits.failed() directly and leaves now alone.
  void fail(const char* userid, const char* address, int times) {
    for (int i = 0; i < times; ++i) {
      limits.failed(userid, address, now);
      now += 1s;
    }
  }
};

// The wait is 30 s at the fifth failure and doubles with each one more: 480 s at the ninth, then
// 960 s at the tenth, which is cut to 15 minutes. The address's wait is given in full length, not
// as time left: it reads 30 s although fail() has already moved one second on.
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
      // Let the wait run out before failing again. From the tenth failure on, the gap is 15
      // minutes and a second, longer than the ten-minute window, yet the count goes on, because a
      // wait is remembered until ten minutes after its end.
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
  EXPECT_EQ(limits.wait("zed", "10.0.0.1", now), 30s);
  EXPECT_EQ(limits.wait("zed", "10.0.0.2", now), Clock::duration::zero());
  // Five addresses guessing one user-id hold no address for it: its checks
  // are only spaced, from anywhere, whatever its case.
  for (const char* address : {"1.1.1.1", "2.2.2.2", "3.3.3.3", "4.4.4.4", "5.5.5.5"}) fail("Carol", address, 1);
  // Recorded without moving now, so the spacing is still whole when the next line asks.
  limits.failed("carol", "6.6.6.6", now);
  EXPECT_EQ(limits.wait("CAROL", "9.9.9.9", now), LogonLimits::kUseridSpacing);
  EXPECT_EQ(limits.wait("CAROL", "9.9.9.9", now + LogonLimits::kUseridSpacing),
            Clock::duration::zero());
}

// What holds an attempt, after failures all at one moment.
TEST(LimitsHolds, ByAddressAndBrieflyByUserid) {
  struct Failures {
    const char* userid;
    const char* address;
    int times;
  };
  struct Case {
    const char* what;
    std::vector<Failures> before;
    const char* userid;  // the attempt's
    const char* address;
    Clock::duration wait;
    // The part owed to the user-id alone. In this table wait is the longer of this and the
    // address's own wait: 30 s against 1 s gives 30 s.
    Clock::duration userid_wait;
    // Failures counted against the attempt's address, whichever user-ids they were for.
    int standing;
  };
  // Brings bob to five failures while each address holds just one, so the spacing applies but no
  // address has to wait.
  const std::vector<Failures> five_addresses = {{"bob", "1.1.1.1", 1},
                                                {"bob", "2.2.2.2", 1},
                                                {"bob", "3.3.3.3", 1},
                                                {"bob", "4.4.4.4", 1},
                                                {"bob", "5.5.5.5", 1}};
  const Case cases[] = {
      {"below the limit", {{"bob", "1.1.1.1", 4}}, "bob", "1.1.1.1", 0s, 0s, 4},
      {"the guessing address, for its user-id",
       {{"bob", "1.1.1.1", 5}},
       "bob",
       "1.1.1.1",
       30s,
       1s,
       5},
      {"the guessing address, for any user-id",
       {{"bob", "1.1.1.1", 5}},
       "zed",
       "1.1.1.1",
       30s,
       0s,
       5},
      {"the owner's own address", {{"bob", "1.1.1.1", 5}}, "BOB", "9.9.9.9", 1s, 1s, 0},
      {"six from one address", {{"bob", "1.1.1.1", 6}}, "zed", "1.1.1.1", 60s, 0s, 6},
      {"five addresses once each: a sixth", five_addresses, "bob", "6.6.6.6", 1s, 1s, 0},
      {"five addresses once each: one of them", five_addresses, "bob", "1.1.1.1", 1s, 1s, 1},
      {"five addresses once each: another user-id", five_addresses, "zed", "6.6.6.6", 0s, 0s, 0},
      {"one address, five over two user-ids",
       {{"bob", "1.1.1.1", 4}, {"zed", "1.1.1.1", 1}},
       "amy",
       "1.1.1.1",
       30s,
       0s,
       5},
  };
  for (const Case& c : cases) {
    // New limits for each case, so no failures carry over from the one before.
    LogonLimits limits{5, 3};
    const Clock::time_point now = Clock::time_point{} + 1000h;
    for (const Failures& f : c.before) {
      for (int i = 0; i < f.times; ++i) limits.failed(f.userid, f.address, now);
    }
    EXPECT_EQ(limits.wait(c.userid, c.address, now), c.wait) << c.what;
    EXPECT_EQ(limits.userid_wait(c.userid, now), c.userid_wait) << c.what;
    EXPECT_EQ(limits.standing(c.address, now), c.standing) << c.what;
  }
}

// The user-id's spacing counts from its last failure, so a trickle of
// failures from elsewhere never holds its owner for more than the spacing.
TEST_F(Limits, AUseridIsSpacedFromItsLastFailureOnly) {
  // A new address for each failure keeps every address at one, so only the user-id's count grows.
  for (int i = 0; i < 10; ++i) fail("bob", ("10.0.1." + std::to_string(i)).c_str(), 1);
  limits.failed("bob", "10.0.2.1", now);
  EXPECT_EQ(limits.userid_wait("bob", now), 1s);
  // Unlike the address's wait, this one runs down: 400 ms after the failure, 600 ms are left.
  EXPECT_EQ(limits.userid_wait("bob", now + 400ms), 600ms);
  EXPECT_EQ(limits.userid_wait("bob", now + 1s), Clock::duration::zero());
  // One failure every 20 minutes, for a day: the owner never waits.
  for (int i = 0; i < 72; ++i) {
    now += 20min;
    limits.failed("bob", ("10.0.3." + std::to_string(i)).c_str(), now);
    ASSERT_EQ(limits.wait("bob", "192.168.1.5", now + 1s), Clock::duration::zero()) << i;
  }
  limits.failed("bob", "10.0.4.1", now);
  limits.succeeded("BOB", "192.168.1.5");
  EXPECT_EQ(limits.userid_wait("bob", now), Clock::duration::zero());
}

TEST_F(Limits, ASuccessClearsTheUseridButNotTheAddress) {
  fail("bob", "10.0.0.1", 5);
  limits.succeeded("BOB", "192.168.1.5");
  EXPECT_EQ(limits.wait("bob", "10.0.0.2", now), Clock::duration::zero());
  EXPECT_EQ(limits.wait("alice", "10.0.0.1", now), 30s);
}

// Eight failures that added up would mean a wait of 240 s. Three minutes apart, they never reach
// five inside the window, so no wait starts.
TEST_F(Limits, FailuresFurtherApartThanTenMinutesDoNotAddUp) {
  for (int i = 0; i < 8; ++i) {
    limits.failed("bob", "10.0.0.1", now);
    now += 3min;  // at most four fall within any ten minutes
  }
  EXPECT_EQ(limits.wait("bob", "10.0.0.1", now), Clock::duration::zero());
}

TEST_F(Limits, AWaitIsForgottenTenMinutesAfterItWouldHaveEnded) {
  fail("bob", "10.0.0.1", 6);  // the next attempt would wait 60 s
  // fail() stepped one second past the sixth failure; this steps back to its exact moment. The
  // wait is then forgotten 670 s after it, and the test looks at 669 s and 671 s.
  const Clock::time_point last = now - 1s;
  now = last + 60s + 10min - 1s;
  EXPECT_EQ(limits.wait("bob", "10.0.0.1", now), 60s);
  now += 2s;
  limits.forget_old(now);
  EXPECT_EQ(limits.wait("bob", "10.0.0.1", now), Clock::duration::zero());
}

// The hour slides. With sign-ups at 0, 10 and 20 minutes, the address is free again at 60; a
// fourth at that moment leaves those at 10, 20 and 60, so the next is free at 70.
TEST_F(Limits, ThreeSignUpsAnHourFromOneAddress) {
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(limits.signup_allowed("10.0.0.1", now)) << i;
    // signup_allowed() only asks; the sign-up counts once it is recorded here.
    limits.signed_up("10.0.0.1", now);
    now += 10min;
  }
  EXPECT_FALSE(limits.signup_allowed("10.0.0.1", now));
  EXPECT_EQ(limits.signup_wait("10.0.0.1", now), 30min);  // until the first is an hour old
  EXPECT_TRUE(limits.signup_allowed("10.0.0.2", now));
  EXPECT_EQ(limits.signup_wait("10.0.0.2", now), Clock::duration::zero());
  now += 30min - 1s;
  EXPECT_EQ(limits.signup_wait("10.0.0.1", now), 1s);
  now += 1s;  // the first is an hour old
  EXPECT_TRUE(limits.signup_allowed("10.0.0.1", now));
  limits.signed_up("10.0.0.1", now);
  EXPECT_EQ(limits.signup_wait("10.0.0.1", now), 10min);  // now the second's
}

// Every address of one IPv6 /64 is one caller's: failures, sign-ups and
// "taken" answers from all of them add up; the next /64 is another's.
TEST_F(Limits, IPv6AddressesCountByTheirSlash64) {
  // The first four groups, 2001:db8:7:8, make up the /64, so five addresses with one failure each
  // count as one caller with five.
  for (int i = 0; i < 5; ++i) fail("bob", ("2001:db8:7:8::" + std::to_string(i + 1)).c_str(), 1);
  EXPECT_EQ(limits.wait("zed", "2001:db8:7:8:ffff::1", now), 30s);
  EXPECT_EQ(limits.standing("2001:db8:7:8:1:2:3:4", now), 5);
  EXPECT_EQ(limits.wait("zed", "2001:db8:7:9::1", now), Clock::duration::zero());
  for (int i = 0; i < 3; ++i)
    limits.signed_up(("2001:db8:1:1::" + std::to_string(i + 1)).c_str(), now);
  EXPECT_FALSE(limits.signup_allowed("2001:db8:1:1:aaaa::", now));
  EXPECT_TRUE(limits.signup_allowed("2001:db8:1:2::1", now));
  // These use up the free answers of the whole /64, so one more carries a wait, even to an address
  // not seen before.
  for (int i = 0; i < LogonLimits::kTakenFree; ++i)
    limits.taken_answer(("2001:db8:2:2::" + std::to_string(i + 1)).c_str(), now);
  EXPECT_GT(limits.taken_answer("2001:db8:2:2::99", now).wait, Clock::duration::zero());
}

// The addresses a user-id has logged on from, by /64, the latest eight.
TEST_F(Limits, AUseridKnowsTheAddressesItLoggedOnFrom) {
  EXPECT_FALSE(limits.known_from("bob", "10.0.0.1"));
  limits.succeeded("Bob", "10.0.0.1");
  limits.succeeded("bob", "2001:db8:3:4::1");
  EXPECT_TRUE(limits.known_from("BOB", "10.0.0.1"));
  EXPECT_TRUE(limits.known_from("bob", "2001:db8:3:4:5::6"));
  EXPECT_FALSE(limits.known_from("bob", "10.0.0.2"));
  EXPECT_FALSE(limits.known_from("alice", "10.0.0.1"));
  for (std::size_t i = 0; i < LogonLimits::kKnownPerUserid; ++i)
    limits.succeeded("bob", ("192.0.2." + std::to_string(i)).c_str());
  EXPECT_FALSE(limits.known_from("bob", "10.0.0.1"));  // the oldest made way
  EXPECT_TRUE(limits.known_from("bob", "192.0.2.0"));
  // A known address is not held by the user-id's spacing, only by its own failures.
  fail("bob", "198.51.100.1", 5);
  // One more failure at the present moment starts bob's spacing anew: an unknown address has to
  // wait for it, a known one does not.
  limits.failed("bob", "198.51.100.2", now);
  EXPECT_EQ(limits.wait("bob", "203.0.113.1", now), LogonLimits::kUseridSpacing);
  EXPECT_EQ(limits.wait("bob", "192.0.2.3", now), Clock::duration::zero());
}

// Zero means no limit, not that nothing is allowed: a hundred failures and sign-ups at one moment
// cause no wait and no refusal.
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
