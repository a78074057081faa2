#include "host/accounts/logon.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/accounts/account_store.h"
#include "host/runtime/runtime.h"
#include "host/util/userid.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using Clock = std::chrono::steady_clock;

constexpr const char* kAskUserid = "User-id (or NEW to sign up): ";
constexpr const char* kWrong = "Wrong user-id or password.\n";

class Logon : public ::testing::Test {
 protected:
  void SetUp() override { start_dialog(true); }

  void start_dialog(bool synchronous, std::function<void()> wake = {}, int workers = 1) {
    host::LogonOptions options;
    options.cost = host::HashCost::minimum();
    options.synchronous = synchronous;
    options.hashing_workers = workers;
    options.wake = std::move(wake);
    options.now = [this] { return now; };
    auto made = std::make_unique<host::Logon>(dir.path(), console, std::move(options));
    dialog = made.get();
    rt.set_logon_dialog(std::move(made));
  }

  // An account made the way sign-up makes one, without the dialog.
  void add_account(const std::string& userid, const std::string& password) {
    host::AccountStore store(dir.path(), console);
    ASSERT_EQ(store.add(userid, *host::hash_password(password, host::HashCost::minimum())),
              host::Status::success());
  }

  int connect(std::string_view address = "10.0.0.1") {
    const int ch = rt.open_logon_channel(address);
    EXPECT_GE(ch, 0);
    rt.take_output(ch);
    return ch;
  }
  // Types one line and returns what the channel shows for it.
  std::string type(int ch, const std::string& text) {
    rt.receive(ch, text + "\r");
    return rt.take_output(ch);
  }
  // Lets time pass and returns what the channel shows then.
  std::string after(int ch, Clock::duration wait) {
    now += wait;
    rt.tick(now);
    return rt.take_output(ch);
  }
  void log_on(int ch, const std::string& userid, const std::string& password) {
    type(ch, userid);
    type(ch, password);
    ASSERT_EQ(rt.userid(ch), userid);
  }
  // Five wrong passwords for the user-id, one each from 10.0.1.0 to 10.0.1.4,
  // each answered and its connection gone.
  void guessed_from_five_addresses(const std::string& userid) {
    for (int i = 0; i < 5; ++i) {
      const int ch = connect("10.0.1." + std::to_string(i));
      type(ch, userid);
      type(ch, "guess-" + std::to_string(i));
      after(ch, 1s);
      rt.hang_up(ch);
    }
  }
  std::string accounts_file() const {
    std::ifstream in(dir.path() / "accounts");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  obrix::test::TempDir dir;
  host::Console console{false};
  host::Runtime rt{host::RuntimeOptions{dir.path(), 32, {}, &console}};  // room for a siege
  Clock::time_point now = Clock::time_point{} + 1000h;
  host::Logon* dialog = nullptr;  // owned by rt
};

TEST_F(Logon, GreetsAndAsks) {
  const int ch = rt.open_logon_channel();
  EXPECT_THAT(rt.take_output(ch), HasSubstr(kAskUserid));
  EXPECT_EQ(rt.userid(ch), "");
  EXPECT_EQ(rt.user(ch).state, host::kLogonState);
}

TEST_F(Logon, SignUpAskedForFromOutsideStartsAtChoosingAUserid) {
  const int ch = connect();
  dialog->sign_up(rt, ch);
  const std::string shown = rt.take_output(ch);
  EXPECT_THAT(shown, HasSubstr("Welcome to OBRIX."));
  EXPECT_THAT(shown, HasSubstr("Choose a user-id"));
  EXPECT_THAT(shown, Not(HasSubstr(kAskUserid)));
  EXPECT_THAT(type(ch, "Newcomer"), HasSubstr("Choose a password"));
  type(ch, "fresh-pass");
  type(ch, "fresh-pass");
  EXPECT_EQ(rt.userid(ch), "Newcomer");
  EXPECT_THAT(accounts_file(), HasSubstr("Newcomer\t"));

  // A channel that is not open is left alone.
  dialog->sign_up(rt, 3);
  EXPECT_FALSE(rt.channel_open(3));
}

TEST_F(Logon, SignUpThenLogOnAgainWithAnyCase) {
  const int ch = connect();
  EXPECT_THAT(type(ch, "new"), HasSubstr("Choose a user-id"));
  EXPECT_THAT(type(ch, "Alice Smith"), HasSubstr("Choose a password"));
  const std::string first = type(ch, "secret1");
  EXPECT_THAT(first, HasSubstr("*******"));  // masked while typed
  EXPECT_THAT(first, Not(HasSubstr("secret1")));
  EXPECT_THAT(first, HasSubstr("The same password again"));
  type(ch, "secret1");
  EXPECT_EQ(rt.userid(ch), "Alice Smith");
  EXPECT_NE(rt.user(ch).state, host::kLogonState);
  EXPECT_THAT(accounts_file(), ::testing::StartsWith("Alice Smith\t$argon2id$"));
  EXPECT_THAT(accounts_file(), Not(HasSubstr("secret1")));

  rt.hang_up(ch);
  const int again = connect();
  type(again, "alice SMITH");
  type(again, "secret1");
  EXPECT_EQ(rt.userid(again), "Alice Smith");  // the account's own spelling
}

TEST_F(Logon, WrongPasswordAndUnknownUseridGetTheSameDelayedAnswer) {
  add_account("alice", "secret1");
  const int known = connect();
  const int unknown = connect();

  type(known, "alice");
  type(unknown, "nobody");
  const std::string shown_known = type(known, "wrong11");
  const std::string shown_unknown = type(unknown, "wrong11");
  EXPECT_EQ(shown_known, shown_unknown);
  EXPECT_THAT(shown_known, Not(HasSubstr("Wrong")));  // the answer waits

  EXPECT_EQ(after(known, 999ms), "");
  const std::string answer_known = after(known, 1ms);
  EXPECT_EQ(answer_known, std::string(kWrong) + kAskUserid);
  EXPECT_EQ(rt.take_output(unknown), answer_known);
  EXPECT_EQ(rt.userid(known), "");
  EXPECT_EQ(rt.userid(unknown), "");

  // A right password after a wrong one still gets in.
  log_on(known, "alice", "secret1");
}

TEST_F(Logon, AttemptsAreSlowedAndLimited) {
  add_account("alice", "secret1");
  const int ch = connect();

  type(ch, "alice");
  type(ch, "wrong1");
  EXPECT_EQ(after(ch, 1s), std::string(kWrong) + kAskUserid);

  type(ch, "alice");
  type(ch, "wrong2");
  EXPECT_EQ(after(ch, 1999ms), "");  // the second answer waits twice as long
  EXPECT_EQ(after(ch, 1ms), std::string(kWrong) + kAskUserid);

  type(ch, "nobody");
  type(ch, "wrong3");
  EXPECT_EQ(after(ch, 3999ms), "");
  EXPECT_FALSE(rt.wants_close(ch));
  EXPECT_EQ(after(ch, 1ms), std::string(kWrong) + "Too many failed attempts; goodbye.\n");
  EXPECT_TRUE(rt.wants_close(ch));
  EXPECT_EQ(rt.userid(ch), "");

  // Typing on changes nothing, the right password included.
  type(ch, "alice");
  type(ch, "secret1");
  EXPECT_EQ(rt.userid(ch), "");
}

TEST_F(Logon, InputWhileAnAnswerWaitsIsIgnored) {
  add_account("alice", "secret1");
  const int ch = connect();
  type(ch, "alice");
  type(ch, "wrong1");
  type(ch, "alice");    // would be the user-id if it counted
  type(ch, "secret1");  // and this the password
  EXPECT_EQ(rt.userid(ch), "");
  EXPECT_THAT(after(ch, 1s), HasSubstr(kWrong));
}

TEST_F(Logon, OneSessionPerUserid) {
  add_account("alice", "secret1");
  const int first = connect();
  log_on(first, "alice", "secret1");

  const int second = connect();
  type(second, "ALICE");
  type(second, "secret1");
  EXPECT_THAT(after(second, 1s), HasSubstr("That user-id is already logged on."));
  EXPECT_EQ(rt.userid(second), "");

  rt.hang_up(first);
  log_on(second, "alice", "secret1");
}

TEST_F(Logon, SignUpRefusesBadAndTakenChoices) {
  add_account("alice", "secret1");
  const int ch = connect();
  type(ch, "NEW");
  struct Case {
    const char* userid;
    const char* answer;
  };
  const Case refused[] = {
      {"alice", "That user-id is taken."},
      {"ALICE", "That user-id is taken."},
      {"New", "That user-id is taken."},
      {"bad.name", "A user-id has 1 to 30"},
      {"abcdefghijklmnopqrstuvwxyz12345", "A user-id has 1 to 30"},
  };
  for (const Case& c : refused) {
    const std::string shown = type(ch, c.userid);
    EXPECT_THAT(shown, HasSubstr(c.answer)) << c.userid;
    EXPECT_THAT(shown, HasSubstr("Choose a user-id")) << c.userid;
  }

  type(ch, "bob");
  EXPECT_THAT(type(ch, "short"), HasSubstr("A password has 6 to 64 characters."));
  EXPECT_THAT(type(ch, std::string(65, 'p')), HasSubstr("A password has 6 to 64 characters."));
  type(ch, "secret2");
  const std::string differ = type(ch, "secret3");
  EXPECT_THAT(differ, HasSubstr("The two passwords differ."));
  EXPECT_THAT(differ, HasSubstr("Choose a password"));
  type(ch, "secret4");
  type(ch, "secret4");
  EXPECT_EQ(rt.userid(ch), "bob");

  const int later = connect();
  log_on(later, "alice", "secret1");  // the first account is untouched
}

TEST_F(Logon, NothingEnteredGoesBack) {
  const int ch = connect();
  EXPECT_EQ(type(ch, ""), std::string("\n") + kAskUserid);
  type(ch, "new");
  EXPECT_THAT(type(ch, ""), HasSubstr(kAskUserid));
  EXPECT_THAT(type(ch, "alice"), HasSubstr("Password: "));  // at the user-id prompt again

  // Enter alone at the sign-up's password: back to the user-id prompt, the
  // user-id chosen forgotten and echo on again.
  const int b = connect();
  type(b, "new");
  type(b, "Rowan");
  EXPECT_EQ(type(b, ""), std::string("\n") + kAskUserid);
  EXPECT_THAT(type(b, "new"), HasSubstr("new\n"));                // echoed as typed, not masked
  EXPECT_THAT(type(b, "Rowan"), HasSubstr("Choose a password"));  // not taken: nothing was made
  type(b, "secret9");
  type(b, "secret9");
  EXPECT_EQ(rt.userid(b), "Rowan");
}

TEST_F(Logon, AnAccountThatCannotBeSavedIsSaidSo) {
  std::filesystem::create_directory(dir.path() / "accounts");  // the file cannot be written
  const int ch = connect();
  type(ch, "new");
  type(ch, "carol");
  type(ch, "secret1");
  const std::string shown = type(ch, "secret1");
  EXPECT_THAT(shown, HasSubstr("Your account could not be saved; please try again later."));
  EXPECT_THAT(shown, HasSubstr(kAskUserid));
  EXPECT_EQ(rt.userid(ch), "");
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "accounts"));
}

