// HALDRIM in the real runtime on a fresh data directory, with a tiny
// in-game module linked in as the place players are handed to. The game's
// catalogue is a test one whose texts name their numbers and values
// ("<9:Bob|3|...>"), so a test reads which messages were shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "game/character.h"
#include "game/haldrim.h"
#include "game/player_file.h"
#include "host/api.h"
#include "host/config/defaults.h"
#include "host/runtime/runtime.h"
#include "player/record.h"
#include "support/file_faults.h"
#include "support/file_size_limit.h"
#include "support/scenario.h"
#include "support/temp_dir.h"
#include "text/colour.h"

namespace {

using obrix::PlayerRecord;
namespace field = obrix::field;
namespace fs = std::filesystem;

constexpr int16_t kHaldrimState = 1;  // loaded first
constexpr int16_t kFakeState = 2;
constexpr const char* kFakeMenuLine = "`2Visit the `#Fake`2 place";

// ------------------------------------------------------- the fake module

struct FakeCall {
  int16_t channel;
  int16_t state;
  int16_t substate;
  std::string hand_over;  // TEMP<channel>.TMP as the module found it
};

// Each init call registers one more fake module (a deque keeps the
// descriptors where the host was told they are).
std::deque<host::ModuleDescriptor> fake_descriptors;
std::vector<FakeCall> fake_calls;

int16_t fake_input() {
  FakeCall call{host::current_channel, host::current_user->state, host::current_user->substate, {}};
  char name[16];
  host::format_text(name, sizeof name, "TEMP%d.TMP", host::current_channel);
  if (host::File f = host::file_open(name, "rb")) {
    char buffer[64];
    const std::size_t n = host::file_read(buffer, 1, sizeof buffer, f);
    call.hand_over.assign(buffer, n);
    host::file_close(f);
  }
  fake_calls.push_back(call);
  return 1;
}

void fake_init() {
  host::ModuleDescriptor& d = fake_descriptors.emplace_back();
  std::strcpy(d.name, "Fake");
  d.input = fake_input;
  const int16_t state = host::add_module(&d);
  char entry[80];
  const int n = host::format_text(entry, sizeof entry, "FAKE\n%d\n%s\n", state, kFakeMenuLine);
  host::File f = host::file_open("IGMLIST.DAT", "ab");
  host::file_write(entry, static_cast<std::size_t>(n), 1, f);
  host::file_close(f);
}

// --------------------------------------------------------- the catalogue

// Each message's values: 's' a text, 'd' a number.
struct MessageKinds {
  int number;
  const char* kinds;
};
constexpr MessageKinds kMessages[] = {
    {1, ""},
    {2, ""},
    {3, ""},
    {4, "d"},
    {5, ""},
    {6, "s"},
    {7, "s"},
    {8, "s"},
    {9, "sddddddddddss"},
    {10, ""},
    {11, "ds"},
    {12, ""},
    {13, "sd"},
    {14, "s"},
    {15, ""},
    {16, ""},
    {17, ""},
    {18, "s"},
    {19, ""},
    {20, ""},
    {21, ""},
    {22, ""},
    {23, ""},
    {24, ""},
    {25, ""},
    // A door caller's prompts, as 2, 3, 6, 7, 13 and 14.
    {26, ""},
    {27, ""},
    {28, "s"},
    {29, "s"},
    {30, "sd"},
    {31, "s"},
};

std::string test_catalogue() {
  std::string text = "[messages]\n";
  for (const MessageKinds& m : kMessages) {
    std::string body = std::string("<").append(std::to_string(m.number));
    for (const char* k = m.kinds; *k != '\0'; ++k)
      body += (k == m.kinds ? ":%" : "|%") + std::string(1, *k);
    text += std::to_string(m.number) + " = \"" + body + ">\"\n";
  }
  return text;
}

// ------------------------------------------------------------ the fixture

class GameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_calls.clear();
    fake_descriptors.clear();
    write("haldrim.mcv", test_catalogue());
    ASSERT_EQ(host::ensure_defaults(dir_.path(), console_), host::Status::success());
  }

  void TearDown() override {
    host::clear_file_faults_for_test();
    rt_.reset();
    // A value of the wrong kind for a message, or a missing message, would
    // show here.
    for (const std::string& line : console_.lines()) {
      EXPECT_EQ(line.find("haldrim.mcv"), std::string::npos) << line;
    }
  }

  void start() {
    rt_ = std::make_unique<host::Runtime>(host::RuntimeOptions{dir_.path(), 4, {}, &console_});
    ASSERT_EQ(rt_->load_linked(_INIT__HALDRIM), host::Status::success());
    ASSERT_EQ(rt_->load_linked(fake_init), host::Status::success());
  }

  // A user's channel, gone from the host's menu into the game.
  int enter(const char* userid = "Ann") {
    const int ch = rt_->open_channel(userid);
    rt_->take_output(ch);
    rt_->receive(ch, "1");
    return ch;
  }

  std::vector<std::string> shown(int ch) {
    last_ = rt_->take_output(ch);
    return obrix::test::message_tokens(last_);
  }
  std::vector<std::string> press(int ch, std::string_view keys) {
    rt_->receive(ch, keys);
    return shown(ch);
  }

  fs::path path(const std::string& name) const { return dir_.path() / name; }
  void write(const std::string& name, std::string_view bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  void write_players(const std::vector<PlayerRecord>& records) const {
    std::string bytes;
    for (const PlayerRecord& r : records)
      bytes.append(reinterpret_cast<const char*>(r.bytes), sizeof r.bytes);
    write("HALDRIM/PLAYER.DAT", bytes);
  }
  std::vector<PlayerRecord> read_players() const {
    const std::string bytes = read("HALDRIM/PLAYER.DAT");
    EXPECT_EQ(bytes.size() % obrix::kPlayerRecordSize, 0u);
    std::vector<PlayerRecord> records(bytes.size() / obrix::kPlayerRecordSize);
    for (std::size_t i = 0; i < records.size(); ++i) {
      std::memcpy(records[i].bytes, bytes.data() + i * obrix::kPlayerRecordSize,
                  obrix::kPlayerRecordSize);
    }
    return records;
  }

  // What message 9 shows for a record, as the test catalogue spells it.
  static std::string figures(const PlayerRecord& r) {
    std::ostringstream s;
    s << "9:" << obrix::colour_translate(obrix::get_text(r, field::name)) << '|'
      << obrix::get(r, field::level) << '|' << obrix::get(r, field::hit_points) << '|'
      << obrix::get(r, field::hit_points_max) << '|' << obrix::get(r, field::strength) << '|'
      << obrix::get(r, field::defence) << '|' << obrix::get(r, field::charm) << '|'
      << obrix::get(r, field::gold) << '|' << obrix::get(r, field::gems) << '|'
      << obrix::get(r, field::experience) << '|' << obrix::get(r, field::fights_left) << '|'
      << obrix::get_text(r, field::weapon_name) << '|' << obrix::get_text(r, field::armour_name);
    return s.str();
  }

  obrix::test::TempDir dir_;
  host::Console console_{false};
  std::unique_ptr<host::Runtime> rt_;
  std::string last_;
};

