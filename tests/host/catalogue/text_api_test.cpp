// The general-purpose routines modules call: texts with C library
// behaviour, the bounded copy, the saturating number reader, time and the
// random source, and the console's report-once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/api.h"
#include "host/util/clock.h"
#include "host/util/console.h"
#include "host/util/random.h"
#include "host/util/services.h"

namespace {

// Checks the host's general-purpose routines from the caller's side. The text routines are plain
// functions and are tested on literals and local buffers. Those for random numbers and time reach
// their state through a Services record, so a fixture installs one that points at its own members;
// a test then steers the random source or the clock directly and reads the effect back through the
// host functions. The last tests use a random source and a console on their own, with nothing
// installed.
TEST(TextRoutines, CopyBoundedKeepsToTheSize) {
  const struct {
    const char* source;
    std::size_t size;
    // The size counts the terminator: 12 holds all eleven letters of "Glimmerwell", 11 loses the
    // last one, and 1 leaves room for the terminator alone. A null source copies as an empty text.
    std::string expected;
  } cases[] = {
      {"Glimmerwell", 25, "Glimmerwell"},
      {"Glimmerwell", 6, "Glimm"},
      {"Glimmerwell", 12, "Glimmerwell"},
      {"Glimmerwell", 11, "Glimmerwel"},
      {"Glimmerwell", 1, ""},
      {"", 5, ""},
      {nullptr, 5, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    char buffer[32];
    // The fill makes a stray write visible. The largest size is 25, so buffer[c.size] still lies
    // inside the 32 bytes.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(host::copy_bounded(buffer, c.source, c.size), buffer);
    EXPECT_EQ(std::string(buffer), c.expected);
    EXPECT_EQ(buffer[c.size], '#');  // nothing written beyond size
  }
  // With size 0 there is no room even for a terminator, so the destination must stay as it was.
  char untouched = '#';
  host::copy_bounded(&untouched, "abc", 0);
  EXPECT_EQ(untouched, '#');
}

TEST(TextRoutines, TextToLongReadsLeadingDigitsAndSaturates) {
  const struct {
    const char* text;
    // Values past either end stop at that end, even where the digits would overflow 64 bits. The
    // lowest value is written as -2147483647 - 1 because 2147483648 does not fit an int. In "- 5"
    // the space parts the sign from the digit, so nothing is read.
    int32_t expected;
  } cases[] = {
      {"123", 123},
      {"  -45x", -45},
      {"+7", 7},
      {"\t\n 9", 9},
      {"12 34", 12},
      {"abc", 0},
      {"", 0},
      {"- 5", 0},
      {"007", 7},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"99999999999999999999", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"-2147483649", -2147483647 - 1},
      {nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    EXPECT_EQ(host::text_to_long(c.text), c.expected);
  }
}

TEST(TextRoutines, BehaveLikeTheCLibrary) {
  char text[32] = "Dagger";
  host::text_append(text, " of ");
  // Only "Light" is taken from the source, which gives 6 + 4 + 5 = 15 characters.
  host::text_append_n(text, "Lightning", 5);
  EXPECT_STREQ(text, "Dagger of Light");
  EXPECT_EQ(host::text_length(text), 15u);
  EXPECT_EQ(host::text_find(text, "of"), text + 7);
  EXPECT_EQ(host::text_find(text, "OF"), nullptr);
  // The space after \xC4 ends the escape; without it the 9 would be read as a further hex digit.
  host::text_copy(text, "MiXeD \xC4 9");
  EXPECT_STREQ(host::text_fold_case(text), "mixed \xC4 9");  // ASCII letters only
  // Nonzero means equal, the reverse of strcmp.
  EXPECT_NE(host::same_text("abc", "abc"), 0);
  EXPECT_EQ(host::same_text("abc", "ABC"), 0);
  EXPECT_EQ(host::char_lower('Q'), 'q');
  EXPECT_EQ(host::char_upper('q'), 'Q');
  EXPECT_EQ(host::char_upper('1'), '1');
  EXPECT_EQ(host::char_lower(0xC4), 0xC4);
  // A negative value comes back unchanged, as EOF does from the C library's tolower.
  EXPECT_EQ(host::char_lower(-1), -1);
}

class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services_.console = &console_;
    services_.random = &random_;
    services_.clock = &clock_;
    host::detail::set_services(&services_);
  }
  // Uninstalled before the members are destroyed, so the host is not left with pointers to them.
  void TearDown() override { host::detail::set_services(nullptr); }

