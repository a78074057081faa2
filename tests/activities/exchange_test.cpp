// The answer to the weapon and armour offers: the trade on the player's
// record, declining, repeating the offer, and records that changed under it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "support/file_faults.h"
#include "support/scenario.h"
#include "visit/records.h"

namespace obrix::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

class ExchangeTest : public Scenario {
 protected:
  // A new day's visit of this record with the offer of `key` ("c" or "l")
  // made from these draws: roll(12), then roll(row - 1).
  int offered(const PlayerRecord& record, const char* key, int down, int steps) {
    rt().run_midnight();
    const int ch = admit(record);
    const int16_t row = get(record, key[0] == 'c' ? field::weapon_number : field::armour_number);
    queue_roll(12, down);
    queue_roll(row - 1, steps);
    press(ch, key);
    const std::vector<std::string> offer = shown(ch);
    EXPECT_EQ(offer.size(), 2u) << last_output();
    return ch;
  }
  static PlayerRecord holding(int16_t weapon, std::string_view weapon_name, int16_t armour,
                              std::string_view armour_name) {
    PlayerRecord r = player("Bob");
    set(r, field::weapon_number, weapon);
    set_text(r, field::weapon_name, weapon_name);
    set(r, field::armour_number, armour);
    set_text(r, field::armour_name, armour_name);
    return r;
  }
};

TEST_F(ExchangeTest, TradesTheItemAndItsWorth) {
  struct Case {
    const char* what;
    const char* offer_key;
    const char* answer;
    int16_t row, down, steps, worth;
    int16_t new_row;
    const char* new_name;
    int16_t new_worth;
    const char* shown;
  };
  const Case cases[] = {
      {"weapon up", "c", "y", 3, 0, 0, 10, 4, "Long Sword", 20, "49:Long Sword|Short Sword"},
      {"Y acts as y", "c", "Y", 3, 0, 0, 10, 4, "Long Sword", 20, "49:Long Sword|Short Sword"},
      {"armour up", "l", "y", 3, 0, 0, 10, 4, "Bronze Armour", 15, "56:Bronze Armour|Leather Vest"},
      {"row 1 for itself", "c", "y", 1, 6, 0, 10, 1, "Stick", 10, "49:Stick|Stick"},
      {"down to bare fists", "c", "y", 4, 3, 3, 10, 0, "Fists!", -20, "49:Fists!|Long Sword"},
      {"armour below zero", "l", "y", 15, 0, 0, 100, 14, "Golden Armour", -300,
       "56:Golden Armour|Armour of Lore"},
      {"strength at the top", "c", "y", 3, 0, 0, 32760, 4, "Long Sword", 32767,
       "49:Long Sword|Short Sword"},
      {"strength at the bottom", "c", "y", 4, 3, 3, -32765, 0, "Fists!", -32768,
       "49:Fists!|Long Sword"},
      {"defence at the top", "l", "y", 14, 0, 0, 32500, 15, "Armour of Lore", 32767,
       "56:Armour of Lore|Golden Armour"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool weapon = c.offer_key[0] == 'c';
    const Int16Field number = weapon ? field::weapon_number : field::armour_number;
    const TextField name = weapon ? field::weapon_name : field::armour_name;
    const Int16Field worth = weapon ? field::strength : field::defence;
    PlayerRecord before = holding(1, "Twig", 1, "Rags");
    set(before, number, c.row);
    set(before, worth, c.worth);
    const int ch = offered(before, c.offer_key, c.down, c.steps);
    press(ch, c.answer);
    EXPECT_THAT(shown(ch), ElementsAre(c.shown, "8:Bob"));
    EXPECT_EQ(substate_of(ch), SUB_MENU);

    // Exactly the item's number, name and worth changed: the name's length
    // byte, its characters and a zero after them.
    PlayerRecord expected = before;
    set(expected, number, c.new_row);
    set(expected, worth, c.new_worth);
    const std::size_t length = std::strlen(c.new_name);
    expected.bytes[name.offset] = uint8_t(length);
    std::memcpy(expected.bytes + name.offset + 1, c.new_name, length + 1);
    EXPECT_EQ(bytes_of(read_player()), bytes_of(expected));
    EXPECT_EQ(get_text(read_player(), name), c.new_name);
    rt().hang_up(ch);
  }
}

TEST_F(ExchangeTest, LeavesTheBytesBehindTheNewNameAsTheyWere) {
  const int ch = offered(holding(6, "Bone Cruncher", 1, "Coat"), "c", 5, 3);  // 4 rows down
  press(ch, "y");
  EXPECT_THAT(shown(ch), ElementsAre("49:Dagger|Bone Cruncher", "8:Bob"));
  const PlayerRecord after = read_player();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.bytes + 82), 14),
            std::string("\x06"
                        "Dagger\0uncher",
                        14));
  EXPECT_EQ(get(after, field::strength), 10 - 60 + 10);
}