using Tokens = std::vector<std::string>;

const std::string kFakeEntry = "11:1|" + obrix::colour_translate(kFakeMenuLine);

// --------------------------------------------------------------- start-up

TEST_F(GameTest, StartUpReplacesTheModuleListWithItsOwnEntry) {
  write("IGMLIST.DAT", "OLD\n9\n`2Stale\nOLD\n9\n`2Stale\n");
  const std::string expected =
      std::string("HALDRIM\n1\n") + haldrim::kOwnMenuLine + "\nFAKE\n2\n" + kFakeMenuLine + "\n";
  start();
  EXPECT_EQ(read("IGMLIST.DAT"), expected);
  EXPECT_EQ(rt_->module_names().front(), "HALDRIM");  // from HALDRIM.MDF

  // A second start does not make the file grow.
  rt_.reset();
  start();
  EXPECT_EQ(read("IGMLIST.DAT"), expected);
}

// ------------------------------------------------------ a new character

TEST(CharacterName, TypedNamesAreCheckedAndTrimmed) {
  using haldrim::NameProblem;
  struct Case {
    const char* typed;
    NameProblem problem;
    const char* kept;
  } cases[] = {
      {"Bob", NameProblem::kNone, "Bob"},
      {"  Bob  ", NameProblem::kNone, "Bob"},
      {"`2Abcdefghijklmnopqr", NameProblem::kNone, "`2Abcdefghijklmnopqr"},  // 20 with the code
      {"`2Abcdefghijklmnopqrs", NameProblem::kTooLong, ""},                  // 21
      {"", NameProblem::kEmpty, ""},
      {"    ", NameProblem::kEmpty, ""},
      {"`2`4", NameProblem::kUnfit, ""},        // nothing visible
      {"`cBob", NameProblem::kUnfit, ""},       // would clear the screen
      {"Bo\x1b[2Jb", NameProblem::kUnfit, ""},  // an escape sequence of its own
      {"B\xe9la", NameProblem::kUnfit, ""},     // beyond ASCII
  };
  for (const Case& c : cases) {
    std::string kept;
    EXPECT_EQ(haldrim::check_name(c.typed, kept), c.problem) << c.typed;
    EXPECT_EQ(kept, c.kept) << c.typed;
  }
}