  host::Console console_{false};
  host::RandomSource random_;
  host::Clock clock_;
  host::detail::Services services_;
};

std::vector<int16_t> draws(int n) {
  std::vector<int16_t> values;
  for (int i = 0; i < n; ++i) values.push_back(host::random_word());
  return values;
}

TEST_F(ServicesTest, RandomWordGivesQueuedValuesFirst) {
  random_.queue({5, 32767, -3});
  host::seed_random(77);
  EXPECT_EQ(random_.last_seed(), 77);
  // Three queued values and a hundred generated ones. The seed was set after queueing, so seeding
  // must not empty the queue.
  const auto values = draws(103);
  EXPECT_EQ(values[0], 5);
  EXPECT_EQ(values[1], 32767);
  EXPECT_EQ(values[2], 0);  // clamped into range
  EXPECT_EQ(random_.queued(), 0u);

  host::seed_random(77);
  const auto again = draws(100);
  // Skipping the three queued values leaves exactly what a fresh seed of 77 gives, so queued draws
  // do not advance the generator.
  EXPECT_EQ(std::vector<int16_t>(values.begin() + 3, values.end()), again);  // deterministic
  for (const int16_t v : again) EXPECT_GE(v, 0);
  host::seed_random(78);
  EXPECT_NE(draws(100), again);
}

TEST_F(ServicesTest, RandomWordWorksWithoutARuntime) {
  // Takes away what SetUp installed: seeding and drawing must still work, and repeat, with no
  // services at all.
  host::detail::set_services(nullptr);
  host::seed_random(9);
  const auto first = draws(20);
  host::seed_random(9);
  EXPECT_EQ(draws(20), first);
}

// Each source mixes a value of its own into the seed it is given, so two
// seeded alike draw apart; started at an exact state, any two draw alike
// (a replay that must repeat itself).
TEST(RandomSourceTest, SeededAlikeDrawApartStartedExactlyDrawAlike) {
  host::RandomSource a;
  host::RandomSource b;
  const auto drawn = [](host::RandomSource& source) {
    std::vector<int16_t> values;
    for (int i = 0; i < 16; ++i) values.push_back(source.next());
    return values;
  };
  a.seed(12345);
  b.seed(12345);
  EXPECT_NE(drawn(a), drawn(b));
  a.seed_exactly(1);
  b.seed_exactly(1);
  const std::vector<int16_t> first = drawn(a);
  EXPECT_EQ(first, drawn(b));
  for (const int16_t v : first) EXPECT_TRUE(v >= 0 && v <= 32767);
}

TEST_F(ServicesTest, TimeNowIsTheClocksLow32Bits) {
  // The top digit of 0x123456789 is beyond 32 bits and drops off, leaving 0x23456789. In the next
  // case all 32 bits are set, which reads as -1 in a signed result.
  clock_.set(0x123456789LL);
  EXPECT_EQ(host::time_now(), 0x23456789);
  clock_.set(0xFFFFFFFFLL);
  EXPECT_EQ(host::time_now(), -1);
  clock_.set(std::nullopt);
  EXPECT_GT(host::time_now(), 1600000000);
}

TEST(ConsoleTest, ReportsAProblemOnce) {
  host::Console console(false);
  console.line("OBRIX: Initialization Successful");
  console.report_once("obrix.mcv: message 99 missing");
  console.report_once("obrix.mcv: message 99 missing");
  // Only a repeat of the whole text is dropped; a different message number makes it a new problem.
  console.report_once("obrix.mcv: message 98 missing");
  EXPECT_EQ(console.lines(), (std::vector<std::string>{"OBRIX: Initialization Successful",
                                                       "obrix.mcv: message 99 missing",
                                                       "obrix.mcv: message 98 missing"}));
}

}  // namespace
