// One host runtime with the Glimmerwell and a stand-in game loaded, kept for
// the whole run so that an input costs one visit, not a start-up: the
// scratch data directory, a test catalogue whose texts name their numbers
// ("<4>", "<8 %s>"), and helpers to play one visit on channel 0.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/runtime/runtime.h"

namespace obrix::fuzz {

inline constexpr int16_t kGameState = 1;   // the stand-in game: loaded first
inline constexpr int16_t kObrixState = 2;  // the Glimmerwell
inline constexpr const char* kPlayerFile = "GAME/PLAYER.DAT";
inline constexpr std::size_t kRecordSize = 236;

struct World {
  std::filesystem::path dir;
  host::Runtime* rt;
};

// The runtime, made at the first call.
World& world();

// The game's list entry, as the game writes it, and the Glimmerwell's.
std::string game_list_entry();
std::string obrix_list_entry();

// A visit by user `userid` on channel 0: the game moves the channel to the
// Glimmerwell (its hand-over file must be written already), then the keys
// come one at a time. Returns everything the channel was shown. The
// channel is hung up at the end, and the random numbers start from the same
// seed every time, so a visit is repeatable.
std::string play_visit(std::string_view userid, std::string_view keys);

}  // namespace obrix::fuzz
