// The host runtime in-process: line input, interception, status injection,
// the main menu, channels and their limits, hang-up, midnight and shutdown,
// with small modules linked into the test.
#include "host/runtime/runtime.h"
#include "host/files/data_files.h"
#include "support/plain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/api.h"
#include "host/util/console.h"
#include "host/util/day_stamp.h"
#include "support/temp_dir.h"

namespace {

using host::Echo;
using host::Runtime;

// One call of a test module's routine, with what the host had set for it.
struct Call {
  // Holds the label passed to record(), so one module shows up under several names: "alpha" for an
  // input call, "alpha hang-up" or "alpha midnight" for its other routines.
  std::string routine;
  int channel;
  int16_t state;
  int16_t substate;
  std::string input;
};

// One key an interceptor got: its arguments and current_channel.
struct Key {
  int channel;
  int key;
  // Kept beside the channel argument so that a test can check that the host had set
  // current_channel before it called the interceptor.
  int current;
};

// The module routines are plain functions with no context argument, so they reach the test through
// these globals. TearDown() clears them between tests.
std::vector<Call> g_calls;
std::vector<Key> g_keys;
// What the modules' routines do besides recording the call; empty: return 1.
std::function<int16_t()> g_alpha_does;
std::function<int16_t()> g_beta_does;
// Gets the key and gives the value the host processes in its place; when empty, intercept()
// answers 13, a carriage return, to every key.
std::function<int16_t(int16_t key)> g_intercept_does;
// Set by make(), so that a module routine can call back into the runtime in the middle of its own
// call.
Runtime* g_rt = nullptr;
std::string g_talker_file;  // the message file the talker opens at init
host::MessageFile g_talker_messages = nullptr;

// Copies the host's globals at the moment of the call. It reads through current_user, and the
// midnight routines come here too with current_channel -1, so the host must have current_user
// pointing at a user record even when no channel is being served.
void record(const char* routine) {
  g_calls.push_back({routine, host::current_channel, host::current_user->state,
                     host::current_user->substate, host::input_text()});
}

// Reduces the calls to their labels in order, so that one comparison checks both which routines
// ran and that no others did.
std::vector<std::string> routines() {
  std::vector<std::string> names;
  for (const Call& c : g_calls) names.push_back(c.routine);
  return names;
}

// Notes the key before it runs g_intercept_does, so even a key that is swallowed appears in
// g_keys.
int16_t intercept(int16_t channel, int16_t key) {
  g_keys.push_back({channel, key, host::current_channel});
  return g_intercept_does ? g_intercept_does(key) : 13;
}

// Records first and acts second: the Call shows what the host handed over, not what g_alpha_does
// then writes into the state. A result of 1 keeps the channel in the module, 0 lets it go to the
// main menu.
int16_t alpha_input() {
  record("alpha");
  return g_alpha_does ? g_alpha_does() : 1;
}
int16_t beta_input() {
  record("beta");
  return g_beta_does ? g_beta_does() : 1;
}
void alpha_hangup() { record("alpha hang-up"); }
void alpha_midnight() { record("alpha midnight"); }
void beta_midnight() { record("beta midnight"); }
void alpha_shutdown() { record("alpha shutdown"); }
void beta_shutdown() { record("beta shutdown"); }

// These live at file scope because add_module() is given their addresses, and each init routine
// fills its descriptor again for every fresh runtime.
host::ModuleDescriptor alpha_descriptor;
host::ModuleDescriptor beta_descriptor;
host::ModuleDescriptor gamma_descriptor;
host::ModuleDescriptor talker_descriptor;
// The number add_module() gave the module. A channel belongs to the module whose number is in its
// state, so the tests write these values to move a channel.
int16_t alpha_state = 0;
int16_t beta_state = 0;

void alpha_init() {
  // Clearing the descriptor drops what an earlier runtime's load left in it and makes every
  // routine that is not set below null.
  alpha_descriptor = {};
  std::strcpy(alpha_descriptor.name, "Alpha");
  alpha_descriptor.input = alpha_input;
  alpha_descriptor.hangup = alpha_hangup;
  alpha_descriptor.midnight = alpha_midnight;
  alpha_descriptor.shutdown = alpha_shutdown;
  alpha_state = host::add_module(&alpha_descriptor);
}

// Beta sets no hang-up routine, so a channel hung up while in Beta adds nothing to g_calls.
void beta_init() {
  beta_descriptor = {};
  std::strcpy(beta_descriptor.name, "Beta");
  beta_descriptor.input = beta_input;
  beta_descriptor.midnight = beta_midnight;
  beta_descriptor.shutdown = beta_shutdown;
  beta_state = host::add_module(&beta_descriptor);
}

// Every routine left null: the host must never call one.
void gamma_init() {
  gamma_descriptor = {};
  std::strcpy(gamma_descriptor.name, "Gamma");
  host::add_module(&gamma_descriptor);
}

// Prints from its message file: key "m" a message, "o" the options.
int16_t talker_input() {
  // print_message() and the option calls take only a number, so the file they read from has to be
  // selected before them.
  host::select_message_file(g_talker_messages);
  const std::string line = host::input_text();
  if (line == "m") {
    host::print_message(1, "Ann");
    host::print_message(2, 42);
    // The test's file has no message 9, which makes this the case of a missing message: it must
    // print nothing and be reported on the console.
    host::print_message(9);
  } else if (line == "o") {
    // With 2 = true, 3 = false and no option 9 in the file this prints "100": a missing option
    // reads as no.
    host::print_text("%d%d%d", host::option_yes_no(2), host::option_yes_no(3), host::option_yes_no(9));
  }
  return 1;
}

void talker_init() {
  talker_descriptor = {};
  std::strcpy(talker_descriptor.name, "Talker");
  talker_descriptor.input = talker_input;
  // Opening the file during init means that a file that does not parse is found while
  // load_linked() runs, and its status carries the error. g_talker_file must therefore be set
  // before the module is loaded.
  g_talker_messages = host::open_message_file(g_talker_file.c_str());
  host::add_module(&talker_descriptor);
}

class RuntimeTest : public ::testing::Test {
 protected:
  // Four channels make 0 to 3 the valid numbers; several tests use 4 as the first one past the
  // end.
  void SetUp() override { make(4); }

  void TearDown() override {
    // The runtime has to go before the lists are cleared, since its destructor can still call the
    // modules' shutdown routines, and those add to g_calls.
    rt_.reset();
    g_rt = nullptr;
    g_calls.clear();
    g_keys.clear();
    g_alpha_does = nullptr;
    g_beta_does = nullptr;
    g_intercept_does = nullptr;
  }

