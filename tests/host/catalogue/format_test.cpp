// Type-safe formatting: what each conversion makes of a fitting value, what
// happens when value and conversion do not fit, which conversions a
// catalogue text may hold, and formatting into a bounded buffer.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/api.h"
#include "host/catalogue/format.h"
#include "host/util/console.h"
#include "host/util/services.h"

namespace {

using host::FormatValue;
using Values = std::vector<FormatValue>;

// Length modifiers are accepted but do not narrow the value: a plain "%d" writes 5000000000 in
// full. A negative value under an unsigned conversion is widened to 32 bits first, so an int16_t
// of -2 gives fffffffe and not fffe. A null text is written as nothing, and "%.0s" uses up its
// value while writing nothing.
TEST(FormatValues, FormatsFittingValues) {
  const struct {
    const char* format;
    Values values;
    std::string expected;
  } cases[] = {
      {"plain text", {}, "plain text"},
      {"100%%", {}, "100%"},
      {"%d", {42}, "42"},
      {"[%5d]", {42}, "[   42]"},
      {"[%-5d]", {42}, "[42   ]"},
      {"[%05d]", {-42}, "[-0042]"},
      {"%+d %+d", {5, -5}, "+5 -5"},
      {"[% d]", {5}, "[ 5]"},
      {"%.3d", {7}, "007"},
      {"%i", {int16_t{-32768}}, "-32768"},
      {"%d", {5000000000LL}, "5000000000"},
      {"%u", {7u}, "7"},
      {"%u", {-1}, "4294967295"},  // negative: its 32-bit unsigned form
      {"%x %X", {255, 255}, "ff FF"},
      {"%#x %#X", {255, 255}, "0xff 0XFF"},
      {"%x", {int16_t{-2}}, "fffffffe"},
      {"%08x", {0xBEEF}, "0000beef"},
      {"%c%c", {'O', 'K'}, "OK"},
      {"[%3c][%-3c]", {'a', 'b'}, "[  a][b  ]"},
      {"%s", {"Bob"}, "Bob"},
      {"[%6s][%-6s]", {"Bob", "Bob"}, "[   Bob][Bob   ]"},
      {"[%.2s][%5.1s][%.0s]", {"Bob", "Bob", "Bob"}, "[Bo][    B][]"},
      {"%s", {static_cast<const char*>(nullptr)}, ""},
      {"%hd %hhd %ld %lld %hu %lx", {1, 2, 3, 4, 5, 6}, "1 2 3 4 5 6"},
      {"%s has %d gems%%", {"Ann", 12}, "Ann has 12 gems%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    // The description starts out filled so that the check below proves a successful call clears
    // it, rather than leaving it untouched.
    std::string problem = "stale";
    EXPECT_EQ(host::format_values(c.format, c.values, &problem), c.expected);
    EXPECT_EQ(problem, "");
  }
}

// Every integer conversion writes what the C library's printf writes for
// the same conversion of the value (an unsigned one of a negative value: of
// its 32-bit unsigned form), at the edges of every width a value may have.
TEST(FormatValues, IntegersAsTheCLibraryWritesThem) {
  // Every entry must end in its conversion letter, because the loop takes the last character as
  // the type.
  const char* const conversions[] = {"%d",   "%i",   "%u",    "%x",  "%X",   "%7d",
                                     "%-7d", "%20u", "%-12X", "%3x", "%ld",  "%hhu",
                                     "%05d", "%+i",  "%.4x",  "%#X", "%- 6d"};
  const long long values[] = {0,          1,           -1,        9,
                              10,         255,         4096,      -32768,
                              32767,      INT32_MIN,   INT32_MAX, 4294967295LL,
                              5000000000, -5000000000, LLONG_MIN, LLONG_MAX};
  for (const char* conversion : conversions) {
    const std::string format = conversion;
    // The pattern for the C library is cut at the first "h", "l" or type letter and gets "ll"
    // instead: "%-12X" becomes "%-12llX" and "%hhu" becomes "%llu". The "ll" is needed because
    // snprintf is handed a 64-bit argument.
    const char type = format.back();
    // The C library's pattern: the same flags, width and precision, "ll".
    const std::string pattern =
        format.substr(0, format.find_first_of("hl" + std::string(1, type))) + "ll" + type;
    for (const long long value : values) {
      SCOPED_TRACE(format + " of " + std::to_string(value));
      // The longest result here has 20 characters, such as LLONG_MIN with its sign, so the buffer
      // leaves ample room.
      char expected[64];
      // The signed and unsigned cases are kept apart so that the argument's type matches the
      // conversion, as printf demands.
      if (type == 'd' || type == 'i') {
        std::snprintf(expected, sizeof expected, pattern.c_str(), value);
      } else {
        // The cast keeps the low 32 bits: -1 becomes 4294967295 and -5000000000 becomes
        // 3589934592. A value that is not negative keeps all its bits, so 5000000000 stays as it
        // is.
        const unsigned long long u =
            value < 0 ? static_cast<uint32_t>(value) : static_cast<unsigned long long>(value);
        std::snprintf(expected, sizeof expected, pattern.c_str(), u);
      }
      std::string problem;
      // The host gets the conversion with its own length modifier, so "%hhu" of 4096 must give
      // 4096, where printf would cut it to one byte.
      EXPECT_EQ(host::format_values(format, Values{FormatValue(value)}, &problem), expected);
      EXPECT_EQ(problem, "");
    }
  }
}

TEST(FormatValues, EmbeddedNulIsKept) {
  // The length is given because a view made from the bare literal would end at the NUL and lose
  // the conversion. The expected string needs its 3 for the same reason.
  const std::string_view format("a\0%d", 4);
  const Values values{9};
  EXPECT_EQ(host::format_values(format, values), std::string("a\0"
                                                             "9",
                                                             3));
}

TEST(FormatValues, ShowsAConversionWithoutAFittingValueAsItsOwnText) {
  // A conversion of a known kind uses up its value even when the two do not fit. A refused,
  // unknown or unfinished one takes none, so its value is counted as left over: "%n" with one
  // value reports both the refusal and "1 value left".
  const struct {
    const char* format;
    Values values;
    std::string expected;
    std::vector<std::string> problems;  // each must appear in the description
  } cases[] = {
      {"%d gems", {"Bob"}, "%d gems", {"\"%d\" at offset 0 got a text"}},
      {"hi %s", {5}, "hi %s", {"\"%s\" at offset 3 got an integer"}},
      {"%c", {"x"}, "%c", {"got a text"}},
      {"[%-5.2d]", {"x"}, "[%-5.2d]", {"\"%-5.2d\""}},
      {"%s and %s", {"A"}, "A and %s", {"\"%s\" at offset 7 has no value"}},
      {"%d", {}, "%d", {"has no value"}},
      {"%d", {1, 2}, "1", {"1 value left without a conversion"}},
      {"none", {"a", 3}, "none", {"2 values left"}},
      // The mismatched value is used up: the next conversion gets the next one.
      {"%d %s", {"Bob", "Ann"}, "%d Ann", {"got a text"}},
      {"50%", {}, "50%", {"ends inside a conversion"}},
      {"%-5", {1}, "%-5", {"ends inside", "1 value left"}},
      {"%n", {5}, "%n", {"%n is refused", "1 value left"}},
      {"%p %f", {}, "%p %f", {"%p is refused", "%f is refused"}},
      {"%*d", {5, 6}, "%*d", {"'*'", "2 values left"}},
      {"%y", {}, "%y", {"unknown conversion"}},
      {"%lld %llld", {1, 2}, "1 %llld", {"unknown conversion", "1 value left"}},
      {"%5%", {}, "%5%", {"%% takes no flags"}},
      {"%99999d", {1}, "%99999d", {"width or precision above"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    std::string problem;
    EXPECT_EQ(host::format_values(c.format, c.values, &problem), c.expected);
    // One call may find several problems and puts them all into the one description, so each part
    // is looked for on its own, in any order.
    for (const std::string& part : c.problems)
      EXPECT_NE(problem.find(part), std::string::npos) << problem;
  }
}

TEST(CheckFormat, AcceptsWhatTheFormatterKnows) {
  // The fourth format combines all five flags with a width, a precision and a length. "%1000d" is
  // the largest width allowed; its neighbour "%1001d" is among the refused ones below. A backquote
  // means nothing to this check.
  for (const char* format : {"", "no conversions", "%s %d %i %u %x %X %c %%", "%-+ #05.3ld",
                             "%hhd %hd %ld %lld", "%.s %1000d", "`2%s`2? "}) {
    SCOPED_TRACE(format);
    EXPECT_EQ(host::check_format(format), host::Status::success());
  }
}

TEST(CheckFormat, RefusesWithTheReason) {
  // A length modifier does not hide a refused conversion, as "%hn" shows, and a good conversion
  // earlier in the text does not end the check. Modifiers outside the known set, or mixed as in
  // "%hld", make the conversion unknown.
  const struct {
    const char* format;
    const char* reason;
  } cases[] = {
      {"%n", "%n is refused"},
      {"ok %s then %hn", "%n is refused"},
      {"%p", "%p is refused"},
      {"%f", "%f is refused"},
      {"%e", "%e is refused"},
      {"%G", "%G is refused"},
      {"%a", "%a is refused"},
      {"%*d", "'*'"},
      {"%.*d", "'*'"},
      {"%q", "unknown conversion"},
      {"%Lf", "unknown conversion"},
      {"%zd", "unknown conversion"},
      {"%hld", "unknown conversion"},
      {"%5%", "%% takes no flags"},
      {"lone %", "ends inside"},
      {"%1001d", "width or precision above 1000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const auto reason = host::check_format(c.format);
    // The reason is read only after the check is known to have failed; otherwise this ends the
    // test.
    ASSERT_FALSE(reason.ok());
    EXPECT_NE(reason.message().find(c.reason), std::string::npos) << reason.message();
  }
}

// format_text has no parameter for a console, so the fixture installs one through the host's
// services, where the tests can read what was reported.
class FormatText : public ::testing::Test {
 protected:
  void SetUp() override {
    services_.console = &console_;
    host::detail::set_services(&services_);
  }
  // The installed services are a member of this fixture, so they are taken out again before the
  // fixture is destroyed and the pointer would dangle.
  void TearDown() override { host::detail::set_services(nullptr); }

  host::Console console_{false};
  host::detail::Services services_;
};

TEST_F(FormatText, StaysWithinTheBufferAndReportsProblemsOnce) {
  char buffer[12];
  // The filler makes stray writes visible: any byte that is no longer '#' was touched by the call.
  std::memset(buffer, '#', sizeof buffer);
  // The result counts the characters written without the terminating NUL.
  EXPECT_EQ(host::format_text(buffer, 10, "%d\n", 7), 2);
  EXPECT_STREQ(buffer, "7\n");

  std::memset(buffer, '#', sizeof buffer);
  // The full text would be 7 characters. A size of 4 leaves room for 3 and the NUL, and the result
  // is the 3 actually written, unlike snprintf, which would return 7.
  EXPECT_EQ(host::format_text(buffer, 4, "%d\n", 123456), 3);
  EXPECT_STREQ(buffer, "123");
  EXPECT_EQ(buffer[4], '#');  // nothing beyond the given size

  std::memset(buffer, '#', sizeof buffer);
  // With a size of 0 there is no room even for the terminator, so the buffer must stay untouched.
  EXPECT_EQ(host::format_text(buffer, 0, "%d", 1), 0);
  EXPECT_EQ(buffer[0], '#');

  // The three calls above leave one line in total.
  ASSERT_EQ(console_.lines().size(), 1u);  // the cut is reported
  EXPECT_NE(console_.lines()[0].find("cut"), std::string::npos);

  // The same mismatch is made twice. Both rounds write the conversion as its own text, but
  // together they may add only one line to the console.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(host::format_text(buffer, sizeof buffer, "<%d>", "Bob"), 4);
    EXPECT_STREQ(buffer, "<%d>");
  }
  ASSERT_EQ(console_.lines().size(), 2u);
  EXPECT_NE(console_.lines()[1].find("got a text"), std::string::npos);
}

}  // namespace