TEST_F(GameTest, FirstEntryAsksForANameAndCreatesTheCharacter) {
  start();
  const int ch = enter("Ann");
  EXPECT_EQ(shown(ch), (Tokens{"1", "2"}));

  EXPECT_EQ(press(ch, "   \r"), (Tokens{"3", "2"}));
  EXPECT_EQ(press(ch, "Abcdefghijklmnopqrstu\r"), (Tokens{"4:20", "2"}));
  EXPECT_EQ(press(ch, "\r"), (Tokens{"3", "2"}));  // not right after a blank one: asked again
  EXPECT_TRUE(fs::is_empty(path("HALDRIM/PLAYER.DAT")));

  const std::string name = "`2Abcdefghijklmnopqr";
  const std::string shown_name = obrix::colour_translate(name);
  EXPECT_EQ(press(ch, name + "\r"), (Tokens{"6:" + shown_name}));
  EXPECT_EQ(press(ch, "z"), (Tokens{"6:" + shown_name}));  // neither m nor f: asked again
  EXPECT_EQ(press(ch, "F"), (Tokens{"7:" + shown_name}));
  EXPECT_EQ(press(ch, "4"), (Tokens{"7:" + shown_name}));  // no such class
  const Tokens created = press(ch, "2");

  const std::vector<PlayerRecord> records = read_players();
  ASSERT_EQ(records.size(), 1u);
  const PlayerRecord& r = records[0];
  EXPECT_EQ(obrix::get_text(r, field::name), name);
  EXPECT_EQ(haldrim::owner_of(r), "Ann");
  EXPECT_EQ(obrix::get(r, field::sex), 1);
  EXPECT_EQ(obrix::get(r, field::class_id), 2);
  EXPECT_EQ(obrix::get(r, field::level), 3);
  EXPECT_EQ(obrix::get(r, field::hit_points), 45);
  EXPECT_EQ(obrix::get(r, field::hit_points_max), 45);
  EXPECT_EQ(obrix::get(r, field::weapon_number), 3);
  EXPECT_EQ(obrix::get_text(r, field::weapon_name), "Short Sword");
  EXPECT_EQ(obrix::get(r, field::strength), 10 + 20);  // base and the sword's worth
  EXPECT_EQ(obrix::get(r, field::armour_number), 3);
  EXPECT_EQ(obrix::get_text(r, field::armour_name), "Leather Vest");
  EXPECT_EQ(obrix::get(r, field::defence), 5 + 10);
  EXPECT_EQ(obrix::get(r, field::fights_left), 10);
  EXPECT_EQ(obrix::get(r, field::gold), 6000);
  EXPECT_EQ(obrix::get(r, field::gems), 3);
  EXPECT_EQ(obrix::get(r, field::charm), 5);
  EXPECT_EQ(obrix::get(r, field::experience), 0);

  EXPECT_EQ(created,
            (Tokens{"8:" + shown_name, figures(r), "10", kFakeEntry, "13:" + shown_name + "|1"}));
}

