// HALDRIM, the companion game: a module of the host like any other. It keeps
// its players in HALDRIM\PLAYER.DAT, creates a character on a user's first
// entry, shows the character's figures, lists the in-game modules of
// IGMLIST.DAT and hands players over to them, and takes them back.
#pragma once

#include <cstdint>

#include "host/api.h"
#include "host/hand_over.h"

// The init routine the host looks up by name (HALDRIM.MDF names it).
extern "C" __attribute__((visibility("default"))) void _INIT__HALDRIM();  // NOLINT(bugprone-reserved-identifier)

namespace haldrim {

// The game's name line in IGMLIST.DAT and in hand-over files, and the name
// of its directory under the data directory.
inline constexpr const char* kGameName = "HALDRIM";
inline constexpr const char* kPlayerFile = "HALDRIM\\PLAYER.DAT";
inline constexpr const char* kCatalogueFile = "haldrim.mcv";
inline constexpr const char* kDescriptionFile = "HALDRIM.MDF";
// HALDRIM's own menu line in IGMLIST.DAT; no in-game module reads it.
inline constexpr const char* kOwnMenuLine = "`%Back to `$HALDRIM`%";

// Where a channel is in the game, kept in its user state's substate word.
inline constexpr int16_t kSubEnter = 0;      // just came from the host's menu
inline constexpr int16_t kSubAskName = 1;    // new character: the name line
inline constexpr int16_t kSubAskSex = 2;     // new character: one key
inline constexpr int16_t kSubAskClass = 3;   // new character: one key
inline constexpr int16_t kSubList = 4;       // the figures and the module list
inline constexpr int16_t kSubReturn = host::kGameReturnSubstate;  // an in-game module handed back

// Set up by the init routine.
extern host::ModuleDescriptor descriptor;
extern host::MessageFile message_file;
extern int16_t state_number;

// The descriptor's input routine (slot 1).
int16_t game_input();

}  // namespace haldrim