TEST_F(Logon, PasswordsNeverReachTheConsole) {
  add_account("alice", "secret1");
  const int a = connect();
  type(a, "alice");
  type(a, "guess-one");
  after(a, 1s);
  type(a, "pass-in-the-id-field");  // a password typed at the wrong prompt
  type(a, "guess-two");
  after(a, 2s);
  log_on(a, "alice", "secret1");
  const int b = connect();
  type(b, "new");
  type(b, "bob");
  type(b, "brand-new-pw");
  type(b, "brand-new-pw");

  bool logged_on_line = false;
  for (const std::string& line : console.lines()) {
    for (const char* secret : {"secret1", "guess-one", "guess-two", "pass-in-the-id-field", "brand-new-pw"}) {
      EXPECT_THAT(line, Not(HasSubstr(secret)));
    }
    logged_on_line = logged_on_line || line.find("alice logged on") != std::string::npos;
  }
  EXPECT_TRUE(logged_on_line);
}

constexpr const char* kHeld = "Too many failed log-ons lately; the answer will take a while.\n";

// Guessing on more connections buys no more guesses: failures count per
// user-id and per address across connections.
TEST_F(Logon, GuessesAreCountedAcrossConnections) {
  add_account("alice", "secret1");
  for (int i = 0; i < 5; ++i) {
    const int ch = connect();
    type(ch, "alice");
    type(ch, "guess-" + std::to_string(i));
    EXPECT_EQ(after(ch, 1s), std::string(kWrong) + kAskUserid) << i;
    rt.hang_up(ch);
  }
  // The sixth attempt, on a fresh connection, waits 30 s before it is
  // checked, the right password too.
  const int sixth = connect();
  type(sixth, "alice");
  EXPECT_THAT(type(sixth, "secret1"), HasSubstr(kHeld));
  EXPECT_EQ(after(sixth, 29s), "");
  EXPECT_EQ(rt.userid(sixth), "");
  after(sixth, 1s);
  EXPECT_EQ(rt.userid(sixth), "alice");

  // The success cleared alice's count, not the address's: another user-id
  // from there still waits, from elsewhere it does not.
  const int same_address = connect("10.0.0.1");
  type(same_address, "nobody");
  EXPECT_THAT(type(same_address, "guess-x"), HasSubstr(kHeld));
  const int elsewhere = connect("10.0.0.2");
  type(elsewhere, "nobody");
  EXPECT_THAT(type(elsewhere, "guess-y"), Not(HasSubstr(kHeld)));
  EXPECT_EQ(after(elsewhere, 1s), std::string(kWrong) + kAskUserid);
}

