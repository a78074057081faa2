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
  ASSERT_TRUE(std::holds_alternative<FlatObject>(read)) << std::get<std::string>(read);
  const auto& object = std::get<FlatObject>(read);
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
                           R"({"a":1})",
                           R"({"a":null})",
                           R"({"a":{"b":"c"}})",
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
    EXPECT_TRUE(std::holds_alternative<std::string>(parse_flat(text))) << text;
  }
  std::string many = "{";
  for (std::size_t i = 0; i <= host::control::kMaxFlatMembers; ++i) {
    many += (i ? ",\"" : "\"") + std::to_string(i) + "\":true";
  }
  EXPECT_TRUE(std::holds_alternative<std::string>(parse_flat(many + "}")));
}

TEST(ControlJson, WritesValidEscapedJson) {
  host::control::JsonWriter out;
  out.begin_object().field("ok", true).field("text", "a\"b\\c\n\x1b\xe9").field("n", int64_t{-3});
  out.begin_array("list").value("x").begin_object().field("k", "v").end_object().end_array();
  out.object_in("o").end_object().end_object();
  EXPECT_EQ(out.str(),
            R"({"ok":true,"text":"a\"b\\c\n\u001b\u00e9","n":-3,"list":["x",{"k":"v"}],"o":{}})");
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