TEST_F(ExchangeTest, DecliningWritesNothing) {
  struct Case {
    const char* offer_key;
    const char* answer;
    const char* shown;
  };
  const Case cases[] = {{"c", "n", "50:Long Sword"},
                        {"c", "\r", "50:Long Sword"},
                        {"c", "N", "50:Long Sword"},
                        {"l", "n", "55:Bronze Armour"},
                        {"l", "\r", "55:Bronze Armour"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.offer_key << " " << testing::PrintToString(std::string(c.answer)));
    const int ch = offered(holding(3, "Short Sword", 3, "Leather Vest"), c.offer_key, 0, 0);
    const std::string before = read_file("GAME/PLAYER.DAT");
    press(ch, c.answer);
    EXPECT_THAT(shown(ch), ElementsAre(c.shown, "8:Bob"));
    EXPECT_EQ(substate_of(ch), SUB_MENU);
    EXPECT_EQ(read_file("GAME/PLAYER.DAT"), before);
    rt().hang_up(ch);
  }
}

TEST_F(ExchangeTest, OtherKeysKeepTheOfferOpen) {
  struct Case {
    const char* offer_key;
    const char* key;  // nullptr: a call with no key
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"c", "?", {"46:Long Sword", "47:Short Sword"}},
      {"c", "x", {"47:Short Sword"}},
      {"c", "c", {"47:Short Sword"}},
      {"c", nullptr, {"47:Short Sword"}},
      {"l", "?", {"52:Bronze Armour", "53:Leather Vest"}},
      {"l", "z", {"53:Leather Vest"}},
      {"l", nullptr, {"53:Leather Vest"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offer_key << " " << (c.key ? c.key : "no key"));
    const int ch = offered(holding(3, "Short Sword", 3, "Leather Vest"), c.offer_key, 0, 0);
    const int16_t sub = substate_of(ch);
    const std::string before = read_file("GAME/PLAYER.DAT");
    if (c.key != nullptr) {
      press(ch, c.key);
    } else {
      rt().move_channel(ch, obrix_state(), sub);
    }
    EXPECT_THAT(shown(ch), ElementsAreArray(c.shown));
    EXPECT_EQ(substate_of(ch), sub);
    EXPECT_EQ(read_file("GAME/PLAYER.DAT"), before);
    press(ch, "y");  // the same offer stands
    EXPECT_EQ(shown(ch)[0].substr(0, 3), c.offer_key[0] == 'c' ? "49:" : "56:");
    rt().hang_up(ch);
  }
}

TEST_F(ExchangeTest, AfterTradingDownToBareFistsTheMenuHasNoWeaponOffer) {
  const int ch = offered(holding(4, "Long Sword", 1, "Coat"), "c", 3, 3);
  press(ch, "y");
  EXPECT_THAT(shown(ch), ElementsAre("49:Fists!|Long Sword", "8:Bob"));
  queue_roll(12, 0);
  queue_roll(-1, 0);
  press(ch, "c");
  EXPECT_THAT(shown(ch), ElementsAre("48", "8:Bob"));
}