TEST_F(Logon, AGuessedUseridHoldsItsGuessersNotItsOwner) {
  add_account("alice", "secret1");
  guessed_from_five_addresses("ALICE");
  // A guesser who failed goes on waiting for their address...
  for (int i = 0; i < 4; ++i) {
    const int ch = connect("10.0.1.0");
    type(ch, "nobody");
    type(ch, "more-" + std::to_string(i));
    after(ch, 1s);
    rt.hang_up(ch);
  }
  const int guesser = connect("10.0.1.0");
  type(guesser, "alice");
  EXPECT_THAT(type(guesser, "secret1"), HasSubstr(kHeld));
  // ...while the owner, from an address of their own, is checked at once.
  const int owner = connect("192.168.1.5");
  type(owner, "alice");
  EXPECT_THAT(type(owner, "secret1"), Not(HasSubstr(kHeld)));
  EXPECT_EQ(rt.userid(owner), "alice");
  rt.hang_up(owner);
  EXPECT_EQ(after(guesser, 29s), "");
  after(guesser, 1s);
  EXPECT_EQ(rt.userid(guesser), "alice");  // a right password still counts, once its wait is over
}

// The attack: five wrong passwords from five addresses, then twenty guesses
// at once from twenty more, and the owner among them. The user-id's checks
// come one at a time, spaced, and the owner is in within 30 s.
TEST_F(Logon, AnOwnerGetsInWhileTheirUseridIsBesieged) {
  add_account("alice", "secret1");
  guessed_from_five_addresses("alice");
  const auto failures = [&] {
    int n = 0;
    for (const std::string& line : console.lines())
      n += line.find("log-on failed") != std::string::npos;
    return n;
  };
  const int failed_before = failures();
  std::vector<int> guessers;
  for (int i = 0; i < 20; ++i) {
    guessers.push_back(connect("10.0.2." + std::to_string(i)));
    type(guessers.back(), "alice");
  }
  for (int i = 0; i < 20; ++i) type(guessers[i], "wrong-" + std::to_string(i));
  const int owner = connect("192.168.1.5");
  type(owner, "alice");
  type(owner, "secret1");

  std::vector<Clock::time_point> checked;  // when each guess was found wrong
  const auto note_checks = [&] {
    for (int n = failures(); failed_before + static_cast<int>(checked.size()) < n;)
      checked.push_back(now);
  };
  note_checks();
  const Clock::time_point start = now;
  while (rt.userid(owner).empty() && now - start < 60s) {
    now += 100ms;
    rt.tick(now);
    note_checks();
  }
  EXPECT_EQ(rt.userid(owner), "alice");
  EXPECT_LE(now - start, 30s);
  // Every guess before the owner's was checked, each on its own turn: one
  // check per spacing, never a batch after one wait.
  ASSERT_EQ(checked.size(), 20u);
  for (std::size_t i = 1; i < checked.size(); ++i) {
    EXPECT_GE(checked[i] - checked[i - 1], host::LogonLimits::kUseridSpacing) << i;
  }
}
// The owner has logged on from their address before and mistyped once
// there; guessers from fresh addresses, each cleaner than the owner's, hold
// twenty guesses. The owner's next attempt goes ahead of them all, without
// the user-id's spacing, from any address of the same IPv6 /64.
TEST_F(Logon, AnAddressThatLoggedOnBeforeGoesAheadOfTheGuessers) {
  add_account("alice", "secret1");
  const int before = connect("2001:db8:5:6::10");
  log_on(before, "alice", "secret1");
  rt.hang_up(before);
  const int mistyped = connect("2001:db8:5:6::10");
  type(mistyped, "alice");
  type(mistyped, "secret-one");
  EXPECT_THAT(after(mistyped, 1s), HasSubstr(kWrong));
  rt.hang_up(mistyped);
  guessed_from_five_addresses("alice");
  std::vector<int> guessers;
  for (int i = 0; i < 20; ++i) {
    guessers.push_back(connect("10.0.2." + std::to_string(i)));
    type(guessers.back(), "alice");
    const std::string shown = type(guessers.back(), "wrong-" + std::to_string(i));
    if (i > 0) {  // the first comes after the spacing
      EXPECT_THAT(shown, HasSubstr(kHeld)) << i;
    }
  }
  // A caller from elsewhere with the right password waits its turn.
  const int stranger = connect("10.0.3.1");
  type(stranger, "alice");
  EXPECT_THAT(type(stranger, "secret1"), HasSubstr(kHeld));
  const int owner = connect("2001:db8:5:6:ffff::99");  // another address of the owner's /64
  type(owner, "alice");
  EXPECT_THAT(type(owner, "secret1"), Not(HasSubstr(kHeld)));
  EXPECT_EQ(rt.userid(owner), "alice");
  // The stranger is then let in, never answered wrong.
  rt.hang_up(owner);
  std::string shown;
  for (int i = 0; i < 300 && rt.userid(stranger).empty(); ++i) shown += after(stranger, 100ms);
  EXPECT_EQ(rt.userid(stranger), "alice");
  EXPECT_THAT(shown, Not(HasSubstr(kWrong)));
}