  // A fresh runtime with Alpha (state 1) and Beta (state 2) loaded.
  void make(int channels) {
    // The old runtime is destroyed first because the constructor throws while another one lives.
    // Without this line make_unique would build the new runtime before the assignment let go of
    // the old one.
    rt_.reset();
    rt_ = std::make_unique<Runtime>(host::RuntimeOptions{dir_.path(), channels, {}, &console_});
    g_rt = rt_.get();
    // The load order fixes the states, Alpha 1 and Beta 2, and with them the menu keys that the
    // tests press.
    ASSERT_EQ(rt_->load_linked(alpha_init), host::Status::success());
    ASSERT_EQ(rt_->load_linked(beta_init), host::Status::success());
  }

  // A channel on the main menu, its menu text taken.
  int open(std::string_view userid = "ann") {
    const int ch = rt_->open_channel(userid);
    EXPECT_GE(ch, 0);
    // Taking the output empties it, so what a test reads next is only what its own steps caused.
    rt_->take_output(ch);
    return ch;
  }

  // A channel that entered Alpha from the main menu; calls and output taken.
  int enter_alpha(std::string_view userid = "ann") {
    const int ch = open(userid);
    // The menu acts on the single key, without Enter, and entering calls alpha_input() once with
    // an empty line. That is why g_calls is cleared below, and why a test sets g_alpha_does only
    // after this helper: set earlier, it would already run on entry.
    rt_->receive(ch, "1");
    rt_->take_output(ch);
    g_calls.clear();
    return ch;
  }

  std::string out(int ch) { return rt_->take_output(ch); }

  // Searches all the lines since the fixture was made, including those of runtimes that make() has
  // since replaced, as console_ outlives them.
  bool console_has(std::string_view text) const {
    return std::any_of(console_.lines().begin(), console_.lines().end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }

  // Members are destroyed in reverse order, so rt_ stays last: the runtime holds a pointer to
  // console_ and works in dir_.
  obrix::test::TempDir dir_;
  // A console built with false keeps all of its lines, and console_has() depends on that.
  host::Console console_{false};
  std::unique_ptr<Runtime> rt_;
};

// ------------------------------------------------------------ line input

TEST_F(RuntimeTest, LineInputEchoesErasesAndIgnoresControlKeys) {
  struct Case {
    const char* keys;
    Echo echo;
    const char* echoed;
    const char* line;
  };
  // In the second case the erase is echoed as back, space, back, which gives "ab\b \bc\n" on the
  // screen and "ac" in the line. Masked echo shows one star for each character and erases it the
  // same way; with echo off only the line end is shown, but the line is still edited.
  const Case cases[] = {
      {"abc\r", Echo::kOn, "abc\n", "abc"},
      {"ab\bc\r", Echo::kOn, "ab\b \bc\n", "ac"},
      {"ab\x7f\x7f\x7fz\r", Echo::kOn, "ab\b \b\b \bz\n", "z"},  // erasing past the start does nothing
      {"a\x01\n\x1b" "b\r", Echo::kOn, "ab\n", "ab"},           // LF and other control keys are no keys
      {"\r", Echo::kOn, "\n", ""},
      {"pw\x7fx\r", Echo::kMasked, "**\b \b*\n", "px"},
      {"pw\bx\r", Echo::kOff, "\n", "px"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // Each case gets a newly opened channel, so neither the echo mode nor a partly typed line
    // carries over from the case before.
    const int ch = enter_alpha();
    rt_->set_echo(ch, c.echo);
    rt_->receive(ch, c.keys);
    EXPECT_EQ(out(ch), c.echoed);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].input, c.line);
    EXPECT_EQ(g_calls[0].channel, ch);
    EXPECT_EQ(g_calls[0].state, alpha_state);
    rt_->hang_up(ch);
    g_calls.clear();
  }
}

TEST_F(RuntimeTest, LineInputStopsAtTheCapAndStillErases) {
  const int ch = enter_alpha();
  // The 256th character is neither stored nor echoed, so 255 come back.
  rt_->receive(ch, std::string(256, 'a'));  // one more than a line holds
  EXPECT_EQ(out(ch), std::string(255, 'a'));
  // The erase takes off the 255th character and "z" fills its place, leaving 254 times "a" and
  // then "z". A full line must still accept the erase key.
  rt_->receive(ch, "\bz\r");
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].input, std::string(254, 'a') + "z");
}

// ----------------------------------------------------------- interception

TEST_F(RuntimeTest, InterceptorGetsEveryKeyAndItsCarriageReturnCallsTheOwnerAtOnce) {
  const int ch = enter_alpha();
  host::set_char_intercept(static_cast<int16_t>(ch), intercept);
  // intercept() answers 13 to both keys, so each ends a line by itself although no Enter was
  // typed.
  rt_->receive(ch, "aB");
  ASSERT_EQ(g_keys.size(), 2u);
  EXPECT_EQ(g_keys[0].channel, ch);
  EXPECT_EQ(g_keys[0].key, 'a');
  EXPECT_EQ(g_keys[0].current, ch);
  EXPECT_EQ(g_keys[1].key, 'B');
  // Each key became one empty line, handed over before the next key.
  ASSERT_EQ(routines(), (std::vector<std::string>{"alpha", "alpha"}));
  EXPECT_EQ(g_calls[0].input, "");
  EXPECT_EQ(out(ch), "");  // hot keys are not echoed
}

TEST_F(RuntimeTest, InterceptorResultIsProcessedInPlaceOfTheKey) {
  const int ch = enter_alpha();
  host::set_char_intercept(static_cast<int16_t>(ch), intercept);
  // For "qrx" the "q" vanishes, the "r" is stored and echoed as "R", and the "x" becomes the
  // carriage return that hands "R" to Alpha. The return type is written out because the branches
  // return an int and a char.
  g_intercept_does = [](int16_t key) -> int16_t {
    if (key == 'q') return 0;    // swallowed
    if (key == 'r') return 'R';  // typed instead
    return 13;
  };
  // All three keys reach the interceptor, but only the last one ends the line, so Alpha is called
  // once.
  rt_->receive(ch, "qrx");
  EXPECT_EQ(g_keys.size(), 3u);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].input, "R");
  EXPECT_EQ(out(ch), "R");
}