// Every prompt of the new character's has a way back to the host's menu
// that writes nothing: a lone q at the name, or Enter alone there twice (a
// client that sends whole lines sends an Enter after the key that entered
// the game), q at the other two. The next entry starts again from the name.
TEST_F(GameTest, ANewCharacterCanBeGivenUpAtEveryPrompt) {
  start();
  struct Case {
    const char* keys;  // after entering the game
    Tokens last;       // what the key that leaves shows
  } cases[] = {
      {"\r\r", {"19"}},   {"   \r\r", {"19"}}, {"q\r", {"19"}},
      {"  Q \r", {"19"}}, {"Ann\rq", {"19"}},  {"Ann\rfQ", {"19"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "keys " << testing::PrintToString(std::string(c.keys)));
    const int ch = enter("Ann");
    EXPECT_EQ(shown(ch), (Tokens{"1", "2"}));
    const std::string keys = c.keys;
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) rt_->receive(ch, keys.substr(i, 1));
    shown(ch);
    EXPECT_EQ(press(ch, keys.substr(keys.size() - 1)), c.last);
    EXPECT_EQ(rt_->user(ch).state, host::kMainMenuState);
    EXPECT_NE(last_.find("Main menu"), std::string::npos) << last_;
    EXPECT_TRUE(fs::is_empty(path("HALDRIM/PLAYER.DAT")));
    // The menu's keys are the host's again, not the game's.
    rt_->receive(ch, "1");
    EXPECT_EQ(shown(ch), (Tokens{"1", "2"}));
    rt_->hang_up(ch);
  }
  // A name that only begins with q, or is q in colour, is a name.
  for (const std::string name : {"Quill", "`2q"}) {
    const int ch = enter("Ann");
    shown(ch);
    EXPECT_EQ(press(ch, name + "\r"), (Tokens{"6:" + obrix::colour_translate(name)}));
    rt_->hang_up(ch);
  }
}

// A hot key shows where it was typed, before the answer; Enter and other
// control keys show nothing.
TEST_F(GameTest, HotKeysAreEchoed) {
  start();
  const int ch = enter("Ann");
  shown(ch);
  press(ch, "Ann\r");
  struct Case {
    const char* key;
    const char* echo;  // what the output begins with
  } cases[] = {
      {"z", "z<6:"},  // not an answer: the question again
      {"F", "F<7:"},  {"\r", "<7:"}, {"9", "9<7:"},    {"2", "2<8:"},  // the character is made
      {"7", "7<15>"}, {"?", "?<9:"}, {"\x01", "<15>"}, {"q", "q<19>"},
  };
  for (const Case& c : cases) {
    shown(ch);
    rt_->receive(ch, c.key);
    const std::string output = rt_->take_output(ch);
    EXPECT_EQ(output.substr(0, std::strlen(c.echo)), c.echo) << output;
  }
}

