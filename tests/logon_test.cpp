/*
 * Plays callers at the log-on dialog through a real runtime: a line is typed into a channel, the
 * output is taken back, and the runtime's user-id for the channel shows whether the caller got in.
 * Accounts live in a temporary directory, and the dialog's clock is a member that the tests
 * advance. Most tests check passwords synchronously, so an outcome is there as soon as a line is
 * typed; the worker tests must wait for a result and then tick the runtime to have it taken up.
 */
#include "host/logon.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "host/accounts.h"
#include "host/runtime.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using Clock = std::chrono::steady_clock;

// Some tests compare the output with these strings exactly, so a change to the dialog's wording
// must be made here too.
constexpr const char* kAskUserid = "User-id (or NEW to sign up): ";
constexpr const char* kWrong = "Wrong user-id or password.\n";

class Logon : public ::testing::Test {
 protected:
  void SetUp() override { start_dialog(true); }

  // The clock callback reads the member at each call, so moving now moves the dialog's time as
  // well. Ownership of the dialog goes to the runtime; the raw pointer is kept for calls made on
  // it directly and is valid only as long as the runtime holds this dialog.
  void start_dialog(bool synchronous, std::function<void()> wake = {}) {
    host::LogonOptions options;
    options.cost = host::HashCost::minimum();
    options.synchronous = synchronous;
    options.wake = std::move(wake);
    options.now = [this] { return now; };
    auto made = std::make_unique<host::Logon>(dir.path(), console, std::move(options));
    dialog = made.get();
    rt.set_logon_dialog(std::move(made));
  }

  // An account made the way sign-up makes one, without the dialog.
  void add_account(const std::string& userid, const std::string& password) {
    // This store is separate from the running dialog, which SetUp has already made. Tests that use
    // it therefore also need the dialog to find accounts added to the directory after it started.
    host::AccountStore store(dir.path(), console);
    ASSERT_EQ(store.add(userid, *host::hash_password(password, host::HashCost::minimum())), std::nullopt);
  }