constexpr const char* kTooLate = "\nThe time for logging on is up; goodbye.\n";

// The log-on has 120 s from the channel's opening, however busily the
// caller types meanwhile.
TEST_F(Logon, TheLogOnHasADeadlineWhateverIsTyped) {
  add_account("alice", "secret1");
  for (int i = 0; i < 5; ++i) {  // from 10.0.0.3 the next attempt waits 30 s
    const int ch = connect("10.0.0.3");
    type(ch, "nobody");
    type(ch, "guess-" + std::to_string(i));
    after(ch, 1s);
    rt.hang_up(ch);
  }
  const Clock::time_point opened = now;
  const int typist = connect("10.0.0.1");
  const int signer = connect("10.0.0.2");
  const int held = connect("10.0.0.3");
  const int ssh_like = connect("10.0.0.4");  // logged on by its front end, as SSH does
  rt.log_on(ssh_like, "alice");
  rt.take_output(ssh_like);
  while (now < opened + 119s) {
    type(typist, "new");  // to the sign-up and back, every seven seconds
    type(typist, "");
    after(typist, 7s);
    if (now == opened + 98s) {
      type(held, "alice");
      EXPECT_THAT(type(held, "secret1"), HasSubstr(kHeld));
    }
  }
  dialog->sign_up(rt, signer);  // a sign-up begun late keeps the deadline
  type(signer, "Latecomer");
  for (int ch : {typist, signer, held}) {
    rt.take_output(ch);
    EXPECT_FALSE(rt.wants_close(ch)) << ch;
  }
  now = opened + 120s;
  rt.tick(now);
  for (int ch : {typist, signer, held}) {
    EXPECT_THAT(rt.take_output(ch), HasSubstr(kTooLate)) << ch;
    EXPECT_TRUE(rt.wants_close(ch)) << ch;
    EXPECT_EQ(rt.userid(ch), "") << ch;
  }
  EXPECT_FALSE(rt.wants_close(ssh_like));
  EXPECT_EQ(rt.take_output(ssh_like), "");
}

