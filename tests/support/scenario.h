// The scenario fixture: the real host runtime on a fresh data directory, a
// small stand-in for the game that hands players over, and the Glimmerwell,
// either linked into the test or loaded from OBRIX.so through host.toml.
//
// The test catalogue's texts name their number and values, so a test reads
// which messages were shown: message 8 with "Bob" shows as "<8:Bob>", 49 as
// "<49:new|old>", 4 as "<4>"; shown() returns them as "8:Bob", "49:new|old",
// "4". Link a test that uses it with the obrix_scenario library.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/runtime/runtime.h"
#include "host/util/console.h"
#include "player/record.h"
#include "support/temp_dir.h"
#include "support/write_watch.h"

namespace obrix::test {

// The stand-in game's name line, display name and player file.
inline constexpr const char* kGameName = "GAME";
inline constexpr const char* kPlayerFile = "GAME\\PLAYER.DAT";

// One call of the stand-in game's input routine: the channel, the user
// state it found and the input line it carried.
struct GameCall {
  int channel;
  int16_t state;
  int16_t substate;
  std::string line;
};

class Scenario : public ::testing::Test {
 protected:
  // Settings a derived fixture may change in its constructor.
  bool visits_allowed = true;        // option 2 of the test catalogue
  bool load_from_host_toml = false;  // the Glimmerwell from OBRIX.so, not linked
  std::vector<int> left_out;         // messages the test catalogue lacks
  int channels = 4;

  void SetUp() override;
  void TearDown() override;

  host::Runtime& rt() { return *rt_; }
  const std::filesystem::path& data_dir() const { return dir_.path(); }
  int16_t obrix_state() const { return obrix_state_; }
  int16_t game_state() const;
  // Every call the stand-in game got since SetUp.
  const std::vector<GameCall>& game_calls() const;

  // A channel logged on as userid, its greeting taken.
  int open(std::string_view userid = "Ann");

  // Players: a record with this name, level 1, 10 fights, a Stick (row 1)
  // and a Coat (row 1), strength and defence 10; every byte the module
  // does not name holds a fixed pattern.
  static PlayerRecord player(std::string_view name = "Bob");
  static void set_text(PlayerRecord& r, TextField f, std::string_view text);
  void write_players(const std::vector<PlayerRecord>& records);
  PlayerRecord read_player(int index = 0) const;

  // What the game does to pass a player: the hand-over file TEMP<ch>.TMP
  // naming the game and the record, then the move into the module's state
  // with sub-state 0. write_hand_over writes the file's bytes as given.
  void hand_over(int channel, int record = 0);
  void write_hand_over(int channel, std::string_view bytes);
  void move_to_obrix(int channel);

  // The whole arrival of a player: the player file holding just this
  // record, a channel for userid, the hand-over, and the greeting taken
  // (messages 7 and 8 expected). Returns the channel.
  int admit(const PlayerRecord& record, std::string_view userid = "Ann");

  // Keys as the front end receives them; each one is one input.
  void press(int channel, std::string_view keys) { rt_->receive(channel, keys); }
  // The messages in the channel's output since the last call, in order.
  std::vector<std::string> shown(int channel);
  // The whole output that the last shown() took, literal texts included.
  const std::string& last_output() const { return last_output_; }

  // The random_word value that makes roll(n) give result; queue_roll queues it.
  static int16_t word_for_roll(int n, int result);
  void queue_roll(int n, int result);
  // The largest random_word value that makes roll(n) give result (0 <=
  // result <= n): with word_for_roll(n, result + 1) it stands on the two
  // sides of a boundary that moves whenever n does.
  static int16_t last_word_for_roll(int n, int result);
  void queue_word(int16_t word) { rt_->random().queue_value(word); }
  std::size_t random_left() { return rt_->random().queued(); }

  // Files of the data directory, by their path under it.
  bool exists(const std::string& name) const;
  std::string read_file(const std::string& name) const;
  void write_file(const std::string& name, std::string_view bytes) const;

  int16_t& state_of(int channel) { return rt_->user(channel).state; }
  int16_t& substate_of(int channel) { return rt_->user(channel).substate; }

  // Tells whether anything writes the player file from now on.
  WriteWatch watch() const { return WriteWatch(data_dir() / "GAME" / "PLAYER.DAT"); }
  // The activity that `key` enters from the main menu is closed for the
  // visit: the menu answers it with message 19 and its prompt.
  void expect_closed(int channel, std::string_view key) {
    press(channel, key);
    EXPECT_EQ(shown(channel), (std::vector<std::string>{"19", "8:Bob"}));
  }
  // Ends the visit, and the day, so that the next visit can start.
  void end_visit(int channel) {
    rt_->hang_up(channel);
    rt_->run_midnight();
  }

 private:
  void write_config() const;

  TempDir dir_;
  host::Console console_{false};
  std::unique_ptr<host::Runtime> rt_;
  int16_t obrix_state_ = 0;
  std::string last_output_;
};

// A record's 236 bytes, for comparing whole records.
inline std::string bytes_of(const PlayerRecord& r) {
  return std::string(reinterpret_cast<const char*>(r.bytes), kPlayerRecordSize);
}

// Parses the message tokens out of output text: "<8:Bob>" gives "8:Bob".
std::vector<std::string> message_tokens(std::string_view output);

}  // namespace obrix::test
