// The hand-over file TEMP<channel>.TMP that the game writes before it passes
// a player: line 1 the game's name (its IGMLIST.DAT name line), line 2 the
// player's record number in the game's player file.
#pragma once

#include <cstdint>
#include <optional>

namespace obrix {

struct HandOver {
  char game_name[10];  // the name line with its line feed: at most 8 characters before it
  int16_t player_index;
};

// Reads the hand-over file `name` and deletes it once it could be opened,
// whatever it holds. std::nullopt when it cannot be opened or is unusable:
// a first line of more than 8 characters before its line feed, or a second
// line that names no record number from 0 to 32767 (see record_number).
// When the file opened but is unusable, *unusable (if given) is set to what
// is wrong with it; otherwise to nullptr.
std::optional<HandOver> take_hand_over(const char* name, const char** unusable = nullptr);

// The record number a hand-over file's second line gives (the line as read,
// with its line feed), or std::nullopt when the line names no player.
std::optional<int16_t> record_number(const char* line);

}  // namespace obrix