// The record is read afresh for the answer: one that no longer gives rows
// inside the ladder gets no trade and goes back to the menu, told why.
TEST_F(ExchangeTest, ARecordChangedUnderTheOfferIsNotTraded) {
  struct Case {
    const char* what;
    int16_t weapon;  // written over the record after the offer
    const char* told;
  };
  const Case cases[] = {{"number past the ladder", 20, "48"},
                        {"negative number", -2, "48"},
                        // Death Sword in hand: the offer one row up has no row
                        // to go to, and the player is not told of bare fists.
                        {"top row with an upward offer", 15, "59"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int ch = offered(holding(3, "Short Sword", 3, "Leather Vest"), "c", 0, 0);
    PlayerRecord changed = read_player();
    set(changed, field::weapon_number, c.weapon);
    write_players({changed});
    const std::string before = read_file("GAME/PLAYER.DAT");
    press(ch, "y");
    EXPECT_THAT(shown(ch), ElementsAre(c.told, "8:Bob"));
    EXPECT_EQ(substate_of(ch), SUB_MENU);
    EXPECT_EQ(read_file("GAME/PLAYER.DAT"), before);
    rt().hang_up(ch);
  }
}

// A record that cannot be read while the offer stands is no answer: the
// player hears so, nothing is written, the offer stays open, and once the
// record can be read again the same offer is taken or declined.
TEST_F(ExchangeTest, AnUnreadableRecordKeepsTheOfferOpen) {
  struct Case {
    const char* offer_key;
    const char* key;         // nullptr: a call with no key
    const char* unreadable;  // "gone": the file removed; else the mode refused
    const char* then;
    const char* answer;
  };
  const Case cases[] = {
      {"c", "y", "gone", "y", "49:Long Sword|Short Sword"},
      {"c", "y", "r", "y", "49:Long Sword|Short Sword"},
      {"c", "n", "r", "n", "50:Long Sword"},
      {"c", "\r", "r", "y", "49:Long Sword|Short Sword"},
      {"c", "?", "r", "y", "49:Long Sword|Short Sword"},
      {"c", nullptr, "r", "y", "49:Long Sword|Short Sword"},
      {"l", "y", "gone", "y", "56:Bronze Armour|Leather Vest"},
      {"l", "x", "r", "n", "55:Bronze Armour"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.offer_key << " "
                 << (c.key ? testing::PrintToString(std::string(c.key)) : "no key") << " "
                 << c.unreadable);
    const int ch = offered(holding(3, "Short Sword", 3, "Leather Vest"), c.offer_key, 0, 0);
    const int16_t sub = substate_of(ch);
    const std::string record = read_file("GAME/PLAYER.DAT");
    if (std::string(c.unreadable) == "gone") {
      std::filesystem::remove(data_dir() / "GAME" / "PLAYER.DAT");
    } else {
      host::fail_opens_for_test("PLAYER.DAT", c.unreadable);
    }
    if (c.key != nullptr) {
      press(ch, c.key);
    } else {
      rt().move_channel(ch, obrix_state(), sub);
    }
    EXPECT_THAT(shown(ch), ::testing::IsEmpty());
    EXPECT_THAT(last_output(), HasSubstr("\n  Error:  Could not read your player record.\n\n"));
    EXPECT_EQ(substate_of(ch), sub);
    host::clear_file_faults_for_test();
    write_file("GAME/PLAYER.DAT", record);
    press(ch, c.then);
    EXPECT_THAT(shown(ch), ElementsAre(c.answer, "8:Bob"));
    EXPECT_EQ(substate_of(ch), SUB_MENU);
    rt().hang_up(ch);
  }
}

// A trade that cannot be stored did not happen: the offer is made again
// and stands until an answer can be stored.
TEST_F(ExchangeTest, ATradeThatCannotBeSavedKeepsTheOffer) {
  struct Case {
    const char* offer_key;
    std::vector<std::string> offer;
    const char* traded;
    Int16Field number;
  };
  const Case cases[] = {
      {"c", {"46:Long Sword", "47:Short Sword"}, "49:Long Sword|Short Sword", field::weapon_number},
      {"l",
       {"52:Bronze Armour", "53:Leather Vest"},
       "56:Bronze Armour|Leather Vest",
       field::armour_number},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offer_key);
    const int ch = offered(holding(3, "Short Sword", 3, "Leather Vest"), c.offer_key, 0, 0);
    const int16_t sub = substate_of(ch);
    const std::string before = read_file("GAME/PLAYER.DAT");
    host::fail_opens_for_test("PLAYER.DAT", "r+");
    press(ch, "y");
    EXPECT_THAT(shown(ch), ElementsAreArray(c.offer));
    EXPECT_THAT(last_output(), HasSubstr("\n  Error:  Could not save your player record.\n\n"));
    EXPECT_EQ(read_file("GAME/PLAYER.DAT"), before);
    EXPECT_EQ(substate_of(ch), sub);
    press(ch, "y");  // still refused: asked again
    EXPECT_THAT(shown(ch), ElementsAreArray(c.offer));
    host::clear_file_faults_for_test();
    press(ch, "y");
    EXPECT_THAT(shown(ch), ElementsAre(c.traded, "8:Bob"));
    EXPECT_EQ(get(read_player(), c.number), 4);
    EXPECT_EQ(substate_of(ch), SUB_MENU);
    rt().hang_up(ch);
  }
}

}  // namespace
}  // namespace obrix::test