// Starts at -1, which is no count of characters, so a call that never happened cannot pass for one
// that discarded nothing.
int16_t g_discarded = -1;
// Calls comm_op_64() from inside the interceptor and then answers 13, so the owner is called with
// whatever is left of the line, which is nothing.
int16_t discarding_intercept(int16_t channel, int16_t key) {
  g_discarded = host::comm_op_64(channel, key);
  return 13;
}

TEST_F(RuntimeTest, CommOp64DiscardsThePartlyTypedLine) {
  const int ch = enter_alpha();
  rt_->receive(ch, "ab");
  host::set_char_intercept(static_cast<int16_t>(ch), discarding_intercept);
  rt_->receive(ch, "x");
  // The result is the number of characters thrown away: the "a" and the "b" typed before the
  // interceptor was set.
  EXPECT_EQ(g_discarded, 2);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].input, "");
}

// The key an interceptor takes with comm_op_64 shows where it was typed,
// ahead of what the module answers; control keys show nothing, nor does any
// key while the channel's echo is off.
TEST_F(RuntimeTest, CommOp64EchoesAPrintableKey) {
  const int ch = enter_alpha();
  host::set_char_intercept(static_cast<int16_t>(ch), discarding_intercept);
  // Alpha sends its answer itself, so the test also shows that the echoed key is already in the
  // output before the module's text is added.
  g_alpha_does = [] {
    host::print_text("<answer>");
    host::send_output(host::current_channel);
    return int16_t{1};
  };
  struct Case {
    const char* key;
    const char* shown;
  } cases[] = {
      {"x", "x<answer>"}, {"Q", "Q<answer>"},   {"/", "/<answer>"},   {" ", " <answer>"},
      {"\r", "<answer>"}, {"\x1b", "<answer>"}, {"\x7f", "<answer>"}, {"\x08", "<answer>"},
  };
  // The space counts as printable and is shown; Enter, escape, delete and backspace bring only the
  // answer.
  for (const Case& c : cases) {
    rt_->receive(ch, c.key);
    EXPECT_EQ(out(ch), c.shown) << testing::PrintToString(std::string(c.key));
  }
  rt_->set_echo(ch, Echo::kOff);
  rt_->receive(ch, "x");
  EXPECT_EQ(out(ch), "<answer>");
}

// ------------------------------------------------------- status injection

// A module may write any number into a logged-on channel's state. The log-on
// dialog's state and numbers that no module has are refused: the channel
// goes to the main menu, shown once, and the console says why, once.
TEST_F(RuntimeTest, ALoggedOnChannelGetsNoStateThatNoModuleHas) {
  // One way to leave Alpha with a bad state: with or without an injected status 3, with result 1
  // or 0, and from either the input routine or the interceptor. Every way has to end in the same
  // refusal.
  struct Case {
    int16_t state;
    bool inject;
    int16_t result;
    bool from_interceptor;
  };
  const Case cases[] = {
      {host::kLogonState, true, 1, false}, {host::kLogonState, false, 1, false},
      {host::kLogonState, true, 0, false}, {99, true, 1, false},
      {99, false, 0, false},               {3, true, 1, false},  // one past the loaded modules
      {-7, false, 1, false},               {host::kLogonState, false, 0, true},
      {99, true, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << (c.inject ? ", injected" : "") << ", result "
                                    << c.result << (c.from_interceptor ? ", from the interceptor" : ""));
    const int ch = enter_alpha();
    const std::size_t console_before = console_.lines().size();
    // Captures the case by value, as the lambda is stored in a global that the runtime calls
    // later. It runs inside a host call, where current_user is the channel's own record.
    auto leave = [c] {
      host::current_user->state = c.state;
      host::print_text("bye ");
      if (c.inject) host::inject_status(host::current_channel, 3);
      return c.result;
    };
    if (c.from_interceptor) {
      // Two steps are needed here: the first Enter lets Alpha install the interceptor during a
      // call, and only the next key runs leave() from within it.
      g_alpha_does = [] {
        host::set_char_intercept(host::current_channel, intercept);
        return int16_t{1};
      };
      rt_->receive(ch, "\r");
      out(ch);
      g_intercept_does = [leave](int16_t) { return leave(); };
      rt_->receive(ch, "k1");  // the "1" after it would enter Alpha from the menu
    } else {
      g_alpha_does = leave;
      rt_->receive(ch, "go\r");
    }
    const std::string shown = test_support::without_colours(out(ch));
    // What the module printed before it left must still be delivered, and ahead of the menu.
    EXPECT_NE(shown.find("bye \nMain menu"), std::string::npos) << shown;
    // The first and the last occurrence are the same only if the menu appears once.
    EXPECT_EQ(shown.find("Main menu"), shown.rfind("Main menu")) << "the menu is shown once: " << shown;
    // In the interceptor cases the key "k" leads to the menu and the "1" behind it picks Alpha
    // there, so the channel ends in Alpha again. This shows that keys typed ahead go to the menu
    // and not to the removed interceptor.
    EXPECT_EQ(rt_->user(ch).state, c.from_interceptor ? alpha_state : host::kMainMenuState);
    for (const Call& call : g_calls) EXPECT_EQ(call.routine, "alpha") << "no other owner was called";
    EXPECT_TRUE(console_has("a module gave a logged-on channel the state " + std::to_string(c.state)));
    // Allows one new console line for each case. The search above looks through the lines of
    // earlier cases too, so this limit is what catches a repeated report.
    EXPECT_LE(console_.lines().size(), console_before + 1);
    rt_->hang_up(ch);
    g_alpha_does = nullptr;
    g_intercept_does = nullptr;
  }
}

TEST_F(RuntimeTest, ALoggedOnChannelIsNotMovedToAStateThatNoModuleHas) {
  for (const int16_t state : {host::kLogonState, int16_t{3}, int16_t{-2}}) {
    SCOPED_TRACE(state);
    const int ch = open();
    // The channel is on the menu already, so a refused move has to leave it there without calling
    // a module.
    rt_->move_channel(ch, state, 0);
    EXPECT_EQ(rt_->user(ch).state, host::kMainMenuState);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_TRUE(console_has("cannot be moved to the state " + std::to_string(state)));
    rt_->hang_up(ch);
  }
  const int ch = open();
  // A move to a loaded module's state calls that module at once, without waiting for a key.
  rt_->move_channel(ch, beta_state, 4);
  EXPECT_EQ(rt_->user(ch).state, beta_state);
  EXPECT_EQ(routines(), (std::vector<std::string>{"beta"}));
}