TEST_F(GameTest, ACharacterIsFoundByItsOwnerAndNewOnesAreAppended) {
  const PlayerRecord bob = haldrim::new_character("Bob", "bob", 0, 1);
  write_players({bob});
  start();

  // The owner's user-id matches without regard to case.
  const int bob_ch = enter("BOB");
  EXPECT_EQ(shown(bob_ch), (Tokens{figures(bob), "10", kFakeEntry, "13:Bob|1"}));

  const int ann_ch = enter("Ann");
  EXPECT_EQ(shown(ann_ch), (Tokens{"1", "2"}));
  press(ann_ch, "Ann\r");
  press(ann_ch, "m");
  press(ann_ch, "3");
  const std::vector<PlayerRecord> records = read_players();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(std::memcmp(records[0].bytes, bob.bytes, sizeof bob.bytes), 0);
  EXPECT_EQ(obrix::get_text(records[1], field::name), "Ann");
  EXPECT_EQ(haldrim::owner_of(records[1]), "Ann");

  // Her next entry finds the record she made and makes no other.
  press(ann_ch, "q");
  EXPECT_EQ(rt_->user(ann_ch).state, host::kMainMenuState);
  rt_->receive(ann_ch, "1");
  EXPECT_EQ(shown(ann_ch), (Tokens{figures(records[1]), "10", kFakeEntry, "13:Ann|1"}));
  EXPECT_EQ(read_players().size(), 2u);
}

// ----------------------------------------------------------- the list

TEST_F(GameTest, TheListShowsUsableEntriesInFileOrderAndSkipsTheRest) {
  write_players({haldrim::new_character("Ann", "Ann", 1, 1)});
  start();
  ASSERT_EQ(rt_->load_linked(fake_init), host::Status::success());  // a second place, state 3
  write("IGMLIST.DAT",
        std::string("HALDRIM\n1\n`%Back\n") +              // its own
            "FAKE\n2\n" + kFakeMenuLine + "\n" +           // usable
            "WORDS\nabc\n`4Not a number\n" +               // state not numeric
            "HUGE\n3\n" + std::string(5000, 'x') + "\n" +  // line too long
            "HOST\n0\n`4The host's own menu\n" +           // no module's state
            "SELF\n1\n`4Back into the game\n" +            // the game's own state
            "\n3\n`4No name\n" +                           // empty name line
            std::string("ZERO\n3\n`4Zero\0byte\n", 19) +   // text ends at the zero byte
            "OTHER\r\n 3 \r\n`4Other `%place\r\n" +        // usable, CR LF and spaces
            "TAIL\n5\n");                                  // cut short
  const int ch = enter("Ann");
  EXPECT_EQ(shown(ch), (Tokens{figures(read_players()[0]), "10", kFakeEntry,
                               "11:2|" + obrix::colour_translate("`4Zero"),
                               "11:3|" + obrix::colour_translate("`4Other `%place"), "13:Ann|3"}));

  // The third key leads to the third entry's state.
  press(ch, "3");
  ASSERT_EQ(fake_calls.size(), 1u);
  EXPECT_EQ(fake_calls[0].state, 3);
}

TEST_F(GameTest, KeysAtTheList) {
  write_players({haldrim::new_character("Ann", "Ann", 1, 1)});
  start();
  const int ch = enter("Ann");
  shown(ch);
  EXPECT_EQ(press(ch, "7"), (Tokens{"15", "13:Ann|1"}));  // beyond the list
  EXPECT_EQ(press(ch, "?").size(), 4u);                   // the whole screen again
  EXPECT_EQ(rt_->user(ch).substate, haldrim::kSubList);

  EXPECT_EQ(press(ch, "Q"), (Tokens{"19"}));
  EXPECT_EQ(rt_->user(ch).state, host::kMainMenuState);
  EXPECT_NE(last_.find("Main menu"), std::string::npos);
}

TEST_F(GameTest, NoUsableEntryLeavesOnlyTheWayBack) {
  write_players({haldrim::new_character("Ann", "Ann", 1, 1)});
  start();
  write("IGMLIST.DAT", "HALDRIM\n1\n`%Back\n");
  const int ch = enter("Ann");
  EXPECT_EQ(shown(ch), (Tokens{figures(read_players()[0]), "10", "12", "14:Ann"}));
  EXPECT_EQ(press(ch, "1"), (Tokens{"15", "14:Ann"}));
  EXPECT_TRUE(fake_calls.empty());
}