TEST_F(Logon, ThreeSignUpsAnHourFromOneAddress) {
  const char* names[] = {"ann", "ben", "cat"};
  for (const char* name : names) {
    const int ch = connect();
    type(ch, "new");
    type(ch, name);
    type(ch, "secret1");
    type(ch, "secret1");
    ASSERT_EQ(rt.userid(ch), name);
    rt.hang_up(ch);
  }
  // The refusal says when the next may be made, in whole minutes rounded
  // up, on the screen and on the console.
  struct Refusal {
    Clock::duration since_made;
    const char* shown;
    const char* console;
  };
  const Refusal refusals[] = {
      {0s, "Please try again in 60 minutes.", "60 minutes"},
      {20min, "Please try again in 40 minutes.", "40 minutes"},
      {20min + 1s, "Please try again in 40 minutes.", "40 minutes"},
      {58min + 30s, "Please try again in 2 minutes.", "2 minutes"},
      {59min, "Please try again in a minute.", "1 minute"},
      {1h - 1ms, "Please try again in a minute.", "1 minute"},
  };
  const auto made = now;
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.shown);
    now = made + r.since_made;
    const int ch = connect();
    const std::string shown = type(ch, "new");
    EXPECT_THAT(shown, HasSubstr(std::string("No more new accounts from your address for now.\n") +
                                 r.shown));
    EXPECT_THAT(shown, HasSubstr(kAskUserid));
    EXPECT_EQ(console.lines().back(), std::string("channel ") + std::to_string(ch) +
                                          ": sign-up refused: the new accounts from 10.0.0.1 this "
                                          "hour are made; the next may be made in " +
                                          r.console);
    rt.hang_up(ch);
  }
  const int fourth = connect();
  type(fourth, "new");
  // Logging on is not limited, nor signing up from another address.
  log_on(fourth, "ann", "secret1");
  const int other = connect("10.0.0.9");
  EXPECT_THAT(type(other, "new"), HasSubstr("Choose a user-id"));

  now += 1h;
  const int later = connect();
  EXPECT_THAT(type(later, "new"), HasSubstr("Choose a user-id"));
}