  int connect() {
    // The check is an EXPECT because ASSERT cannot be used in a function that returns a value. The
    // greeting is taken and dropped, so that what a test reads next is only the answer to its own
    // input.
    const int ch = rt.open_logon_channel();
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
    // The tick serves the whole runtime, but only this channel's output is taken; what other
    // channels were sent stays there to be read.
    now += wait;
    rt.tick(now);
    return rt.take_output(ch);
  }
  // Works only where the log-on completes at once, so not with the worker. A failed ASSERT leaves
  // this helper, not the test that called it.
  void log_on(int ch, const std::string& userid, const std::string& password) {
    type(ch, userid);
    type(ch, password);
    ASSERT_EQ(rt.userid(ch), userid);
  }
  // Gives an empty string if the file does not exist.
  std::string accounts_file() const {
    std::ifstream in(dir.path() / "accounts");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The directory and the console come before the runtime, which is built from both; members are
  // destroyed in reverse order, so they also outlive it.
  obrix::test::TempDir dir;
  host::Console console{false};
  host::Runtime rt{host::RuntimeOptions{dir.path(), 4, {}, &console}};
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
  // One star for each of the seven characters of the password.
  EXPECT_THAT(first, HasSubstr("*******"));  // masked while typed
  EXPECT_THAT(first, Not(HasSubstr("secret1")));
  EXPECT_THAT(first, HasSubstr("The same password again"));
  type(ch, "secret1");
  EXPECT_EQ(rt.userid(ch), "Alice Smith");
  EXPECT_NE(rt.user(ch).state, host::kLogonState);
  // The file keeps the user-id as it was typed at sign-up, then a tab, then the argon2id hash.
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
  // Any difference here would tell a caller which user-ids exist.
  EXPECT_EQ(shown_known, shown_unknown);
  EXPECT_THAT(shown_known, Not(HasSubstr("Wrong")));  // the answer waits

  EXPECT_EQ(after(known, 999ms), "");
  const std::string answer_known = after(known, 1ms);
  EXPECT_EQ(answer_known, std::string(kWrong) + kAskUserid);
  // Both attempts failed at the same clock time, so the tick that released the first answer
  // released this one too.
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
  // Each answer is probed 1 ms before it is due and again when it is due. The delays are 1 s, 2 s
  // and 4 s.
  EXPECT_EQ(after(ch, 1999ms), "");  // the second answer waits twice as long
  EXPECT_EQ(after(ch, 1ms), std::string(kWrong) + kAskUserid);

  // A different user-id does not start the count afresh: this is the channel's third failure and
  // ends the call.
  type(ch, "nobody");
  type(ch, "wrong3");
  EXPECT_EQ(after(ch, 3999ms), "");
  // The wish to close comes with the answer and not before, so the caller gets to see the goodbye.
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
  // These lines must be dropped, not queued: if they were handled after the answer, the right
  // password would log the caller on.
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
  // The password was right, but this refusal is held back for 1 s like a first wrong answer.
  EXPECT_THAT(after(second, 1s), HasSubstr("That user-id is already logged on."));
  EXPECT_EQ(rt.userid(second), "");

  rt.hang_up(first);
  // The refused channel stays usable, and hanging up the first session frees the user-id.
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
  // "New" is refused without any such account, because the prompt takes that word, in any case, as
  // the request to sign up. The last entry has 31 characters, one more than allowed.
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
  // 5 and 65 characters lie just outside the range. Each refusal leaves the caller at the password
  // prompt, with "bob" still chosen.
  EXPECT_THAT(type(ch, "short"), HasSubstr("A password has 6 to 64 characters."));
  EXPECT_THAT(type(ch, std::string(65, 'p')), HasSubstr("A password has 6 to 64 characters."));
  type(ch, "secret2");
  const std::string differ = type(ch, "secret3");
  EXPECT_THAT(differ, HasSubstr("The two passwords differ."));
  // After a mismatch the dialog goes back to the first of the two password prompts, so the new
  // password has to be typed twice again.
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
  // No account has been made in this test, yet the password is asked for: the prompt does not
  // reveal that the user-id is unknown.
  EXPECT_THAT(type(ch, "alice"), HasSubstr("Password: "));  // at the user-id prompt again
}

TEST_F(Logon, AnAccountThatCannotBeSavedIsSaidSo) {
  // A directory in the file's place makes the save fail even for root, whom permission bits would
  // not stop.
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
  // The second failure on a channel is answered after 2 s; with less, the log-on below would be
  // typed while input is ignored.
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
  // Shows that the console did receive lines, without which the loop above would pass on an empty
  // list.
  EXPECT_TRUE(logged_on_line);
}

// The real arrangement: hashing on the worker thread, the result taken up by
// a tick once the worker says it is ready.
class LogonWorker : public Logon {
 protected:
  // The callback runs on the worker's thread, so the count changes under the mutex that the
  // waiting test also takes.
  void SetUp() override {
    start_dialog(false, [this] {
      std::lock_guard lock(mutex);
      ++wakes;
      woken.notify_all();
    });
  }
  // Waits (generously; only so that a fault cannot hang the test) for the
  // worker's n-th result.
  void wait_for_result(int n) {
    // The count is a running total for the whole test, so a result that came before the wait began
    // is not missed, and a second wait must ask for 2.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(woken.wait_for(lock, 60s, [&] { return wakes >= n; }));
  }

  std::mutex mutex;
  std::condition_variable woken;
  int wakes = 0;
};

TEST_F(LogonWorker, SignUpAndLogOnCompleteOnTick) {
  const int ch = connect();
  type(ch, "new");
  type(ch, "carol");
  type(ch, "secret1");
  type(ch, "secret1");
  EXPECT_EQ(rt.userid(ch), "");  // the hash is on its way
  wait_for_result(1);
  // The result is taken up by a tick even though the clock has not moved: a success has no delay.
  rt.tick(now);
  EXPECT_EQ(rt.userid(ch), "carol");

  rt.hang_up(ch);
  const int again = connect();
  type(again, "carol");
  type(again, "secret1");
  // The first result was the sign-up's hash; this is the check of the password.
  wait_for_result(2);
  rt.tick(now);
  EXPECT_EQ(rt.userid(again), "carol");
}

TEST_F(LogonWorker, AResultForAChannelThatWentAwayIsDropped) {
  add_account("alice", "secret1");
  const int ch = connect();
  type(ch, "alice");
  type(ch, "secret1");  // checked on the worker...
  rt.hang_up(ch);       // ...for a caller who leaves meanwhile
  const int next = connect();
  // The test depends on the number being reused: only then could the old result be mistaken for
  // the new caller's.
  ASSERT_EQ(next, ch);  // the same channel number, a new caller
  type(next, "alice");
  type(next, "wrong11");
  // Waits for both checks, the abandoned one included, so that the tick below finds the two
  // results together.
  wait_for_result(2);
  rt.tick(now);
  // The first caller's right password does not let the second one in.
  EXPECT_EQ(rt.userid(next), "");
  // The second caller still gets the answer to their own wrong password, after the usual 1 s.
  EXPECT_THAT(after(next, 1s), HasSubstr(kWrong));
}

}  // namespace