TEST_F(RuntimeTest, StatusThreeCallsTheNewOwnerWithNoInput) {
  const int ch = enter_alpha();
  // The hand-over between modules: Alpha writes the new state and substate, then injects status 3.
  // The host calls Beta only after Alpha has returned, with an empty line, so Beta does not see
  // the "go" that Alpha got.
  g_alpha_does = [] {
    host::current_user->state = beta_state;
    host::current_user->substate = 7;
    host::print_text("to beta ");
    host::inject_status(host::current_channel, 3);
    return int16_t{1};
  };
  g_beta_does = [] {
    host::print_text("in beta");
    return int16_t{1};
  };
  rt_->receive(ch, "go\r");
  ASSERT_EQ(routines(), (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_EQ(g_calls[0].input, "go");
  EXPECT_EQ(g_calls[1].input, "");
  EXPECT_EQ(g_calls[1].state, beta_state);
  EXPECT_EQ(g_calls[1].substate, 7);
  // The order shows the path of the output: the echoed line, then Alpha's text, then Beta's.
  EXPECT_EQ(out(ch), "go\nto beta in beta");

  // The way a game moves a channel from outside a call.
  g_calls.clear();
  g_beta_does = nullptr;
  // The channel is in Beta already, and the move still calls Beta again, now with substate 9.
  rt_->move_channel(ch, beta_state, 9);
  ASSERT_EQ(routines(), (std::vector<std::string>{"beta"}));
  EXPECT_EQ(g_calls[0].substate, 9);
}

TEST_F(RuntimeTest, StatusThreeIsFollowedAtMostSixteenTimesInARow) {
  const int ch = enter_alpha();
  // Alpha injects again on every call, which would never end without a limit.
  g_alpha_does = [] {
    host::inject_status(host::current_channel, 3);
    return int16_t{1};
  };
  rt_->receive(ch, "\r");
  // One call for the Enter and sixteen for the injections that were followed, 17 in all; the next
  // injection is dropped with a console line.
  EXPECT_EQ(g_calls.size(), 1u + 16u);
  EXPECT_TRUE(console_has("status injections"));
  // The next key is served as usual.
  g_calls.clear();
  rt_->receive(ch, "\r");
  // The count starts anew with each key, so the same 17 calls come again.
  EXPECT_EQ(g_calls.size(), 1u + 16u);
}

TEST_F(RuntimeTest, StatusThreeIntoTheMainMenuShowsItWithoutTheInterceptor) {
  const int ch = enter_alpha();
  g_alpha_does = [] {
    // The interceptor is left in place on purpose. Going to the menu must remove it, or the "2"
    // typed later would land in g_keys and never choose Beta.
    host::set_char_intercept(host::current_channel, intercept);
    host::current_user->state = host::kMainMenuState;
    host::inject_status(host::current_channel, 3);
    return int16_t{1};
  };
  rt_->receive(ch, "\r");
  EXPECT_NE(out(ch).find("Main menu"), std::string::npos);
  EXPECT_EQ(rt_->user(ch).state, host::kMainMenuState);
  rt_->receive(ch, "2");
  EXPECT_TRUE(g_keys.empty());
  EXPECT_EQ(routines(), (std::vector<std::string>{"alpha", "beta"}));
}

TEST_F(RuntimeTest, ZeroResultDeliversTheOutputThenReturnsToTheMenu) {
  const int ch = enter_alpha();
  g_alpha_does = [] {
    host::set_char_intercept(host::current_channel, intercept);
    host::print_text("farewell");
    return int16_t{0};
  };
  // Result 0 takes the same way out as the injected status: the module's text first, then the
  // menu, with the interceptor removed.
  rt_->receive(ch, "\r");
  const std::string text = out(ch);
  const auto farewell = text.find("farewell");
  ASSERT_NE(farewell, std::string::npos);
  EXPECT_GT(text.find("Main menu"), farewell);
  EXPECT_EQ(rt_->user(ch).state, host::kMainMenuState);
  rt_->receive(ch, "2");
  EXPECT_TRUE(g_keys.empty());
  EXPECT_EQ(routines(), (std::vector<std::string>{"alpha", "beta"}));
}

// ------------------------------------------------------------------ output

int g_other_channel = -1;

TEST_F(RuntimeTest, OutputLeftUnsentGoesToTheChannelOfTheCall) {
  const int a = enter_alpha("ann");
  const int b = enter_alpha("bob");
  g_other_channel = a;
  g_alpha_does = [] {
    // print_text() gathers text and send_output() delivers what has been gathered so far to the
    // channel it names. The text printed after that is unsent when the routine returns, and so
    // goes to the calling channel.
    host::print_text("note for %d", g_other_channel);
    host::send_output(static_cast<int16_t>(g_other_channel));
    host::print_text("left for %d", host::current_channel);
    return int16_t{1};
  };
  rt_->receive(b, "\r");
  EXPECT_EQ(out(a), "note for " + std::to_string(a));
  // The leading line end is the echo of the Enter typed on this channel; the other channel typed
  // nothing and gets the note alone.
  EXPECT_EQ(out(b), "\nleft for " + std::to_string(b));
}

// ---------------------------------------------------------------- channels

TEST_F(RuntimeTest, ChannelsBeyondTheConfiguredLimitAreRefused) {
  // 256 is the most channels the host gives, and 1 the fewest.
  for (const int limit : {1, 64, 256}) {
    SCOPED_TRACE(limit);
    make(limit);
    EXPECT_EQ(host::channel_count, limit);
    // Channels are given out from the lowest number upwards, so the i-th user gets channel i.
    for (int i = 0; i < limit; ++i) ASSERT_EQ(rt_->open_channel("user" + std::to_string(i)), i);
    EXPECT_EQ(rt_->open_channel("late"), -1);
    EXPECT_EQ(rt_->open_channels(), limit);
    // A freed channel is the next one given out.
    rt_->hang_up(limit / 2);
    // Limit 64 frees and reuses channel 32; limit 1 has only channel 0, which is also 1 / 2. The
    // other channels are all taken, so no other number could come back.
    EXPECT_EQ(rt_->open_channel("late"), limit / 2);
    EXPECT_EQ(rt_->userid(limit / 2), "late");
  }
}

TEST_F(RuntimeTest, ChannelCountOutsideTheRangeIsClamped) {
  // Too many channels become 256, with a console line naming the number asked for; zero becomes 1.
  make(300);
  EXPECT_EQ(host::channel_count, 256);
  EXPECT_TRUE(console_has("300 channels"));
  make(0);
  EXPECT_EQ(host::channel_count, 1);
}

TEST_F(RuntimeTest, UnusableUserIdsGetNoChannel) {
  // An empty name, one of 32 characters and one with a control character. The name of 31
  // characters below is the longest accepted.
  for (const std::string& userid : {std::string(), std::string(32, 'a'), std::string("a\nb")}) {
    EXPECT_EQ(rt_->open_channel(userid), -1);
  }
  EXPECT_GE(rt_->open_channel(std::string(31, 'a')), 0);
}

TEST_F(RuntimeTest, HangUpRemovesTheInterceptorCallsTheSlotAndFreesTheChannel) {
  const int ch = enter_alpha();
  host::set_char_intercept(static_cast<int16_t>(ch), intercept);
  rt_->hang_up(ch);
  // The hang-up routine still sees the channel number and Alpha's state, so it must run before the
  // channel's data is reset.
  ASSERT_EQ(routines(), (std::vector<std::string>{"alpha hang-up"}));
  EXPECT_EQ(g_calls[0].channel, ch);
  EXPECT_EQ(g_calls[0].state, alpha_state);
  EXPECT_FALSE(rt_->channel_open(ch));

  g_calls.clear();
  EXPECT_EQ(rt_->open_channel("bob"), ch);
  EXPECT_EQ(rt_->user(ch).state, host::kMainMenuState);
  // The "1" enters Alpha for the new user and the "x" is only typed into the line. An interceptor
  // left from the last user would catch the "x" and cause a second Alpha call.
  rt_->receive(ch, "1x");
  EXPECT_TRUE(g_keys.empty());
  ASSERT_EQ(routines(), (std::vector<std::string>{"alpha"}));
}

TEST_F(RuntimeTest, HangUpInsideACallWaitsUntilTheCallReturns) {
  const int ch = enter_alpha();
  g_alpha_does = [] {
    // Called from inside the module, this must not free the channel yet, as the routine goes on
    // using current_user and printing after it.
    g_rt->hang_up(host::current_channel);
    host::current_user->substate = 5;  // the channel's data is still there
    host::print_text("still here");
    return int16_t{1};
  };
  // The "more" line is dropped, because the channel is gone once the first call has returned.
  rt_->receive(ch, "\rmore\r");
  EXPECT_EQ(routines(), (std::vector<std::string>{"alpha", "alpha hang-up"}));
  // The 5 written after the hang_up() call reached the hang-up routine, so the same user data was
  // kept until then.
  EXPECT_EQ(g_calls[1].substate, 5);
  EXPECT_FALSE(rt_->channel_open(ch));
}

TEST_F(RuntimeTest, DriverAndHostCallsIgnoreChannelsThatAreNotOpen) {
  const int open_ch = open();
  // -1 lies below the range, 2 is valid but not open, 4 is one past the last channel, and 999 is
  // far outside.
  for (const int ch : {-1, 2, 4, 999}) {
    SCOPED_TRACE(ch);
    rt_->receive(ch, "1\r");
    rt_->write(ch, "x");
    rt_->set_echo(ch, Echo::kOff);
    rt_->request_close(ch);
    rt_->log_on(ch, "eve");
    rt_->move_channel(ch, alpha_state, 0);
    rt_->hang_up(ch);
    // user() has to return a record that can be written even for such a number, and the write must
    // not show up in the open channel, whose state is checked at the end.
    rt_->user(ch).state = 5;
    EXPECT_EQ(rt_->take_output(ch), "");
    EXPECT_FALSE(rt_->wants_close(ch));
    EXPECT_FALSE(rt_->channel_open(ch));
    EXPECT_EQ(rt_->userid(ch), "");
    host::set_char_intercept(static_cast<int16_t>(ch), intercept);
    host::inject_status(static_cast<int16_t>(ch), 3);
    EXPECT_EQ(host::comm_op_64(static_cast<int16_t>(ch), 'x'), 0);
    // Text sent to a channel that is not open is lost; it must not stay gathered and turn up on
    // the open channel.
    host::print_text("lost");
    host::send_output(static_cast<int16_t>(ch));
  }
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(rt_->open_channels(), 1);
  EXPECT_EQ(out(open_ch), "");
  EXPECT_EQ(rt_->user(open_ch).state, host::kMainMenuState);
}

// A door's caller: straight into one module on a channel of its own
// number, and out wherever the host's menu would come.
TEST_F(RuntimeTest, ModuleChannelEntersItsModuleAndClosesInsteadOfTheMenu) {
  // The caller names the channel number, unlike open_channel(), which gives the lowest free one.
  const int ch = rt_->open_module_channel(3, "door caller", alpha_state);
  ASSERT_EQ(ch, 3);
  ASSERT_EQ(routines(), (std::vector<std::string>{"alpha"}));
  EXPECT_EQ(g_calls[0].channel, 3);
  EXPECT_EQ(g_calls[0].substate, 0);
  EXPECT_EQ(rt_->userid(ch), "door caller");
  EXPECT_FALSE(rt_->wants_close(ch));
  g_alpha_does = [] {
    host::print_text("farewell");
    return int16_t{0};  // lets go of the channel: the main menu would be next
  };
  // The result 0 would lead to the menu, so the channel asks to be closed and the rest of the keys
  // is ignored: one Alpha call on entry, one for the first Enter, none for "more".
  rt_->receive(ch, "\rmore\r");
  EXPECT_EQ(out(ch), "\nfarewell");
  EXPECT_TRUE(rt_->wants_close(ch));
  EXPECT_EQ(routines(), (std::vector<std::string>{"alpha", "alpha"}));  // nothing after it
  // wants_close() is only a request. The channel stays open until the front end hangs it up.
  rt_->hang_up(ch);
  EXPECT_FALSE(rt_->channel_open(ch));
  // An ordinary channel on the same number has the menu again.
  EXPECT_EQ(rt_->open_channel("bob"), 0);
  EXPECT_NE(out(0).find("Main menu"), std::string::npos);
}

TEST_F(RuntimeTest, ModuleChannelIntoTheMenuByStatusThreeCloses) {
  const int ch = rt_->open_module_channel(0, "door caller", alpha_state);
  ASSERT_EQ(ch, 0);
  g_alpha_does = [] {
    // The other way into the menu, by state and injected status instead of result 0, must close
    // the channel as well.
    host::current_user->state = host::kMainMenuState;
    host::inject_status(host::current_channel, 3);
    return int16_t{1};
  };
  rt_->receive(ch, "\r");
  EXPECT_EQ(out(ch).find("Main menu"), std::string::npos);
  EXPECT_TRUE(rt_->wants_close(ch));
}

TEST_F(RuntimeTest, ModuleChannelIsRefusedWhereItCannotBeHad) {
  // Takes channel 0, so that the first case below asks for a number already in use.
  ASSERT_EQ(open("ann"), 0);
  struct Case {
    int channel;
    std::string userid;
    int16_t state;
  };
  const Case cases[] = {
      {0, "bob", alpha_state},  // taken
      {4, "bob", alpha_state},  // beyond the channels
      {-1, "bob", alpha_state},
      {1, "bob", 7},  // no module has the state
      {1, "bob", host::kMainMenuState},
      {1, std::string(32, 'b'), alpha_state},  // too long for the account
      {1, "b\x1b", alpha_state},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    EXPECT_EQ(rt_->open_module_channel(c.channel, c.userid, c.state), -1);
  }
  // A refusal must leave nothing behind: no channel half open and no module called.
  EXPECT_EQ(rt_->open_channels(), 1);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(RuntimeTest, OnlyOneRuntimeLivesAtATime) {
  // The fixture's runtime is alive, so the constructor itself throws.
  EXPECT_THROW(Runtime(host::RuntimeOptions{dir_.path(), 1, {}, &console_}), std::logic_error);
}

// --------------------------------------------------------------- main menu

TEST_F(RuntimeTest, MainMenuNumbersTheModulesInLoadOrderAndLogsOffWithX) {
  EXPECT_EQ(alpha_state, 1);
  EXPECT_EQ(beta_state, 2);
  EXPECT_EQ(rt_->module_names(), (std::vector<std::string>{"Alpha", "Beta"}));

  const int ch = rt_->open_channel("Ann");
  const std::string menu = test_support::without_colours(out(ch));
  const auto one = menu.find("1  Alpha\n");
  const auto two = menu.find("2  Beta\n");
  const auto x = menu.find("x  Log off\n");
  ASSERT_NE(one, std::string::npos);
  ASSERT_NE(two, std::string::npos);
  ASSERT_NE(x, std::string::npos);
  EXPECT_LT(one, two);
  EXPECT_LT(two, x);

  // Keys that choose nothing show the prompt again, a printable one after
  // its echo; "?" the whole menu.
  rt_->receive(ch, "3z\r");
  // With two modules "3" chooses nothing. It gives "3", a line end and the prompt, "z" does the
  // same, and Enter adds only a line end and the prompt.
  EXPECT_EQ(out(ch), "3\nYour choice: z\nYour choice: \nYour choice: ");
  rt_->receive(ch, "?");
  EXPECT_EQ(test_support::without_colours(out(ch)),
            "?\n" + menu.substr(menu.find("\nMain menu\n")));
  EXPECT_TRUE(g_calls.empty());

  rt_->receive(ch, "2");
  ASSERT_EQ(routines(), (std::vector<std::string>{"beta"}));
  EXPECT_EQ(g_calls[0].state, beta_state);
  EXPECT_EQ(g_calls[0].substate, 0);
  EXPECT_EQ(g_calls[0].input, "");

  // Lets Beta give the channel back, so that the log-off below is typed on the menu.
  g_beta_does = [] { return int16_t{0}; };
  rt_->receive(ch, "\r");
  out(ch);
  // The capital letter works like the "x" on the menu. The "1" behind it would enter Alpha if keys
  // were still served.
  rt_->receive(ch, "X1");
  EXPECT_NE(out(ch).find("Goodbye, Ann."), std::string::npos);
  EXPECT_TRUE(rt_->wants_close(ch));
  // Beta on entry and Beta on Enter; Alpha is not among them.
  EXPECT_EQ(g_calls.size(), 2u);  // the key after the log-off went nowhere
}

TEST_F(RuntimeTest, NullRoutinesAreNeverCalled) {
  ASSERT_EQ(rt_->load_linked(gamma_init), host::Status::success());
  const int ch = open();
  rt_->receive(ch, "3");  // Gamma has no input routine: back to the menu
  EXPECT_EQ(rt_->user(ch).state, host::kMainMenuState);
  EXPECT_NE(out(ch).find("Main menu"), std::string::npos);
  // Gamma loaded third and so has state 3. This, the hang-up, midnight and shutdown each reach a
  // routine that Gamma left null.
  rt_->move_channel(ch, 3, 0);
  rt_->hang_up(ch);
  rt_->run_midnight();
  rt_->shutdown();
  // No "alpha hang-up" is listed: a hang-up concerns only the module that owns the channel, and
  // this channel was never in Alpha.
  EXPECT_EQ(routines(), (std::vector<std::string>{"alpha midnight", "beta midnight", "alpha shutdown",
                                                  "beta shutdown"}));
}

// ------------------------------------------------------ midnight, shutdown

TEST_F(RuntimeTest, MidnightAndShutdownCallTheSlotsInLoadOrder) {
  const int ch = enter_alpha();
  rt_->run_midnight();
  EXPECT_EQ(routines(), (std::vector<std::string>{"alpha midnight", "beta midnight"}));
  EXPECT_EQ(g_calls[0].channel, -1);  // no channel's call

  g_calls.clear();
  rt_->shutdown();
  // The second call does nothing, so each module's shutdown routine runs once.
  rt_->shutdown();
  EXPECT_EQ(routines(), (std::vector<std::string>{"alpha shutdown", "beta shutdown"}));
  EXPECT_NE(out(ch).find("The host is shutting down."), std::string::npos);
  // The shutdown leaves the channel open; hanging it up is a separate step, taken below.
  EXPECT_TRUE(rt_->channel_open(ch));

  // After the shutdown no module is called again, not even at destruction.
  g_calls.clear();
  rt_->receive(ch, "\r");
  rt_->run_midnight();
  rt_->hang_up(ch);
  rt_.reset();
  EXPECT_TRUE(g_calls.empty());
}

// The daily event by midnight.stamp, as every start checks it: a day
// missed runs now, and so does a day that has not come yet (a clock once
// set ahead must not hold the event back until then).
TEST_F(RuntimeTest, TheStampSaysWhetherTheDailyEventIsDue) {
  const int64_t now = 1767225600 + 12 * 3600;  // midday, a winter's day
  // Made from the same time as the clock below, so the test agrees with the host in whatever time
  // zone it runs.
  const std::string today = host::local_day(now);
  struct Case {
    const char* stamp;  // nullptr: none
    bool runs;
    const char* console;  // a console line that says so ("": none)
  };
  // A missing or unreadable stamp does not run the event: nothing tells whether a day was missed,
  // so the host only writes today's day. Only a valid day other than today runs it.
  const Case cases[] = {
      {nullptr, false, ""},
      {"today", false, ""},
      {"2001-01-01\n", true, "midnight.stamp names 2001-01-01: the daily event missed since then runs now"},
      {"2999-01-01\n", true, "midnight.stamp names 2999-01-01, a day after today"},
      {"soon\n", false, "midnight.stamp: it holds no day (YYYY-MM-DD)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stamp == nullptr ? "no stamp" : c.stamp);
    make(4);
    // The clock belongs to the runtime, so it has to be set again after each make().
    rt_->clock().set(now);
    // The cases share one directory, and the case before left its stamp there.
    std::filesystem::remove(dir_.path() / host::kMidnightStamp);
    if (c.stamp != nullptr) {
      // The word "today" in the table stands for the day computed above and is never written as
      // such.
      const std::string text = std::string(c.stamp) == "today" ? today + "\n" : c.stamp;
      std::ofstream(dir_.path() / host::kMidnightStamp) << text;
    }
    g_calls.clear();
    // Counted after make(), so that only lines from the check itself are compared.
    const std::size_t lines = console_.lines().size();
    EXPECT_EQ(rt_->run_midnight_if_due(), c.runs);
    // Two calls when the event runs: the midnight routines of Alpha and Beta.
    EXPECT_EQ(routines().size(), c.runs ? 2u : 0u);
    std::ifstream written(dir_.path() / host::kMidnightStamp);
    std::string stamp;
    std::getline(written, stamp);
    // Every case ends with today's day in the file, whether or not the event ran, and this is what
    // stops the second check below.
    EXPECT_EQ(stamp, today);
    const std::vector<std::string> said(console_.lines().begin() + static_cast<long>(lines),
                                        console_.lines().end());
    if (*c.console == '\0') {
      // The message is built only when the check fails, and then said has a first line to show.
      EXPECT_TRUE(said.empty()) << said.front();
    } else {
      ASSERT_EQ(said.size(), 1u);
      // Searching backwards from position 0 can match only at the start, so this is a test for a
      // prefix.
      EXPECT_EQ(said[0].rfind(c.console, 0), 0u) << said[0];
    }
    // Once run (or stamped), not again the same day.
    g_calls.clear();
    EXPECT_FALSE(rt_->run_midnight_if_due());
    EXPECT_TRUE(routines().empty());
  }
}

TEST_F(RuntimeTest, DestructionShutsDownWhenShutdownWasNotCalled) {
  rt_.reset();
  EXPECT_EQ(routines(), (std::vector<std::string>{"alpha shutdown", "beta shutdown"}));
  // The destructor also clears the host's global pointer, so nothing is left pointing into the
  // destroyed runtime.
  EXPECT_EQ(host::current_user, nullptr);
}

// ---------------------------------------------------------- log-on channel

class FakeDialog : public host::LogonDialog {
 public:
  // The runtime takes ownership of the dialog, so the log stays with the test and is held by
  // reference to be read after each step.
  explicit FakeDialog(std::vector<std::string>& log) : log_(log) {}
  void begin(Runtime& rt, int ch) override {
    log_.push_back("begin " + std::to_string(ch));
    rt.write(ch, "User-id: ");
  }
  void line(Runtime& rt, int ch, std::string_view text) override {
    log_.push_back("line " + std::string(text));
    // The first line is kept as the user-id and the echo is masked for the next one; the second
    // line logs on whatever it says. Nothing clears user_, so one dialog object stands for a
    // single log-on.
    if (user_.empty()) {
      user_ = text;
      rt.set_echo(ch, Echo::kMasked);
    } else {
      rt.log_on(ch, user_);
    }
  }
  void tick(Runtime&, std::chrono::steady_clock::time_point) override { log_.push_back("tick"); }
  void closed(Runtime&, int ch) override { log_.push_back("closed " + std::to_string(ch)); }

 private:
  std::vector<std::string>& log_;
  std::string user_;
};

TEST_F(RuntimeTest, LogOnChannelTalksToTheDialogUntilLoggedOn) {
  EXPECT_EQ(rt_->open_logon_channel(), -1);  // no dialog set

  std::vector<std::string> log;
  rt_->set_logon_dialog(std::make_unique<FakeDialog>(log));
  const int ch = rt_->open_logon_channel();
  ASSERT_GE(ch, 0);
  EXPECT_EQ(rt_->user(ch).state, host::kLogonState);
  EXPECT_EQ(out(ch), "User-id: ");
  // Both lines come in one call. The masking set while the first line is handled must already
  // apply to "pw", so keys are processed one at a time.
  rt_->receive(ch, "Ann\rpw\r");
  EXPECT_EQ(log, (std::vector<std::string>{"begin 0", "line Ann", "line pw"}));
  const std::string text = out(ch);
  // "Ann" echoed in full, "pw" as two stars, then the empty line that comes ahead of the menu:
  // eight characters.
  EXPECT_EQ(text.substr(0, 8), "Ann\n**\n\n");
  EXPECT_NE(text.find("Main menu"), std::string::npos);
  EXPECT_EQ(rt_->user(ch).state, host::kMainMenuState);
  EXPECT_EQ(rt_->userid(ch), "Ann");
  // User-ids are compared without regard to case, while userid() keeps the spelling that was
  // typed.
  EXPECT_TRUE(rt_->user_online("aNN"));
  EXPECT_FALSE(rt_->user_online("Bob"));

  rt_->tick(std::chrono::steady_clock::now());
  rt_->hang_up(ch);
  // The dialog is told of the hang-up although the channel had already logged on, so it can drop
  // what it keeps for that channel.
  EXPECT_EQ(log.back(), "closed 0");
  EXPECT_EQ(log[log.size() - 2], "tick");
  EXPECT_FALSE(rt_->user_online("Ann"));
}

// A module that only watches sessions begin and end.
std::vector<std::string> g_sessions;
host::ModuleDescriptor watcher_descriptor;
// Reads the user-id through current_account, so the host must have it set for both the log-on and
// the log-off call.
void watcher_logon() {
  g_sessions.push_back("log-on " + std::to_string(host::current_channel) + " " + host::current_account->userid);
}
void watcher_logoff() {
  g_sessions.push_back("log-off " + std::to_string(host::current_channel) + " " + host::current_account->userid);
}
void watcher_init() {
  watcher_descriptor = {};
  std::strcpy(watcher_descriptor.name, "Watcher");
  watcher_descriptor.logon = watcher_logon;
  watcher_descriptor.logoff = watcher_logoff;
  host::add_module(&watcher_descriptor);
}

TEST_F(RuntimeTest, EveryModuleHearsSessionsBeginAndEnd) {
  // TearDown() does not clear this list, so it is cleared here before the module is loaded.
  g_sessions.clear();
  ASSERT_EQ(rt_->load_linked(watcher_init), host::Status::success());
  const int direct = open("ann");
  EXPECT_EQ(g_sessions, (std::vector<std::string>{"log-on 0 ann"}));

  std::vector<std::string> log;
  rt_->set_logon_dialog(std::make_unique<FakeDialog>(log));
  const int left = rt_->open_logon_channel("10.0.0.1");
  EXPECT_EQ(rt_->address(left), "10.0.0.1");
  rt_->hang_up(left);  // gone before logging on: no session began
  EXPECT_EQ(g_sessions.size(), 1u);

  // Gets channel 1 again, since the caller before it hung up and freed the number.
  const int dialled = rt_->open_logon_channel("10.0.0.2");
  rt_->receive(dialled, "Bob\rpw\r");
  EXPECT_EQ(g_sessions.back(), "log-on 1 Bob");
  rt_->receive(dialled, "1");  // into Alpha: the session ends there
  // Watcher hears of the log-off although Alpha owns the channel: the session routines go to the
  // modules that set them, the hang-up routine to the owner.
  rt_->hang_up(dialled);
  EXPECT_EQ(g_sessions.back(), "log-off 1 Bob");

  rt_->receive(direct, "x");  // logging off: the front end hangs up
  ASSERT_TRUE(rt_->wants_close(direct));
  rt_->hang_up(direct);
  EXPECT_EQ(g_sessions.back(), "log-off 0 ann");

  // After the shutdown the modules' shutdown routines stand for it.
  const int last = open("cy");
  rt_->shutdown();
  const std::size_t before = g_sessions.size();
  rt_->hang_up(last);
  EXPECT_EQ(g_sessions.size(), before);
}

// ---------------------------------------------------------- message files

class MessageFileTest : public RuntimeTest {
 protected:
  // Writes into the directory given to the runtime. The file has to be there before load_linked(),
  // because the talker opens it at init.
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_.path() / name) << text;
  }
};

TEST_F(MessageFileTest, MessagesAndOptionsComeFromTheSelectedFile) {
  write("talk.mcv",
        "[options]\n2 = true\n3 = false\n\n[messages]\n1 = \"<1:%s>\"\n2 = \"<2:%d>\"\n");
  g_talker_file = "TALK.MCV";  // matched without regard to case
  ASSERT_EQ(rt_->load_linked(talker_init), host::Status::success());
  const int ch = open();
  // Talker is the third module. Entering calls it with an empty line, which matches neither "m"
  // nor "o", so it prints nothing.
  rt_->receive(ch, "3");
  out(ch);
  // Asks for message 9 twice, so the count below shows that a missing message is reported only the
  // first time.
  rt_->receive(ch, "m\ro\rm\r");
  // Message 9 and option 9 are missing: nothing shown, reported once.
  EXPECT_EQ(out(ch), "m\n<1:Ann><2:42>o\n100m\n<1:Ann><2:42>");
  const auto& lines = console_.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("message 9") != std::string::npos; }),
            1);
  EXPECT_TRUE(console_has("option 9"));
}