// The sign-up prompt's "taken" answers tell which user-ids have accounts:
// past a few on one connection, or to one address, each waits longer; what
// is typed meanwhile is ignored, and the console names the address.
TEST_F(Logon, TakenAnswersAreSlowedPerConnectionAndPerAddress) {
  add_account("alice", "secret1");
  const std::string answered = "That user-id is taken.\nA user-id has up to 30";
  const auto expect_answer = [&](int ch, const std::string& userid, Clock::duration wait) {
    const std::string shown = type(ch, userid);
    if (wait == Clock::duration::zero()) {
      EXPECT_THAT(shown, HasSubstr(answered));
      return;
    }
    EXPECT_EQ(shown, userid + "\n");      // the echo, no answer
    EXPECT_EQ(type(ch, "bob"), "bob\n");  // ignored, not taken for the next choice
    EXPECT_EQ(after(ch, wait - 1ms), "");
    EXPECT_THAT(after(ch, 1ms), HasSubstr(answered));
  };

  const int ch = connect("10.0.0.5");
  type(ch, "new");
  // One connection's answers, one after another: three at once, then a
  // second, doubled each time up to half a minute. The sixth asks for a
  // reserved user-id: it is answered alike.
  const Clock::duration waits[] = {0s, 0s, 0s, 1s, 2s, 4s, 8s, 16s, 30s, 30s};
  int n = 0;
  for (const Clock::duration wait : waits) {
    SCOPED_TRACE(++n);
    expect_answer(ch, n == 6 ? "SYSOP" : "ALICE", wait);
  }
  const auto probes = [&](const std::string& address) {
    int lines = 0;
    for (const std::string& line : console.lines())
      lines += line.find("user-ids probed from " + address) != std::string::npos;
    return lines;
  };
  EXPECT_EQ(probes("10.0.0.5"), 7);
  // A free user-id goes on at once.
  EXPECT_THAT(type(ch, "bob"), HasSubstr("Choose a password"));

  // The address has had its ten: a new connection from it waits at its
  // first answer; one from another address does not.
  const int same = connect("10.0.0.5");
  type(same, "new");
  expect_answer(same, "alice", 1s);
  expect_answer(same, "alice", 2s);
  const int other = connect("10.0.0.6");
  type(other, "new");
  expect_answer(other, "alice", 0s);
  EXPECT_EQ(probes("10.0.0.6"), 0);

  // Ten minutes on, the address starts afresh.
  now += 10min;
  const int later = connect("10.0.0.5");
  type(later, "new");
  expect_answer(later, "alice", 0s);
}

TEST_F(Logon, TheOperatorAndUnusableLinesAreNeverSignedUp) {
  std::ofstream(dir.path() / "accounts") << "olga\t$argon2id$v=19$m=65536,t=2,p=1$cut\n";
  start_dialog(true);  // start-up reads the file
  int named = 0;
  for (const std::string& line : console.lines()) named += line.find("accounts:1:") != std::string::npos;
  EXPECT_EQ(named, 1);

  const int ch = connect();
  type(ch, "new");
  for (const char* id : {"sysop", "SysOp", "OLGA"}) {
    const std::string shown = type(ch, id);
    EXPECT_THAT(shown, HasSubstr("That user-id is taken.")) << id;
    EXPECT_THAT(shown, HasSubstr("Choose a user-id")) << id;
  }
  type(ch, "");
  // Logging on as olga gets the usual answer.
  type(ch, "olga");
  type(ch, "anything");
  EXPECT_EQ(after(ch, 1s), std::string(kWrong) + kAskUserid);
  EXPECT_EQ(rt.userid(ch), "");
  EXPECT_EQ(accounts_file(), "olga\t$argon2id$v=19$m=65536,t=2,p=1$cut\n");
  // Named once only, however often the file is read.
  named = 0;
  for (const std::string& line : console.lines()) named += line.find("accounts:1:") != std::string::npos;
  EXPECT_EQ(named, 1);
}

// A log-on checked outside the dialog, the way the SSH front end checks
// its user name and password.
class LogonCheck : public Logon {
 protected:
  host::Logon& dialog() { return *logon; }
  void SetUp() override {
    host::LogonOptions options;
    options.cost = host::HashCost::minimum();
    options.synchronous = true;
    options.now = [this] { return now; };
    auto made = std::make_unique<host::Logon>(dir.path(), console, std::move(options));
    logon = made.get();
    rt.set_logon_dialog(std::move(made));
  }
  uint64_t check(const std::string& userid, const std::string& password, const std::string& address) {
    return dialog().check_logon(rt, userid, host::Secret(password), address,
                                [this](const host::LogonVerdict& v) { verdicts.push_back(v); });
  }

  host::Logon* logon = nullptr;
  std::vector<host::LogonVerdict> verdicts;
};

TEST_F(LogonCheck, ARightPasswordLogsTheChannelStraightOn) {
  add_account("Alice", "secret1");
  check("alice", "secret1", "10.0.0.1");
  ASSERT_EQ(verdicts.size(), 1u);
  ASSERT_TRUE(verdicts[0].ok);
  EXPECT_EQ(verdicts[0].userid, "Alice");
  const int ch = dialog().open_checked(rt, verdicts[0], "10.0.0.1");
  ASSERT_GE(ch, 0);
  EXPECT_EQ(rt.userid(ch), "Alice");
  EXPECT_EQ(rt.address(ch), "10.0.0.1");
  EXPECT_THAT(rt.take_output(ch), HasSubstr("Main menu"));
  // One session per user-id holds here too.
  check("ALICE", "secret1", "10.0.0.2");
  ASSERT_EQ(verdicts.size(), 2u);
  EXPECT_FALSE(verdicts[1].ok);
  EXPECT_EQ(verdicts[1].answer, "That user-id is already logged on.\n");
  EXPECT_EQ(dialog().open_checked(rt, verdicts[0], "10.0.0.1"), -1);
}