// ------------------------------------------------ the hand-over and back

TEST_F(GameTest, ChoosingAModuleHandsThePlayerOverAndTakesThemBack) {
  write_players(
      {haldrim::new_character("Bob", "Bob", 0, 1), haldrim::new_character("Ann", "Ann", 1, 2)});
  start();
  rt_->open_channel("Bob");  // channel 0, so Ann's is not
  const int ch = enter("Ann");
  ASSERT_EQ(ch, 1);
  shown(ch);

  EXPECT_EQ(press(ch, "1"), (Tokens{"16"}));
  ASSERT_EQ(fake_calls.size(), 1u);
  EXPECT_EQ(fake_calls[0].channel, 1);
  EXPECT_EQ(fake_calls[0].state, kFakeState);
  EXPECT_EQ(fake_calls[0].substate, 0);
  EXPECT_EQ(fake_calls[0].hand_over, "HALDRIM\n1\n");
  EXPECT_EQ(read("TEMP1.TMP"), "HALDRIM\n1\n");

  // The game's interceptor is gone: keys are line input for the module now.
  rt_->receive(ch, "x");
  EXPECT_EQ(fake_calls.size(), 1u);
  rt_->receive(ch, "\r");
  EXPECT_EQ(fake_calls.size(), 2u);
  shown(ch);

  // The module changes the record, then hands the player back.
  std::vector<PlayerRecord> records = read_players();
  obrix::set(records[1], field::gold, 4321);
  obrix::set(records[1], field::fights_left, 12);
  records[1].bytes[field::weapon_name.offset] = 10;
  std::memcpy(records[1].bytes + field::weapon_name.offset + 1, "Long Sword", 10);
  write_players(records);
  rt_->move_channel(ch, kHaldrimState, haldrim::kSubReturn);

  const std::string figures_now = figures(records[1]);
  EXPECT_NE(figures_now.find("|4321|"), std::string::npos);
  EXPECT_EQ(shown(ch), (Tokens{"18:Ann", figures_now, "10", kFakeEntry, "13:Ann|1"}));
  EXPECT_EQ(rt_->user(ch).substate, haldrim::kSubList);
  EXPECT_EQ(press(ch, "q"), (Tokens{"19"}));
  EXPECT_EQ(rt_->user(ch).state, host::kMainMenuState);
}

TEST_F(GameTest, AHandOverFileThatCannotBeWrittenKeepsThePlayerAtTheList) {
  write_players({haldrim::new_character("Ann", "Ann", 1, 1)});
  start();
  const int ch = enter("Ann");
  shown(ch);
  host::fail_opens_for_test("TEMP0.TMP", "w");
  EXPECT_EQ(press(ch, "1"), (Tokens{"17", "13:Ann|1"}));
  EXPECT_TRUE(fake_calls.empty());
  EXPECT_EQ(rt_->user(ch).state, kHaldrimState);
  EXPECT_FALSE(fs::exists(path("TEMP0.TMP")));
}

TEST_F(GameTest, ARoadToNoLoadedModuleIsClosedAndLeavesNoFile) {
  write_players({haldrim::new_character("Ann", "Ann", 1, 1)});
  start();
  write("IGMLIST.DAT",
        std::string("HALDRIM\n1\n`%Back\n") + "GONE\n9\n`2A module not loaded now\n");
  const int ch = enter("Ann");
  shown(ch);
  write("TEMP0.TMP", "HALDRIM\n5\n");  // whatever was there before
  EXPECT_EQ(press(ch, "1"), (Tokens{"25", "13:Ann|1"}));
  EXPECT_EQ(rt_->user(ch).state, kHaldrimState);
  EXPECT_EQ(rt_->user(ch).substate, haldrim::kSubList);
  EXPECT_FALSE(fs::exists(path("TEMP0.TMP")));
  EXPECT_TRUE(fake_calls.empty());
  bool told = false;
  for (const std::string& line : console_.lines())
    told = told || line.find("state 9") != std::string::npos;
  EXPECT_TRUE(told);
  // The town goes on: the way back still works.
  EXPECT_EQ(press(ch, "q"), (Tokens{"19"}));
}

