#include "net/telnet/telnet_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using net::TelnetCodec;

constexpr char IAC = '\xff';
constexpr char DONT = '\xfe';
constexpr char DO = '\xfd';
constexpr char WONT = '\xfc';
constexpr char WILL = '\xfb';
constexpr char SB = '\xfa';
constexpr char SE = '\xf0';
constexpr char NOP = '\xf1';
constexpr char ECHO_ = '\x01';
constexpr char SGA = '\x03';
constexpr char TTYPE = '\x18';
constexpr char NAWS = '\x1f';
constexpr char LINEMODE = '\x22';

std::string bytes(std::initializer_list<char> list) { return std::string(list); }

struct InputCase {
  const char* name;
  std::vector<std::string> reads;  // one element per read from the socket
  std::string keys;                // what the runtime is given
  std::string answer;              // what goes back on the wire
};

class TelnetInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(TelnetInput, GivesKeysAndAnswers) {
  const InputCase& c = GetParam();
  TelnetCodec codec;
  std::string keys;
  for (const std::string& read : c.reads) codec.receive(read, keys);
  EXPECT_EQ(keys, c.keys);
  EXPECT_EQ(codec.take_wire(), c.answer);
}

const std::string kNul(1, '\0');

INSTANTIATE_TEST_SUITE_P(
    Cases, TelnetInput,
    ::testing::Values(
        InputCase{"PlainBytes", {"abc"}, "abc", ""},
        InputCase{"CrLf", {"ab\r\n"}, "ab\r", ""},
        InputCase{"CrNul", {"a\r" + kNul + "b"}, "a\rb", ""},
        InputCase{"BareLf", {"a\nb"}, "a\rb", ""},
        InputCase{"CrThenLfInTwoReads", {"a\r", "\nb"}, "a\rb", ""},
        InputCase{"CrThenNulInTwoReads", {"a\r", kNul}, "a\r", ""},
        InputCase{"TwoCrsAreTwoEnters", {"\r\r\n"}, "\r\r", ""},
        InputCase{"CrLfThenBareLf", {"\r\n\n"}, "\r\r", ""},
        InputCase{"LfCrIsTwoEnters", {"\n\r"}, "\r\r", ""},
        InputCase{"NulAloneIsNoKey", {"a" + kNul + "b"}, "ab", ""},
        InputCase{"CrAcrossACommand", {bytes({'\r', IAC, NOP, '\n', 'x'})}, "\rx", ""},
        InputCase{"IacIacIsOneByte", {bytes({'a', IAC, IAC, 'b'})}, "a\xff" "b", ""},
        InputCase{"IacIacSplitAcrossReads", {bytes({'a', IAC}), bytes({IAC, 'b'})}, "a\xff" "b", ""},
        InputCase{"NopDropped", {bytes({'a', IAC, NOP, 'b'})}, "ab", ""},
        InputCase{"UnknownCommandIgnored", {bytes({'a', IAC, '\x05', 'b'})}, "ab", ""},
        InputCase{"DoUnknownRefused", {bytes({IAC, DO, '\x63', 'z'})}, "z", bytes({IAC, WONT, '\x63'})},
        InputCase{"WillUnknownRefused", {bytes({IAC, WILL, '\x63'})}, "", bytes({IAC, DONT, '\x63'})},
        InputCase{"ClientLineModeRefused", {bytes({IAC, WILL, LINEMODE})}, "", bytes({IAC, DONT, LINEMODE})},
        InputCase{"WontAndDontNeedNoAnswer", {bytes({IAC, WONT, ECHO_, IAC, DONT, '\x63', 'k'})}, "k", ""},
        InputCase{"SubnegotiationSwallowed",
                  {bytes({'a', IAC, SB, TTYPE, '\0', 'x', 't', 'e', 'r', 'm', IAC, SE, 'b'})}, "ab", ""},
        InputCase{"SubnegotiationSplitAcrossReads",
                  {bytes({IAC, SB, '\x63', 'x'}), bytes({'y', IAC, SE, 'c'})}, "c", ""},
        InputCase{"StraySeIgnored", {bytes({IAC, SE, 'q'})}, "q", ""},
        InputCase{"CompressionStartFromClientIgnored", {bytes({IAC, SB, '\x56', IAC, SE, 'o', 'k'})}, "ok", ""},
        InputCase{"CompressionStartSplitAcrossReads", {bytes({IAC, SB}), bytes({'\x56', IAC, SE, 'o', 'k'})}, "ok", ""},
        InputCase{"EscapedIacBeforeCompressionByteIsData",
                  {bytes({IAC, IAC, SB, '\x56'})}, bytes({IAC, SB, '\x56'}), ""},
        // A negotiation's option byte may be 255: it is no IAC, so what
        // follows is a command, not data.
        InputCase{"CompressionStartAfterNegotiatingOption255",
                  {bytes({IAC, WONT, IAC, IAC, SB, '\x56', IAC, SE, 'o', 'k'})}, "ok", ""},
        InputCase{"CompressionStartAfterNegotiatingOption255InReads",
                  {bytes({IAC, DONT, IAC}), bytes({IAC, SB, '\x56', IAC, NOP, 'o', 'k'})}, "ok", ""},
        InputCase{"CompressionStartEndedByAnotherCommand",
                  {bytes({IAC, SB, '\x56', IAC, NOP, 'o', 'k'})}, "ok", ""},
        // An environment subnegotiation ended by IAC and a command: the
        // command is that one byte, what follows is data (no compression
        // start however it looks), the same in one read or two.
        InputCase{"EnvironEndedByACommand",
                  {bytes({IAC, SB, '\x27', '\0', '\0', IAC, '\x3d', SB, '\x56', IAC, SE, 'o', 'k'})},
                  bytes({SB, '\x56', 'o', 'k'}), ""},
        InputCase{"EnvironEndedByACommandInReads",
                  {bytes({IAC, SB, '\x27', '\0', '\0'}), bytes({IAC, '\x3d', SB, '\x56', IAC, SE, 'o', 'k'})},
                  bytes({SB, '\x56', 'o', 'k'}), ""},
        // The library keeps 16384 bytes of a subnegotiation; the byte
        // after them ends it, and what follows is data again.
        InputCase{"OverlongSubnegotiationEnds",
                  {bytes({IAC, SB, '\x63'}) + std::string(16385, 'x') + "ok" +
                   bytes({IAC, SB, '\x56', IAC, SE, '!'})},
                  "ok!", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TelnetOffer, AsksForCharacterModeAtOnce) {
  TelnetCodec codec;
  codec.offer();
  EXPECT_EQ(codec.take_wire(), bytes({IAC, WILL, ECHO_, IAC, WILL, SGA, IAC, DO, SGA, IAC, DONT, LINEMODE,
                                      IAC, DO, NAWS, IAC, DO, TTYPE}));
}

TEST(TelnetOffer, AgreementsAreNotAnsweredAgain) {
  TelnetCodec codec;
  codec.offer();
  codec.take_wire();
  std::string keys;
  codec.receive(bytes({IAC, DO, ECHO_, IAC, DO, SGA, IAC, WILL, SGA, IAC, WILL, NAWS, IAC, WILL, TTYPE}),
                keys);
  EXPECT_EQ(codec.take_wire(), "");
  EXPECT_EQ(keys, "");
}

TEST(TelnetOffer, ClientThatRefusesEverythingStillTypes) {
  TelnetCodec codec;
  codec.offer();
  codec.take_wire();
  std::string keys;
  codec.receive(bytes({IAC, DONT, ECHO_, IAC, DONT, SGA, IAC, WONT, SGA, IAC, WONT, NAWS, IAC, WONT, TTYPE}),
                keys);
  codec.receive("hello\r\n", keys);
  EXPECT_EQ(keys, "hello\r");
}

// A board set the connection's options up before it handed the caller
// over: whatever the peer asks or answers now gets no reply, while the
// bytes are decoded and encoded as always.
TEST(TelnetTaken, AnswersNothingAndStillSpeaksTelnet) {
  TelnetCodec codec(TelnetCodec::Options::kTaken);
  std::string keys;
  codec.receive(bytes({IAC,  DO,       ECHO_, IAC,  WILL, NAWS, IAC, DO,  '\x63', IAC,
                       WILL, LINEMODE, IAC,   DONT, SGA,  'a',  IAC, IAC, '\r',   '\0',
                       IAC,  SB,       NAWS,  0,    80,   0,    25,  IAC, SE,     'b'}),
                keys);
  EXPECT_EQ(codec.take_wire(), "");
  EXPECT_EQ(keys, "a\xff\rb");
  ASSERT_TRUE(codec.window().has_value());
  EXPECT_EQ(codec.window()->width, 80);
  codec.send("x\xffy\n");
  EXPECT_EQ(codec.take_wire(), bytes({'x', IAC, IAC, 'y', '\r', '\n'}));
}

TEST(TelnetWindow, NawsGivesTheSize) {
  TelnetCodec codec;
  std::string keys;
  EXPECT_FALSE(codec.window().has_value());
  codec.receive(bytes({IAC, SB, NAWS, '\0', 'P', '\0', '\x18', IAC, SE}), keys);
  ASSERT_TRUE(codec.window().has_value());
  EXPECT_EQ(codec.window()->width, 80);
  EXPECT_EQ(codec.window()->height, 24);
  // A size byte of 255 is doubled inside the subnegotiation.
  codec.receive(bytes({IAC, SB, NAWS, '\x01', IAC, IAC, '\0', '\x32', IAC, SE}), keys);
  EXPECT_EQ(codec.window()->width, 511);
  EXPECT_EQ(codec.window()->height, 50);
  // A short one is ignored.
  codec.receive(bytes({IAC, SB, NAWS, '\0', '\x10', IAC, SE}), keys);
  EXPECT_EQ(codec.window()->width, 511);
  EXPECT_EQ(keys, "");
}

struct OutputCase {
  std::string text;
  std::string wire;
};

TEST(TelnetOutput, NewLinesAndIac) {
  const OutputCase cases[] = {
      {"plain", "plain"},
      {"a\nb\n", "a\r\nb\r\n"},
      {"\n\n", "\r\n\r\n"},
      {bytes({'x', IAC, 'y'}), bytes({'x', IAC, IAC, 'y'})},
      {bytes({IAC, IAC}), bytes({IAC, IAC, IAC, IAC})},
      {"\x1b[1;32mgreen\x1b[0m\b \b", "\x1b[1;32mgreen\x1b[0m\b \b"},
      {"", ""},
  };
  for (const OutputCase& c : cases) {
    TelnetCodec codec;
    codec.send(c.text);
    EXPECT_EQ(codec.take_wire(), c.wire) << "text: " << c.text;
  }
}

// The codec's own answers and the host's text share the wire in the order
// they were made, whichever way the text goes out.
TEST(TelnetOutput, AnswersAndTextKeepTheirOrder) {
  TelnetCodec codec;
  std::string keys;
  codec.receive(bytes({IAC, DO, '\x63'}), keys);
  codec.send("a\n");
  codec.receive(bytes({IAC, WILL, '\x63'}), keys);
  codec.send(bytes({'b', IAC, '\n'}));
  codec.send("c");
  EXPECT_EQ(codec.take_wire(), bytes({IAC, WONT, '\x63', 'a', '\r', '\n', IAC, DONT, '\x63', 'b', IAC, IAC, '\r',
                                      '\n', 'c'}));
}

TEST(TelnetOutput, LongTextIsSentWhole) {
  TelnetCodec codec;
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\n";
  codec.send(text);
  std::string expected;
  for (int i = 0; i < 5000; ++i) expected += "line " + std::to_string(i) + "\r\n";
  EXPECT_EQ(codec.take_wire(), expected);
}

TEST(TelnetInput, ManySubnegotiationsInOneReadAreTakenOneByOne) {
  // Each environment subnegotiation makes the library read on from inside
  // itself; a read full of them must not nest that deeper and deeper.
  std::string read;
  for (int i = 0; i < 200000; ++i) read += bytes({IAC, SB, '\x27', '\0', IAC, SE});
  read += "ok";
  TelnetCodec codec;
  std::string keys;
  codec.receive(read, keys);
  EXPECT_EQ(keys, "ok");
}

TEST(TelnetInputAnyCommand, DataStillFlowsAfterEveryCommandByte) {
  // Every byte value after IAC, in every state, then ordinary data again.
  TelnetCodec codec;
  std::string keys;
  for (int a = 0; a < 256; ++a) {
    codec.receive(bytes({IAC, static_cast<char>(a), static_cast<char>(a ^ 0x5a)}), keys);
    codec.receive(bytes({IAC, SE}), keys);  // ends any subnegotiation begun
  }
  keys.clear();
  codec.receive("still here\r\n", keys);
  EXPECT_EQ(keys, "still here\r");
}

}  // namespace
