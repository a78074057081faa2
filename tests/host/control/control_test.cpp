// The control socket's JSON, the operator's message as users read it, and
// the notice that keeps a user's half-typed line.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>

#include "host/control/json.h"
#include "host/control/notice.h"
#include "host/runtime/runtime.h"
#include "host/util/console.h"
#include "support/temp_dir.h"

namespace {

using host::control::FlatObject;
using host::control::parse_flat;

TEST(ControlJson, ReadsFlatObjects) {
  const auto read =
      parse_flat(R"( {"command":"kick", "target":"Al\"da\u00e9\ud83d\ude00", "json":true} )");
  ASSERT_TRUE(read.ok()) << read.message();
  const FlatObject& object = *read;
  EXPECT_EQ(host::control::text_of(object, "command"), "kick");
  EXPECT_EQ(host::control::text_of(object, "target"), "Al\"da\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(std::get<bool>(object.at("json")), true);
  EXPECT_EQ(host::control::text_of(object, "json"), "");  // not a string
  EXPECT_EQ(host::control::text_of(object, "missing"), "");
}

TEST(ControlJson, RefusesAnythingElse) {
  for (const char* text : {"",
                           "garbage",
                           "[]",
                           "\"a\"",
                           "true",
                           R"({"a":1})",
                           R"({"a":null})",
                           R"({"a":{"b":"c"}})",
                           R"({"a":["b"]})",
                           R"({"a":"b",})",
                           R"({"a":"b"} x)",
                           R"({"a":"b"}{})",
                           R"({"a":"b","a":"c"})",
                           "{\"a\":\"\x01\"}",
                           R"({"a":"\x"})",
                           R"({"a":"\ud800"})",
                           R"({"a":"\udc00x"})",
                           R"({"a":"\u12"})",
                           "{\"a\":\"\xc0\xaf\"}",
                           "{\"a\":\"\xed\xa0\x80\"}",
                           "{\"a\":\"\xe2\x82\"}",
                           R"({"a":"unclosed)",
                           R"({a:"b"})",
                           R"({"a" "b"})"}) {
    const auto read = parse_flat(text);
    EXPECT_FALSE(read.ok()) << text;
    EXPECT_FALSE(read.message().empty()) << text;
  }
  std::string many = "{";
  for (std::size_t i = 0; i <= host::control::kMaxFlatMembers; ++i) {
    many += (i ? ",\"" : "\"") + std::to_string(i) + "\":true";
  }
  const auto too_many = parse_flat(many + "}");
  EXPECT_FALSE(too_many.ok());
  EXPECT_NE(too_many.message().find("more than 16 members"), std::string::npos)
      << too_many.message();
  EXPECT_NE(parse_flat(R"({"a":"b","a":"c"})").message().find("\"a\" twice"), std::string::npos);
}

TEST(ControlJson, WritesValidEscapedJson) {
  const host::control::Json value = {{"ok", true},
                                     {"text", "a\"b\\c\n\x1b\xe9"},
                                     {"n", -3},
                                     {"list", {"x", {{"k", "v"}}}},
                                     {"o", host::control::Json::object()}};
  // ASCII only, in the order given; a byte that is no UTF-8 becomes U+FFFD.
  EXPECT_EQ(host::control::write_json(value),
            R"({"ok":true,"text":"a\"b\\c\n\u001b\ufffd","n":-3,"list":["x",{"k":"v"}],"o":{}})");
}

// Written and read back as the same object, members of every kind, an empty
// name among them (a writer that left the empty name out wrote no JSON).
TEST(ControlJson, WrittenObjectsReadBackTheSame) {
  for (const char* text : {R"({"":"Down at nine \n"})", R"({"":"","a":true,"b":false})",
                           R"({"k\u00e9y":"\ud83d\ude00 \u0000 \\ \"","x":"\u009b"})"}) {
    const auto read = parse_flat(text);
    ASSERT_TRUE(read.ok()) << text << ": " << read.message();
    host::control::Json out = host::control::Json::object();
    for (const auto& [key, value] : *read) {
      if (const auto* s = std::get_if<std::string>(&value))
        out[key] = *s;
      else
        out[key] = std::get<bool>(value);
    }
    const auto again = parse_flat(host::control::write_json(out));
    ASSERT_TRUE(again.ok()) << text << ": " << again.message();
    EXPECT_EQ(*again, *read) << text;
  }
}

