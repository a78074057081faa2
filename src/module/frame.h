// The module's frame: registration, start-up, daily cleanup and shutdown.
#pragma once

#include "visit/shared.h"

extern "C" void _INIT__QELTA();  // NOLINT(bugprone-reserved-identifier): the host looks it up by name

namespace obrix {

// The first line of the module's entry in the game's list of in-game
// modules, IGMLIST.DAT.
inline constexpr const char* kListName = "OBRIX\n";

void midnight_cleanup();  // slot 6: deletes the visit log
void module_shutdown();   // slot 8: closes the message file

}  // namespace obrix