// A hand-over file is only ever read by the module it was written for, for
// the user on the channel now.
TEST_F(GameTest, HandOverFilesGoAtStartUpAndWhenSessionsBeginAndEnd) {
  write_players({haldrim::new_character("Ann", "Ann", 1, 1)});
  for (const char* name : {"TEMP0.TMP", "TEMP3.TMP", "temp255.tmp", "Temp17.Tmp"})
    write(name, "HALDRIM\n0\n");
  write("TEMPLATE.TXT", "not a hand-over file");
  start();
  for (const char* name : {"TEMP0.TMP", "TEMP3.TMP", "temp255.tmp", "Temp17.Tmp"}) {
    EXPECT_FALSE(fs::exists(path(name))) << name;
  }
  EXPECT_TRUE(fs::exists(path("TEMPLATE.TXT")));

  write("TEMP0.TMP", "HALDRIM\n0\n");       // left for channel 0 while the host runs
  const int ch = rt_->open_channel("Bob");  // a session begins there
  ASSERT_EQ(ch, 0);
  EXPECT_FALSE(fs::exists(path("TEMP0.TMP")));

  write("TEMP0.TMP", "HALDRIM\n0\n");
  rt_->hang_up(ch);  // and ends
  EXPECT_FALSE(fs::exists(path("TEMP0.TMP")));

  const int ann = enter("Ann");
  shown(ann);
  press(ann, "1");  // handed to the fake module, which leaves its file
  ASSERT_TRUE(fs::exists(path("TEMP0.TMP")));
  rt_->shutdown();
  EXPECT_FALSE(fs::exists(path("TEMP0.TMP")));
}

// -------------------------------------------------- a damaged player file

TEST_F(GameTest, ADamagedPlayerFileIsRefusedAndLeftAsItWas) {
  PlayerRecord ann = haldrim::new_character("Ann", "Ann", 1, 1);
  const std::string damaged = std::string(reinterpret_cast<const char*>(ann.bytes), 236) + "cut";
  write("HALDRIM/PLAYER.DAT", damaged);
  start();
  // Neither the owner of a whole record nor a newcomer gets in.
  for (const char* user : {"Ann", "Bob"}) {
    const int ch = enter(user);
    EXPECT_EQ(shown(ch), (Tokens{"21"})) << user;
    EXPECT_EQ(rt_->user(ch).state, host::kMainMenuState) << user;
    rt_->hang_up(ch);
  }
  EXPECT_EQ(read("HALDRIM/PLAYER.DAT"), damaged);
}

// The disk fills as a character is made: the user is told it could not be
// made, the file keeps only its whole records, and the next try (room
// again) makes it; nobody is told the town book is damaged.
TEST_F(GameTest, ACharacterTheDiskHasNoRoomForIsNotMadeAndLeavesNoCutRecord) {
  const PlayerRecord bob = haldrim::new_character("Bob", "bob", 0, 1);
  write_players({bob});
  start();
  const int ch = enter("Ann");
  press(ch, "Ann\r");
  press(ch, "f");
  Tokens refused;
  {
    obrix::test::FileSizeLimit limit(obrix::kPlayerRecordSize +
                                     100);  // part of a second record fits
    refused = press(ch, "1");
  }
  EXPECT_EQ(refused, (Tokens{"23"}));
  EXPECT_EQ(rt_->user(ch).state, host::kMainMenuState);
  ASSERT_EQ(read_players().size(), 1u);
  const auto named = [&](std::string_view text) {
    return std::count_if(
        console_.lines().begin(), console_.lines().end(),
        [&](const std::string& line) { return line.find(text) != std::string::npos; });
  };
  EXPECT_EQ(named("HALDRIM\\PLAYER.DAT: an append of 236 bytes failed: File too large; the file is "
                  "as it was"),
            1);
  EXPECT_EQ(named("a new record could not be written (user Ann)"), 1);

  rt_->receive(ch, "1");
  EXPECT_EQ(shown(ch), (Tokens{"1", "2"}));  // asked for a name again, not "21"
  press(ch, "Ann\r");
  press(ch, "f");
  press(ch, "1");
  const std::vector<PlayerRecord> records = read_players();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(haldrim::owner_of(records[1]), "Ann");
  EXPECT_EQ(named("damaged"), 0);
}