TEST_F(MessageFileTest, MissingFileGivesAnEmptyCatalogueAndOneReport) {
  g_talker_file = "absent.mcv";
  // A missing file is no error for the load; it is only named on the console, and each message
  // then prints nothing.
  ASSERT_EQ(rt_->load_linked(talker_init), host::Status::success());
  EXPECT_TRUE(console_has("absent.mcv"));
  const int ch = open();
  rt_->receive(ch, "3");
  out(ch);
  rt_->receive(ch, "m\r");
  EXPECT_EQ(out(ch), "m\n");
}

TEST_F(MessageFileTest, FileThatDoesNotParseStopsTheStartUp) {
  // The third line has a key without a value. The error text starts with the file name and that
  // line number.
  write("bad.mcv", "[messages]\n1 = \"<1>\"\n2 = \n");
  g_talker_file = "bad.mcv";
  const auto error = rt_->load_linked(talker_init);
  ASSERT_FALSE(error.ok());
  EXPECT_EQ(error.message().rfind("bad.mcv:3:", 0), 0u) << error.message();
}

// ------------------------------------------------------------------ memory

TEST_F(RuntimeTest, HostAllocGivesZeroedMemory) {
  auto* bytes = static_cast<unsigned char*>(host::host_alloc(4096));
  ASSERT_NE(bytes, nullptr);
  EXPECT_TRUE(std::all_of(bytes, bytes + 4096, [](unsigned char b) { return b == 0; }));
  // A request for zero bytes still gives a pointer that is not null, so callers can treat null as
  // a failure.
  EXPECT_NE(host::host_alloc(0), nullptr);
}

