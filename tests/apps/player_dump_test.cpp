// `obrix-player dump`, run as the real program beside this test: the named
// fields of the records, the record count, JSON for scripts, and errors.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "player/record.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace field = obrix::field;
using obrix::PlayerRecord;

// Runs the real obrix-player program through the shell on player files built byte by byte, and
// checks its exit code, standard output and standard error. A test writes its records with
// write_file, passes the path and options to dump, and reads the captured streams from the
// Outcome. The expected text is tied to the values set in players(), so a change there must be
// carried into the expected tables and JSON.
struct Outcome {
  int exit_code;
  std::string out;
  std::string err;
};

// Googletest builds a new fixture for each test, so the data file and captured output of one test
// are not seen by another.
class PlayerDumpTest : public ::testing::Test {
 protected:
  // Returns after the program has ended, since std::system waits for it. The two output files are
  // overwritten by each run, so their contents are read into the Outcome before returning.
  Outcome dump(const std::string& args) {
    // The link leads to the running test binary, so the program is found beside it whatever the
    // working directory is.
    const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "obrix-player";
    const fs::path out = dir_.path() / "out", err = dir_.path() / "err";
    // The shell splits args at spaces, which is how one string can carry a path and several
    // options.
    const std::string command =
        program.string() + " dump " + args + " >" + out.string() + " 2>" + err.string();
    const int status = std::system(command.c_str());
    // An exit status exists only after a normal exit; otherwise -1 is reported, which no expected
    // code equals.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(out), read(err)};
  }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The field is one length byte followed by the characters. Nothing is cut or padded here, so the
  // text must fit its field, and the bytes after it stay zero because the records start out
  // zeroed.
  static void set_text(PlayerRecord& r, obrix::TextField f, std::string_view text) {
    r.bytes[f.offset] = static_cast<uint8_t>(text.size());
    std::memcpy(r.bytes + f.offset + 1, text.data(), text.size());
  }

  // Two records with values of every kind, the edges of their widths among them.
  static std::vector<PlayerRecord> players() {
    PlayerRecord a{};
    set_text(a, field::name, "`2Bob");
    set_text(a, field::weapon_name, "Short Sword");
    obrix::set(a, field::hit_points, -1);
    obrix::set(a, field::gold, 2147483647);
    obrix::set(a, field::word_107, -1);  // an unsigned word: 65535
    obrix::set(a, field::sex, 1);
    obrix::set(a, field::flag_180, 1);
    obrix::set(a, field::word_210, 7);
    obrix::set_owner(a, "Bob the Builder of Haldrim Gate");  // 31: the field keeps 30
    // Three single bytes, listed by the dump as class_counters. The 255 shows that they are read
    // as unsigned, or it would come out as -1.
    a.bytes[214] = 1;
    a.bytes[215] = 2;
    a.bytes[216] = 255;
    PlayerRecord b{};
    set_text(b, field::name, "Ann\x1b[2J");  // shown escaped, never sent raw
    obrix::set_owner(b, "ann\\x");
    obrix::set(b, field::level, 12);
    return {a, b};
  }

  // Records are written back to back with no header, so record n starts at n times 236. The tail
  // adds stray bytes after the last whole record. A second call in the same test replaces the
  // file.
  fs::path write_file(const std::vector<PlayerRecord>& records, std::string_view tail = {}) {
    const fs::path path = dir_.path() / "PLAYER.DAT";
    std::ofstream f(path, std::ios::binary);
    for (const PlayerRecord& r : records) f.write(reinterpret_cast<const char*>(r.bytes), sizeof r.bytes);
    f << tail;
    return path;
  }

  obrix::test::TempDir dir_;
};