TEST_F(GameTest, ARecordLostWhileAwayIsReportedOnReturn) {
  write_players({haldrim::new_character("Ann", "Ann", 1, 1)});
  start();
  const int ch = enter("Ann");
  shown(ch);
  press(ch, "1");
  write("HALDRIM/PLAYER.DAT", "");
  rt_->move_channel(ch, kHaldrimState, haldrim::kSubReturn);
  EXPECT_EQ(shown(ch), (Tokens{"22"}));
  EXPECT_EQ(rt_->user(ch).state, host::kMainMenuState);
}

// ---------------------------------------------- the shipped installation

// The visible width of each line of terminal output: escape sequences do
// not count.
std::vector<std::size_t> line_widths(std::string_view output) {
  std::vector<std::size_t> widths{0};
  for (std::size_t i = 0; i < output.size(); ++i) {
    const char c = output[i];
    if (c == '\x1b') {
      while (i + 1 < output.size() && !std::isalpha(static_cast<unsigned char>(output[i + 1]))) ++i;
      ++i;
    } else if (c == '\n') {
      widths.push_back(0);
    } else {
      ++widths.back();
    }
  }
  return widths;
}

// The default data directory with both modules loaded from their libraries
// through host.toml: a new character, a visit to the Glimmerwell and back,
// every text within 80 columns and none of them missing or mis-formatted.
TEST(ShippedGame, ANewCharacterVisitsTheGlimmerwellAndComesBack) {
  obrix::test::TempDir dir;
  host::Console setup{false}, console{false};
  ASSERT_EQ(host::ensure_defaults(dir.path(), setup), host::Status::success());
  std::string output;
  {
    host::Runtime rt(host::RuntimeOptions{dir.path(), 2, {}, &console});
    ASSERT_EQ(rt.start(), host::Status::success());
    EXPECT_EQ(rt.module_names(), (std::vector<std::string>{"HALDRIM", "Glimmerwell"}));
    const int ch = rt.open_channel("Ann");
    for (const char* keys : {"1", "`%Abcdefghijklmnopqr\r", "f", "1"}) {
      rt.receive(ch, keys);
      output += rt.take_output(ch);
    }
    EXPECT_EQ(rt.user(ch).substate, haldrim::kSubList);
    EXPECT_NE(output.find(obrix::colour_translate("`2Check out the `#Glimmerwell`2")),
              std::string::npos);

    rt.receive(ch, "1");  // to the Glimmerwell
    output += rt.take_output(ch);
    EXPECT_EQ(rt.user(ch).state, 2);
    rt.receive(ch, "q");  // and back
    output += rt.take_output(ch);
    EXPECT_EQ(rt.user(ch).state, 1);
    EXPECT_EQ(rt.user(ch).substate, haldrim::kSubList);
    EXPECT_FALSE(fs::exists(dir.path() / "TEMP0.TMP"));  // read and removed by the module

    rt.receive(ch, "q");
    output += rt.take_output(ch);
    EXPECT_EQ(rt.user(ch).state, host::kMainMenuState);
  }
  for (const std::string& line : console.lines()) {
    EXPECT_EQ(line.find(".mcv"), std::string::npos) << line;
  }
  const std::vector<std::size_t> widths = line_widths(output);
  for (std::size_t i = 0; i < widths.size(); ++i)
    EXPECT_LE(widths[i], 80u) << "line " << i << " of\n" << output;
}

}  // namespace