// A caller's page text with a terminal's CSI (0x9B, as a lone CP437 byte and
// as UTF-8's U+009B), an escape and a letter: an answer carries none of the
// controls, only their \xNN forms, and keeps the letter and the line ends.
TEST(ControlJson, AnswersCarryNoControlCharacters) {
  const std::string page = "Help\x9b[2J \xc2\x9b\x1b[0m \xc3\xa9\xff";
  const std::string answer = host::control::write_answer(
      {{"ok", true}, {"channels", {{{"page", page}}}}, {"text", "one\ntwo\x85\n"}});
  for (const char c : answer) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << answer;
  const auto read = host::control::Json::parse(answer);
  EXPECT_EQ(read["channels"][0]["page"], "Help\\x9B[2J \\xC2\\x9B\\x1B[0m \xc3\xa9\\xFF");
  EXPECT_EQ(read["text"], "one\ntwo\\x85\n");
  // The console's lines go through the same cleaning, line feeds escaped.
  EXPECT_EQ(host::printable("a\x9b\n\xc2\x85"
                            "b"),
            "a\\x9B\\x0A\\xC2\\x85b");
}

TEST(OperatorMessage, IsPlainAndWrappedAt79Columns) {
  EXPECT_EQ(host::control::operator_message("Down at nine."),
            "Message from the operator: Down at nine.\n");
  EXPECT_EQ(host::control::plain_text("  a\x1b[2J\tb\r\n\xc3\xa9  "), "a?[2J b ??");
  const std::string wrapped = host::control::operator_message(
      std::string(30, 'w') + " " + std::string(60, 'x') + " " + std::string(200, 'y'));
  std::size_t start = 0;
  int lines = 0;
  while (start < wrapped.size()) {
    const std::size_t end = wrapped.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - start, host::control::kNoticeColumns);
    start = end + 1;
    ++lines;
  }
  // The long word is cut into 79, 79 and 42 columns.
  EXPECT_EQ(lines, 5);
  EXPECT_EQ(host::control::wrap(std::string(79, 'z')), std::string(79, 'z') + "\n");
}

// A log-on dialog that only listens: the channel stays in line input.
struct Listening : host::LogonDialog {
  void begin(host::Runtime& /*rt*/, int /*channel*/) override {}
  void line(host::Runtime& /*rt*/, int /*channel*/, std::string_view /*text*/) override {}
};

TEST(Notice, ShowsTheHalfTypedLineAgain) {
  obrix::test::TempDir dir;
  host::Console console(false);
  host::Runtime rt({dir.path(), 2, {}, &console});
  rt.set_logon_dialog(std::make_unique<Listening>());
  const int ch = rt.open_logon_channel("10.0.0.1");
  ASSERT_GE(ch, 0);
  rt.take_output(ch);
  rt.notice(ch, "At the start of a line.\n");
  EXPECT_EQ(rt.take_output(ch), "At the start of a line.\n");

  rt.write(ch, "Name: ");
  rt.take_output(ch);
  rt.receive(ch, "Ul");  // echoed, taken below with the notice
  rt.notice(ch, "Hello.\n");
  EXPECT_EQ(rt.take_output(ch), "Ul\nHello.\nName: Ul");

  rt.write(ch, "done\nNext: ");  // not taken yet: the line begun is in it
  rt.notice(ch, "Again.");
  EXPECT_EQ(rt.take_output(ch), "done\nNext: \nAgain.\nNext: ");
  EXPECT_EQ(rt.where(ch), "log-on");
  rt.hang_up(ch);
}

}  // namespace
