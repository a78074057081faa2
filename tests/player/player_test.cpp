/*
 * Checks how a player record is laid out in memory, how it moves between memory and the player
 * file, and what the two gear tables hold. The plain tests work on a record in memory, through the
 * typed field constants and their accessors. The fixture tests put real bytes in a temporary data
 * directory, call the load, save, read and write functions, and compare the whole file afterwards,
 * so that a stray byte shows. Those functions find their file and record through the global
 * visit_records and current_channel, and load_player and save_player share player_copy. A save
 * needs a successful load in the same host call, which is why the fixture starts each test with
 * begin_host_call().
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/api.h"
#include "host/runtime/runtime.h"
#include "host/util/console.h"
#include "player/gear.h"
#include "player/record.h"
#include "player/record_file.h"
#include "support/temp_dir.h"
#include "text/strings.h"
#include "visit/player_io.h"
#include "visit/records.h"

namespace obrix {
namespace {

// Relative to the data directory and with a backslash. The fixture's path() names the same file in
// the host's own form.
constexpr const char* kPlayerFile = "GAME\\PLAYER.DAT";

// A record whose every byte is known: byte i of record n holds n * 7 + i.
PlayerRecord patterned(int n) {
  // The sum is cut to eight bits: byte 0 of record 1 is 7, and byte 193 of record 9 is 63 + 193 =
  // 256, stored as 0. Neighbouring records differ by 7 at every position, so a record read from or
  // written to the wrong slot cannot match.
  PlayerRecord r;
  for (std::size_t i = 0; i < kPlayerRecordSize; ++i) r.bytes[i] = uint8_t(n * 7 + i);
  return r;
}

// The explicit length keeps NUL bytes inside the string, so comparing two results compares whole
// records.
std::string bytes_of(const PlayerRecord& r) {
  return std::string(reinterpret_cast<const char*>(r.bytes), kPlayerRecordSize);
}

// The host runtime on a fresh data directory, and a visit record for
// channel 0 that names record `index` of the game's player file.
class PlayerFile : public ::testing::Test {
 protected:
  // Points the globals at this fixture: with current_channel at 0, visit_records[0] is record_.
  // Clearing record_ leaves its player_index at 0, so a test that sets no index works on the first
  // record. The closing begin_host_call() drops any load left over from an earlier test, without
  // which a save expected to fail could succeed.
  void SetUp() override {
    host::RuntimeOptions options;
    options.data_dir = dir_.path();
    options.channels = 1;
    options.console = &console_;
    rt_ = std::make_unique<host::Runtime>(options);
    saved_records_ = visit_records;
    visit_records = &record_;
    host::current_channel = 0;
    record_ = {};
    std::strcpy(record_.player_file, kPlayerFile);
    begin_host_call();
  }
  // The global pointer is put back before record_ is destroyed with the fixture, so it never
  // dangles into the next test.
  void TearDown() override {
    visit_records = saved_records_;
    rt_.reset();
  }

  std::filesystem::path path() const { return dir_.path() / "GAME" / "PLAYER.DAT"; }
  // Replaces the whole file. The stream is a temporary, so it is flushed and closed at the end of
  // its statement, before the code under test opens the file.
  void write_file(const std::string& bytes) const {
    std::filesystem::create_directories(path().parent_path());
    std::ofstream(path(), std::ios::binary | std::ios::trunc) << bytes;
  }
  // Gives an empty string when the file cannot be opened, so absence has to be checked through
  // path() instead.
  std::string file() const {
    std::ifstream in(path(), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // Three patterned records.
  std::string three_records() const {
    return bytes_of(patterned(0)) + bytes_of(patterned(1)) + bytes_of(patterned(2));
  }

  VisitRecord record_{};

 private:
  // The runtime is given this directory's path and a pointer to the console, so both are declared
  // before rt_ and outlive it.
  obrix::test::TempDir dir_;
  host::Console console_{false};
  std::unique_ptr<host::Runtime> rt_;
  VisitRecord* saved_records_ = nullptr;
};

TEST(PlayerFields, TypedConstantsAgreeWithTheTable) {
  // Looks a field up by name and gives null when the table lacks it, which the ASSERT_NE below
  // turns into a readable failure before the pointer is used.
  auto entry = [](const char* name) -> const FieldEntry* {
    for (const FieldEntry& f : player_fields()) {
      if (std::strcmp(f.name, name) == 0) return &f;
    }
    return nullptr;
  };
  struct Expect {
    const char* name;
    uint16_t offset;
    // Bytes taken in the record. A text field takes one more than its capacity, for the length
    // byte: 20 characters make 21.
    uint16_t width;
  };
  const Expect expects[] = {
      {"name", field::name.offset, uint16_t(field::name.capacity + 1)},
      {"hit_points", field::hit_points.offset, 2},
      {"hit_points_max", field::hit_points_max.offset, 2},
      {"weapon_number", field::weapon_number.offset, 2},
      {"weapon_name", field::weapon_name.offset, uint16_t(field::weapon_name.capacity + 1)},
      {"fights_left", field::fights_left.offset, 2},
      {"word_107", field::word_107.offset, 2},
      {"gold", field::gold.offset, 4},
      {"defence", field::defence.offset, 2},
      {"strength", field::strength.offset, 2},
      {"charm", field::charm.offset, 2},
      {"level", field::level.offset, 2},
      {"armour_name", field::armour_name.offset, uint16_t(field::armour_name.capacity + 1)},
      {"armour_number", field::armour_number.offset, 2},
      {"gems", field::gems.offset, 2},
      {"experience", field::experience.offset, 4},
      {"sex", field::sex.offset, 1},
      {"class_id", field::class_id.offset, 1},
      {"flag_180", field::flag_180.offset, 2},
      {"word_210", field::word_210.offset, 2},
      {"class_counters", field::class_counters, 3},
  };
  // The loop below only finds expected names that are absent from the table. Equal sizes also rule
  // out a table entry that no row here expects.
  EXPECT_EQ(player_fields().size(), std::size(expects));
  for (const Expect& e : expects) {
    const FieldEntry* f = entry(e.name);
    ASSERT_NE(f, nullptr) << e.name;
    EXPECT_EQ(f->offset, e.offset) << e.name;
    EXPECT_EQ(f->width, e.width) << e.name;
  }
  // In offset order, inside the record and never overlapping.
  uint16_t end = 0;
  // `end` is the first byte after the previous field. Gaps are allowed: hit_points ends at 74 and
  // hit_points_max starts at 78. A start below `end` means an overlap or a wrong order.
  for (const FieldEntry& f : player_fields()) {
    EXPECT_GE(f.offset, end) << f.name;
    end = uint16_t(f.offset + f.width);
  }
  // With the fields in order, `end` is now the end of the last one: the class counters fill 214 to
  // 216, which gives 217.
  EXPECT_LE(end, kPlayerRecordSize);
}

// The layout is the module's fields and the game's owner field, in one
// table; the owner's typed constant agrees with it, and it stays out of the
// fields the module names.
TEST(PlayerFields, TheLayoutHoldsTheGamesOwnerField) {
  // Both name lists are kept in table order, so the comparison below also fails if the layout
  // reorders the module's fields.
  std::vector<std::string> module_names;
  for (const FieldEntry& f : player_fields()) module_names.emplace_back(f.name);
  std::vector<std::string> layout_names;
  const FieldEntry* owner = nullptr;
  for (const FieldEntry& f : player_layout()) {
    if (std::strcmp(f.name, "owner") == 0) {
      owner = &f;
    } else {
      layout_names.emplace_back(f.name);
    }
  }
  EXPECT_EQ(layout_names, module_names);
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(owner->offset, field::owner.offset);
  EXPECT_EQ(owner->width, field::owner.capacity + 1);
  EXPECT_EQ(owner->type, FieldType::kNulPadded);
  // The same walk as for the module's fields, now with the owner among them, so the owner must fit
  // into a gap between its neighbours.
  uint16_t end = 0;
  for (const FieldEntry& f : player_layout()) {
    EXPECT_GE(f.offset, end) << f.name;
    end = uint16_t(f.offset + f.width);
  }
}

// The owner: up to the first NUL or the field's 30 characters; written
// cleared first and cut at the capacity, its neighbours untouched.
TEST(PlayerFields, OwnerReadsAndWritesInsideItsField) {
  PlayerRecord r;
  // A filler other than zero makes both the neighbours and any leftover inside the field visible:
  // "Ann" without a NUL after it would read back with filler behind it.
  std::memset(r.bytes, 0x7e, sizeof r.bytes);
  set_owner(r, "Ann");
  EXPECT_EQ(owner_of(r), "Ann");
  set_owner(r, std::string(40, 'x'));
  EXPECT_EQ(owner_of(r), std::string(30, 'x'));
  // The field is 31 bytes wide. The 40 characters are cut to 30, so the last byte stays NUL, and
  // offset + 31 below is already the next field's side.
  EXPECT_EQ(r.bytes[field::owner.offset + 30], 0);
  EXPECT_EQ(r.bytes[field::owner.offset - 1], 0x7e);
  EXPECT_EQ(r.bytes[field::owner.offset + 31], 0x7e);
  // Fills the terminator's byte as well, so the read can stop only because of the capacity.
  std::memset(r.bytes + field::owner.offset, 'y', 31);  // no NUL at all
  EXPECT_EQ(owner_of(r), std::string(30, 'y'));
}

// The game's record layout, written out by hand from the game's own
// description of its file (never from the module's field table): each
// field's value must land on exactly these bytes, and be read from them.
TEST(PlayerFields, EachFieldLandsOnItsBytesInTheGamesFile) {
  // Pairs a typed constant with its byte offset as a plain number, so the expectation doesn't
  // depend on the constant's own offset.
  struct Int16At {
    Int16Field field;
    int offset;
  };
  const Int16At int16_fields[] = {
      {field::hit_points, 72},     {field::hit_points_max, 78}, {field::weapon_number, 80},
      {field::fights_left, 105},   {field::word_107, 107},      {field::defence, 117},
      {field::strength, 119},      {field::charm, 121},         {field::level, 127},
      {field::armour_number, 152}, {field::gems, 156},          {field::flag_180, 180},
      {field::word_210, 210},
  };
  PlayerRecord written{};
  uint8_t golden[kPlayerRecordSize] = {};
  for (const Int16At& f : int16_fields) {
    // A value of its own for every field, so a field moved onto another's
    // bytes, or by one byte, shows.
    set(written, f.field, int16_t(0x4000 + f.offset));
    // Low byte first. For word_210 the value is 0x40D2, so byte 210 holds 0xD2 and byte 211 holds
    // 0x40.
    golden[f.offset] = uint8_t(f.offset & 0xFF);
    golden[f.offset + 1] = uint8_t(0x40 + (f.offset >> 8));
  }
  set(written, field::gold, int32_t(0x0A0B0C0D));
  golden[109] = 0x0D, golden[110] = 0x0C, golden[111] = 0x0B, golden[112] = 0x0A;
  set(written, field::experience, int32_t(0x01020304));
  golden[158] = 0x04, golden[159] = 0x03, golden[160] = 0x02, golden[161] = 0x01;
  set(written, field::sex, uint8_t(0x5A));
  golden[162] = 0x5A;
  set(written, field::class_id, uint8_t(0x3C));
  golden[179] = 0x3C;
  // class_counter gives a reference to a single byte, so it can be assigned to. Indexes 0 to 2
  // land on bytes 214 to 216.
  class_counter(written, 0) = 0xC1;
  class_counter(written, 1) = 0xC2;
  class_counter(written, 2) = 0xC3;
  golden[214] = 0xC1, golden[215] = 0xC2, golden[216] = 0xC3;
  // Both records started as zeros, so comparing all the bytes also catches a setter that writes
  // outside its field.
  EXPECT_EQ(bytes_of(written), std::string(reinterpret_cast<const char*>(golden), sizeof golden));

  // Read back from the golden bytes, the names' length bytes and characters
  // placed by hand too.
  PlayerRecord read{};
  std::memcpy(read.bytes, golden, sizeof golden);
  // The length is a literal of its own because a hex escape takes every hex digit that follows: in
  // "\x03Bob" the B would become part of the number. The count of 4 is the length byte and three
  // characters, without the literal's closing NUL.
  std::memcpy(read.bytes + 0,
              "\x03"
              "Bob",
              4);
  std::memcpy(read.bytes + 82,
              "\x0b"
              "Short Sword",
              12);
  std::memcpy(read.bytes + 131,
              "\x04"
              "Coat",
              5);
  for (const Int16At& f : int16_fields)
    EXPECT_EQ(get(read, f.field), 0x4000 + f.offset) << f.offset;
  EXPECT_EQ(get(read, field::gold), 0x0A0B0C0D);
  EXPECT_EQ(get(read, field::experience), 0x01020304);
  EXPECT_EQ(get(read, field::sex), 0x5A);
  EXPECT_EQ(get(read, field::class_id), 0x3C);
  EXPECT_EQ(class_counter(read, 2), 0xC3);
  EXPECT_EQ(get_text(read, field::name), "Bob");
  EXPECT_EQ(get_text(read, field::weapon_name), "Short Sword");
  EXPECT_EQ(get_text(read, field::armour_name), "Coat");
  // Each name has 20 characters of room after its length byte.
  for (const TextField f : {field::name, field::weapon_name, field::armour_name})
    EXPECT_EQ(f.capacity, 20);
}

// Negative and multi-byte values show the byte order: -2 is 0xFFFE, so byte 72 gets 0xFE and byte
// 73 gets 0xFF. The patterned background gives the neighbours known values to keep.
TEST(PlayerFields, AccessorsAreLittleEndian) {
  PlayerRecord r = patterned(0);
  set(r, field::hit_points, int16_t(-2));
  set(r, field::gold, int32_t(0x01020304));
  set(r, field::class_id, uint8_t(3));
  EXPECT_EQ(r.bytes[72], 0xFE);
  EXPECT_EQ(r.bytes[73], 0xFF);
  EXPECT_EQ(r.bytes[109], 0x04);
  EXPECT_EQ(r.bytes[112], 0x01);
  EXPECT_EQ(get(r, field::hit_points), -2);
  EXPECT_EQ(get(r, field::gold), 0x01020304);
  EXPECT_EQ(get(r, field::class_id), 3);
  EXPECT_EQ(r.bytes[74], patterned(0).bytes[74]);  // the neighbours keep their bytes
  // Byte 108 is the upper half of word_107 and lies directly before gold, which starts at 109.
  EXPECT_EQ(r.bytes[108], patterned(0).bytes[108]);
  class_counter(r, 2) = 9;
  EXPECT_EQ(r.bytes[216], 9);
}

TEST(PlayerFields, TextNeverReachesPastItsField) {
  PlayerRecord r = patterned(0);
  // The length byte comes from the file and may exceed the 20 characters of room. The reader must
  // then limit it, or it would run on into the bytes behind the name.
  r.bytes[0] = 25;  // more than the field holds
  EXPECT_EQ(get_text(r, field::name).size(), 20u);
  EXPECT_EQ(get_text(r, field::name), std::string(reinterpret_cast<char*>(r.bytes + 1), 20));
  // Inside the capacity the length byte alone decides, although more characters follow it.
  r.bytes[0] = 3;
  EXPECT_EQ(get_text(r, field::name).size(), 3u);
}

TEST_F(PlayerFile, ReadsAndWritesTheRecordAtItsPlace) {
  write_file(three_records());
  PlayerRecord r{};
  ASSERT_TRUE(read_player_record(r, kPlayerFile, 2));
  // Records lie back to back with no header, so number 2 starts at 2 * 236 = 472.
  EXPECT_EQ(bytes_of(r), three_records().substr(472, 236));

  const PlayerRecord changed = patterned(9);
  ASSERT_TRUE(write_player_record(changed, kPlayerFile, 2));
  // The length is compared too: rewriting the last record must neither grow the file nor cut it.
  EXPECT_EQ(file(), three_records().substr(0, 472) + bytes_of(changed));
  ASSERT_TRUE(write_player_record(changed, kPlayerFile, 0));
  EXPECT_EQ(file(), bytes_of(changed) + three_records().substr(236, 236) + bytes_of(changed));
}

TEST_F(PlayerFile, SaveAfterLoadWritesBackEveryByte) {
  write_file(three_records());
  record_.player_index = 1;
  // Different contents beforehand prove that the load really replaces the working copy.
  player_copy = patterned(5);
  ASSERT_TRUE(load_player());
  EXPECT_EQ(bytes_of(player_copy), bytes_of(patterned(1)));
  ASSERT_TRUE(save_player());
  EXPECT_EQ(file(), three_records());

  // One field changed: only its bytes differ.
  ASSERT_TRUE(load_player());
  set(player_copy, field::strength, int16_t(1234));
  ASSERT_TRUE(save_player());
  std::string expected = three_records();
  // Record 1 starts at 236 and strength lies at 119 within it. 1234 is 0x04D2, so 0xD2 goes to
  // byte 355 and 0x04 to byte 356.
  expected[236 + 119] = char(1234 & 0xFF);
  expected[236 + 120] = char(1234 >> 8);
  EXPECT_EQ(file(), expected);
}

TEST_F(PlayerFile, WeaponNameIsStoredWithItsLengthAndATerminator) {
  write_file(three_records());
  // The table has to be built before a row is used. Row 2 is the Dagger, with a name length of 6.
  build_weapon_table();
  const GearRow& dagger = weapon_table[2];
  ASSERT_TRUE(load_player());
  // The name is stored in two steps, first its length byte and then the characters behind it,
  // because get_text goes by the length.
  player_copy.bytes[field::weapon_name.offset] = uint8_t(dagger.name_length);
  copy_cut(reinterpret_cast<char*>(player_copy.bytes + field::weapon_name.offset + 1),
           dagger.name_length, dagger.name);
  ASSERT_TRUE(save_player());

  const std::string after = file();
  const std::string before = three_records();
  EXPECT_EQ(after[82], 6);
  EXPECT_EQ(after.substr(83, 6), "Dagger");
  // The length is at 82 and the letters at 83 to 88, so the terminator falls on 89. The field's
  // remaining 13 bytes, 90 to 102, keep what the file held before.
  EXPECT_EQ(after[89], '\0');
  EXPECT_EQ(after.substr(90, 13), before.substr(90, 13));
  EXPECT_EQ(after.substr(0, 82), before.substr(0, 82));
  EXPECT_EQ(after.substr(90), before.substr(90));
  EXPECT_EQ(get_text(player_copy, field::weapon_name), "Dagger");
}

TEST_F(PlayerFile, MissingFileIsNeitherReadNorCreated) {
  player_copy = patterned(4);
  EXPECT_FALSE(load_player());
  // A failed load must leave the working copy as it was.
  EXPECT_EQ(bytes_of(player_copy), bytes_of(patterned(4)));
  EXPECT_FALSE(save_player());
  // save_player already refuses because nothing was loaded. This direct call goes past that check
  // and shows that writing doesn't create the file either.
  EXPECT_FALSE(write_player_record(player_copy, kPlayerFile, 0));
  EXPECT_FALSE(std::filesystem::exists(path()));
}

TEST_F(PlayerFile, RecordsNotWhollyInsideTheFileAreRefused) {
  struct Case {
    const char* what;
    int16_t number;
    std::size_t file_size;
  };
  // Three whole records take 708 bytes, so number 3 would start exactly at the end. In the cut
  // file of 572 bytes, record 2 starts inside, at 472, but only 100 of its 236 bytes are there.
  // 32767 is the largest int16_t and gives offset 7733012, far beyond what 16 bits can hold.
  const Case cases[] = {
      {"negative", -1, 3 * 236},        {"at the end", 3, 3 * 236},
      {"beyond the end", 100, 3 * 236}, {"last record cut short", 2, 2 * 236 + 100},
      {"large number", 32767, 3 * 236},
  };
  for (const Case& c : cases) {
    const std::string contents = three_records().substr(0, c.file_size);
    write_file(contents);
    // Known contents beforehand reveal a partial read, which would otherwise go unnoticed behind
    // the false result.
    PlayerRecord r = patterned(6);
    EXPECT_FALSE(read_player_record(r, kPlayerFile, c.number)) << c.what;
    EXPECT_EQ(bytes_of(r), bytes_of(patterned(6))) << c.what;
    EXPECT_FALSE(write_player_record(patterned(8), kPlayerFile, c.number)) << c.what;
    EXPECT_EQ(file(), contents) << c.what;
  }
}

TEST_F(PlayerFile, SaveWritesOnlyAfterAWholeLoadInTheSameCall) {
  write_file(three_records());
  player_copy = patterned(8);
  EXPECT_FALSE(save_player()) << "nothing loaded";

  ASSERT_TRUE(load_player());
  begin_host_call();  // a new host call forgets the load
  // The copy now differs from the file, so a save that wrongly went through would change the
  // contents checked at the end.
  player_copy = patterned(8);
  EXPECT_FALSE(save_player());

  ASSERT_TRUE(load_player());
  // Number 3 is past the three records. The earlier load in this same call succeeded, yet the
  // later failure cancels the right to save.
  record_.player_index = 3;  // the last load fails: no save either
  EXPECT_FALSE(load_player());
  EXPECT_FALSE(save_player());
  EXPECT_EQ(file(), three_records());
}

// Every row of both ladders as the game's items are named and valued:
// names exactly, spaces, apostrophes and case included.
TEST(GearTables, EveryRowMatchesTheGoldenLadders) {
  struct Row {
    const char* name;
    uint16_t name_length;
    uint16_t value;
  };
  // More rows than kGearRows would not compile. Fewer would leave null names at the end, which
  // fail the text comparison below.
  const Row weapons[kGearRows] = {
      {"Fists!", 6, 0},           {"Stick", 5, 5},
      {"Dagger", 6, 10},          {"Short Sword", 11, 20},
      {"Long Sword", 10, 30},     {"Huge Axe", 8, 40},
      {"Bone Cruncher", 13, 60},  {"Twin Swords", 11, 80},
      {"Power Axe", 9, 120},      {"Able's Sword", 12, 180},
      {"Wan's Weapon", 12, 250},  {"Spear of Gold", 13, 350},
      {"Crystal Shard", 13, 500}, {"Niras's Teeth", 13, 800},
      {"Blood Sword", 11, 1200},  {"Death Sword", 11, 1800},
  };
  const Row armours[kGearRows] = {
      {"Nothing!", 8, 0},
      {"Coat", 4, 1},
      {"Heavy Coat", 10, 3},
      {"Leather Vest", 12, 10},
      {"Bronze Armour", 13, 15},
      {"Iron Armour", 11, 25},
      {"Graphite Armour", 15, 35},
      {"Erdrick's Armour", 16, 50},
      {"Armour of Death", 15, 75},
      {"Able's Armour", 13, 100},
      {"Full Body Armour", 16, 150},
      {"Blood Armour", 12, 225},
      {"Magic Protection", 16, 300},
      {"Belar's Mail", 12, 400},
      {"Golden Armour", 13, 600},
      {"Armour of Lore", 14, 1000},
  };
  build_weapon_table();
  build_armour_table();
  for (int row = 0; row < kGearRows; ++row) {
    // Adds the row number to any failure message inside the loop.
    SCOPED_TRACE(row);
    EXPECT_STREQ(weapon_table[row].name, weapons[row].name);
    EXPECT_EQ(weapon_table[row].name_length, weapons[row].name_length);
    EXPECT_EQ(weapon_table[row].value, weapons[row].value);
    EXPECT_STREQ(armour_table[row].name, armours[row].name);
    EXPECT_EQ(armour_table[row].name_length, armours[row].name_length);
    EXPECT_EQ(armour_table[row].value, armours[row].value);
  }
}

TEST(GearTables, HoldTheLadders) {
  build_weapon_table();
  build_armour_table();
  EXPECT_STREQ(weapon_table[15].name, "Death Sword");
  EXPECT_EQ(weapon_table[15].name_length, 11);
  EXPECT_EQ(weapon_table[15].value, 1800);
  EXPECT_STREQ(armour_table[15].name, "Armour of Lore");
  EXPECT_EQ(armour_table[15].name_length, 14);
  EXPECT_EQ(armour_table[15].value, 1000);
  EXPECT_STREQ(weapon_table[0].name, "Fists!");
  EXPECT_STREQ(armour_table[0].name, "Nothing!");
  // Checks rules rather than fixed values: each stored length equals the real one, and values rise
  // strictly from row to row. Row 0 has no row before it to compare with.
  for (int row = 0; row < kGearRows; ++row) {
    EXPECT_EQ(weapon_table[row].name_length, std::strlen(weapon_table[row].name)) << row;
    EXPECT_EQ(armour_table[row].name_length, std::strlen(armour_table[row].name)) << row;
    if (row > 0) {
      EXPECT_GT(weapon_table[row].value, weapon_table[row - 1].value) << row;
      EXPECT_GT(armour_table[row].value, armour_table[row - 1].value) << row;
    }
  }
  // Building again changes nothing.
  GearRow weapons[kGearRows];
  // The copy is compared as raw bytes, so a change to any part of any row would show.
  std::memcpy(weapons, weapon_table, sizeof weapons);
  build_weapon_table();
  EXPECT_EQ(std::memcmp(weapons, weapon_table, sizeof weapons), 0);
}

}  // namespace
}  // namespace obrix