// The console names the account each failed log-on tried, over the dialog
// (telnet, the web) and from outside it (SSH) alike, by the account's own
// user-id; and the operator's user-id. Text that names no account is not
// shown: it may be a password typed at the user-id prompt.
TEST_F(LogonCheck, FailedLogOnLinesNameTheAccountTried) {
  add_account("Alice", "secret1");
  const struct {
    std::string tried;
    std::string shown;
  } cases[] = {
      {"alice", "\"Alice\""},
      {"  ALICE ", "\"Alice\""},
      {"sysop", "\"sysop\""},
      {"Nobody Here", "a user-id no account has"},
      {"a\x1b[2Jb", "a user-id no account has"},
      {std::string(40, 'z'), "a user-id no account has"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string address = "10.0.9." + std::to_string(n++);
    check(c.tried, "wrong-password", address);
    EXPECT_EQ(console.lines().back(), address + ": log-on failed for " + c.shown) << c.tried;
  }
  for (const auto& c : cases) {
    const int ch = connect("10.0.8." + std::to_string(n++));
    type(ch, c.tried);
    type(ch, "wrong-password");
    EXPECT_EQ(console.lines().back(), "channel " + std::to_string(ch) + ": log-on failed for " +
                                          c.shown + " (1 of 3 attempts)")
        << c.tried;
    rt.hang_up(ch);
  }
}

// A user-id on the console stays one line of plain text whatever it holds.
TEST(ShownUserid, EscapesAndCuts) {
  const struct {
    std::string userid;
    std::string shown;
  } cases[] = {
      {"alice", "\"alice\""},
      {"a\x1b[2Jb", "\"a\\x1b[2Jb\""},
      {"x\ny] channel 1: sysop logged on", "\"x\\x0ay] channel 1: sysop logged o\"..."},
      {"q\"\\\x7f\xc3\xa9", "\"q\\x22\\x5c\\x7f\\xc3\\xa9\""},
      {std::string(30, 'z'), "\"" + std::string(30, 'z') + "\""},
      {std::string(31, 'z'), "\"" + std::string(30, 'z') + "\"..."},
  };
  for (const auto& c : cases) EXPECT_EQ(host::shown_userid(c.userid), c.shown);
}

TEST_F(LogonCheck, FailuresAnswerLateAlikeAndCountWithTheDialogs) {
  add_account("alice", "secret1");
  check("alice", "wrong11", "10.0.0.1");
  check("nobody", "wrong11", "10.0.0.1");
  EXPECT_TRUE(verdicts.empty());  // a failure is answered after a second
  now += 1s;
  rt.tick(now);
  ASSERT_EQ(verdicts.size(), 2u);
  for (const auto& v : verdicts) {
    EXPECT_FALSE(v.ok);
    EXPECT_EQ(v.answer, kWrong);
  }
  // Three more failures in the dialog from the same address: five.
  for (int i = 0; i < 3; ++i) {
    const int ch = connect("10.0.0.1");
    type(ch, "alice");
    type(ch, "wrong22");
    after(ch, 1s);
    rt.hang_up(ch);
  }
  verdicts.clear();
  check("alice", "secret1", "10.0.0.1");  // the address has failed five times
  now += 29s;
  rt.tick(now);
  EXPECT_TRUE(verdicts.empty());
  now += 1s;
  rt.tick(now);
  ASSERT_EQ(verdicts.size(), 1u);
  EXPECT_TRUE(verdicts[0].ok);
}

TEST_F(LogonCheck, ACancelledCheckIsNeverAnswered) {
  add_account("alice", "secret1");
  const uint64_t ticket = check("alice", "wrong11", "10.0.0.1");
  dialog().cancel_check(ticket);
  now += 1min;
  rt.tick(now);
  EXPECT_TRUE(verdicts.empty());
}

// Every check costs one hash, whether or not the user-id has an account,
// over the dialog and from outside it alike.
TEST_F(LogonCheck, EveryCheckCostsOneHash) {
  add_account("alice", "secret1");
  const struct {
    const char* what;
    const char* userid;
    const char* password;
  } cases[] = {
      {"right password", "alice", "secret1"},
      {"wrong password", "alice", "wrong11"},
      {"no such account", "nobody", "wrong11"},
      {"the operator's user-id", "sysop", "wrong11"},
      {"not a user-id at all", "a\x1b[2Jb", "wrong11"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    uint64_t before = host::password_hashes_run();
    const int ch = connect("10.0.7." + std::to_string(n++));
    type(ch, c.userid);
    type(ch, c.password);
    EXPECT_EQ(host::password_hashes_run() - before, 1u);
    rt.hang_up(ch);

    before = host::password_hashes_run();
    check(c.userid, c.password, "10.0.6." + std::to_string(n++));
    EXPECT_EQ(host::password_hashes_run() - before, 1u);
    now += 1s;
    rt.tick(now);
  }
}

// The real arrangement: hashing on the worker pool (of one thread and of
// several), the results taken up by a tick once the worker says one is ready.
class LogonWorker : public Logon, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    start_dialog(
        false,
        [this] {
          std::lock_guard lock(mutex);
          ++wakes;
          woken.notify_all();
        },
        GetParam());
  }
  // Waits (generously; only so that a fault cannot hang the test) for the
  // worker's n-th result.
  void wait_for_result(int n) {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(woken.wait_for(lock, 60s, [&] { return wakes >= n; }));
  }

  std::mutex mutex;
  std::condition_variable woken;
  int wakes = 0;
};