TEST_F(PlayerDumpTest, ShowsEveryRecordsFieldsByName) {
  const fs::path file = write_file(players());
  const Outcome run = dump(file.string());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string& out = run.out;
  // rfind with position 0 matches only at the very start, so nothing may come before the heading.
  EXPECT_EQ(out.rfind(file.string() + ": 2 records of 236 bytes\n", 0), 0u) << out;

  // Cut from one heading to the next, so the comparison covers the whole block, including the
  // blank line that ends it.
  const std::string first = out.substr(out.find("record 0\n"), out.find("record 1\n") - out.find("record 0\n"));
  // Every field of the layout, one a line in offset order, the owner's
  // user-id among them, and the fields the layout knows by offset under
  // what the game calls them.
  EXPECT_EQ(first,
            "record 0\n"
            "  name            `2Bob\n"
            "  owner           Bob the Builder of Haldrim Gat\n"
            "  hit_points      -1\n"
            "  hit_points_max  0\n"
            "  weapon_number   0\n"
            "  weapon_name     Short Sword\n"
            "  fights_left     0\n"
            "  grudges         65535\n"
            "  gold            2147483647\n"
            "  defence         0\n"
            "  strength        0\n"
            "  charm           0\n"
            "  level           0\n"
            "  armour_name     \n"
            "  armour_number   0\n"
            "  gems            0\n"
            "  experience      0\n"
            "  sex             1\n"
            "  class_id        0\n"
            "  sprite_mark     1\n"
            "  keepsakes       7\n"
            "  class_counters  1 2 255\n"
            "\n");
  const std::string second = out.substr(out.find("record 1\n"));
  EXPECT_NE(second.find("  name            Ann\\x1b[2J\n"), std::string::npos) << second;
  // A backslash in the data is itself escaped, as \x5c, so that it cannot be mistaken for the
  // start of an escape such as \x1b.
  EXPECT_NE(second.find("  owner           ann\\x5cx\n"), std::string::npos) << second;
  EXPECT_NE(second.find("  level           12\n"), std::string::npos) << second;
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
}

TEST_F(PlayerDumpTest, OneRecordAsJson) {
  const fs::path file = write_file(players());
  // Selecting one record narrows the list but not record_count, which still tells how many the
  // file holds. The JSON keys keep the layout's own names, such as word_107, where the table
  // prints grudges.
  const Outcome run = dump(file.string() + " --record 1 --json");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out,
            "{\"file\":\"" + file.string() +
                "\",\"record_size\":236,\"record_count\":2,\"cut_short_bytes\":0,\"records\":["
                "{\"record\":1,\"name\":\"Ann\\u001b[2J\",\"owner\":\"ann\\\\x\",\"hit_points\":0,"
                "\"hit_points_max\":0,"
                "\"weapon_number\":0,\"weapon_name\":\"\",\"fights_left\":0,\"word_107\":0,"
                "\"gold\":0,\"defence\":0,\"strength\":0,\"charm\":0,\"level\":12,"
                "\"armour_name\":\"\",\"armour_number\":0,\"gems\":0,\"experience\":0,\"sex\":0,"
                "\"class_id\":0,\"flag_180\":0,\"word_210\":0,\"class_counters\":[0,0,0]}]}\n");
}

TEST_F(PlayerDumpTest, ACutShortFileShowsItsWholeRecordsAndReportsTheTail) {
  const fs::path file = write_file(players(), "abc");
  const Outcome table = dump(file.string());
  // The whole records are still printed, yet the exit code is 1 so that a script notices the
  // damage. The tail begins at 2 * 236 = 472.
  EXPECT_EQ(table.exit_code, 1);
  EXPECT_NE(table.out.find("2 records of 236 bytes"), std::string::npos);
  EXPECT_NE(table.out.find("record 1\n"), std::string::npos);
  EXPECT_NE(table.err.find("the last 3 bytes (from offset 472) are a cut-short record"), std::string::npos)
      << table.err;

  const Outcome json = dump(file.string() + " --json");
  EXPECT_EQ(json.exit_code, 1);
  EXPECT_NE(json.out.find("\"record_count\":2,\"cut_short_bytes\":3,"), std::string::npos) << json.out;
}

TEST_F(PlayerDumpTest, ErrorsAreClear) {
  const fs::path file = write_file(players());
  struct Case {
    std::string args;
    const char* says;
  } cases[] = {
      {(dir_.path() / "missing.dat").string(), "missing.dat: no such file"},
      {dir_.path().string(), "not a regular file"},
      {file.string() + " --record 2", "no record 2: the file holds 2 records, numbered 0 to 1"},
      {file.string() + " --record -1", "no record -1"},
  };
  for (const Case& c : cases) {
    // An error leaves standard output empty, so a script reading it never takes a message for
    // data.
    const Outcome run = dump(c.args);
    EXPECT_EQ(run.exit_code, 1) << c.args;
    EXPECT_EQ(run.out, "") << c.args;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.args << ": " << run.err;
  }
  // This replaces the two-record file at the same path, so it has to come after the loop that
  // still reads it. With no records there is no range to name, and the message ends after the
  // count.
  const Outcome empty = dump(write_file({}).string() + " --record 0");
  EXPECT_NE(empty.err.find("no record 0: the file holds 0 records\n"), std::string::npos) << empty.err;
}

}  // namespace