// ----------------------------------------------------------------- console

// A host that runs for months prints every line, but must not keep them
// all: each connection adds lines. A quiet console (tests, play mode) keeps
// everything, since that is where its lines are read back from.
TEST(ConsoleTest, PrintingConsoleKeepsOnlyRecentLinesButPrintsThemAll) {
  constexpr int kLines = 5000;
  host::Console quiet(false);
  host::Console printing(true);
  // Captures what the loop prints; only the console built with true writes to the standard output.
  testing::internal::CaptureStdout();
  for (int i = 0; i < kLines; ++i) {
    quiet.line("line " + std::to_string(i));
    printing.line("line " + std::to_string(i));
  }
  const std::string printed = testing::internal::GetCapturedStdout();
  // A printed line has a prefix that ends in "] ", while the kept lines hold the bare text, as the
  // checks below show.
  EXPECT_NE(printed.find("] line 0\n"), std::string::npos);
  EXPECT_NE(printed.find("] line 4999\n"), std::string::npos);
  ASSERT_EQ(quiet.lines().size(), static_cast<std::size_t>(kLines));
  EXPECT_EQ(quiet.lines().front(), "line 0");
  // Only a loose bound, fewer than 2500 of the 5000 lines, so the exact number kept can change.
  // The last line must be among them, since it is the oldest ones that are dropped.
  EXPECT_LT(printing.lines().size(), static_cast<std::size_t>(kLines) / 2);
  ASSERT_FALSE(printing.lines().empty());
  EXPECT_EQ(printing.lines().back(), "line 4999");
}

}  // namespace