TEST_P(LogonWorker, SignUpAndLogOnCompleteOnTick) {
  const int ch = connect();
  type(ch, "new");
  type(ch, "carol");
  type(ch, "secret1");
  type(ch, "secret1");
  EXPECT_EQ(rt.userid(ch), "");  // the hash is on its way
  wait_for_result(1);
  rt.tick(now);
  EXPECT_EQ(rt.userid(ch), "carol");

  rt.hang_up(ch);
  const int again = connect();
  type(again, "carol");
  type(again, "secret1");
  wait_for_result(2);
  rt.tick(now);
  EXPECT_EQ(rt.userid(again), "carol");
}

TEST_P(LogonWorker, AResultForAChannelThatWentAwayIsDropped) {
  add_account("alice", "secret1");
  const int ch = connect();
  type(ch, "alice");
  type(ch, "secret1");  // checked on the worker...
  rt.hang_up(ch);       // ...for a caller who leaves meanwhile
  const int next = connect();
  ASSERT_EQ(next, ch);  // the same channel number, a new caller
  type(next, "alice");
  type(next, "wrong11");  // its turn comes once the first check is over
  wait_for_result(1);
  rt.tick(now);
  wait_for_result(2);
  rt.tick(now);
  // The first caller's right password does not let the second one in.
  EXPECT_EQ(rt.userid(next), "");
  EXPECT_THAT(after(next, 1s), HasSubstr(kWrong));
}

// One check per user-id on the worker at a time, from the dialog and from
// outside it alike; the next goes when the last one's result is taken.
TEST_P(LogonWorker, OneCheckPerUseridAtATime) {
  add_account("alice", "secret1");
  for (int i = 0; i < 3; ++i) {
    const int ch = connect("10.0.3." + std::to_string(i));
    type(ch, "alice");
    type(ch, "wrong-" + std::to_string(i));
  }
  int answered = 0;
  dialog->check_logon(rt, "ALICE", host::Secret("wrong-ssh"), "10.0.4.1",
                      [&](const host::LogonVerdict&) { ++answered; });
  const int other = connect("10.0.5.1");
  type(other, "bob");  // another user-id goes alongside
  type(other, "wrong-bob");
  wait_for_result(2);
  for (int n = 2; n <= 5; ++n) {
    // A further job for alice would be done in this time, had it been given.
    std::this_thread::sleep_for(100ms);
    {
      std::lock_guard lock(mutex);
      EXPECT_EQ(wakes, n);
    }
    rt.tick(now);  // takes the result: alice's next check goes to the worker
    if (n < 5) wait_for_result(n + 1);
  }
  now += 1s;
  rt.tick(now);
  EXPECT_EQ(answered, 1);
}

// Attempts that reach the pool together are each counted: once the
// address has failed its five times, the next attempt from it waits.
TEST_P(LogonWorker, TheLimitsHoldForAttemptsHashedTogether) {
  add_account("alice", "secret1");
  std::vector<int> channels;
  for (int i = 0; i < 5; ++i) {
    const int ch = connect("10.0.2.1");
    type(ch, "user " + std::to_string(i));  // five user-ids, none of them waiting for another
    type(ch, "wrong11");
    channels.push_back(ch);
  }
  wait_for_result(5);
  rt.tick(now);
  for (int ch : channels) EXPECT_THAT(after(ch, 1s), HasSubstr(kWrong));

  const int owner = connect("10.0.2.1");
  type(owner, "alice");
  EXPECT_THAT(type(owner, "secret1"), HasSubstr("Too many failed log-ons lately"));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(wakes, 5);  // held back: not on the pool
  }
  after(owner, 29s);
  EXPECT_EQ(rt.userid(owner), "");
  after(owner, 1s);  // its wait is over: to the pool
  wait_for_result(6);
  rt.tick(now);
  EXPECT_EQ(rt.userid(owner), "alice");
}

INSTANTIATE_TEST_SUITE_P(Threads, LogonWorker, ::testing::Values(1, 4));

}  // namespace
