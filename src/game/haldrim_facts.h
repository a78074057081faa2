// HALDRIM as the data directory's check knows it: the game itself, with
// its own messages and no options.
#pragma once

#include "game/haldrim.h"
#include "game/haldrim_messages.h"
#include "host/module_facts.h"

namespace haldrim {

inline constexpr host::ModuleFacts kModuleFacts = {
    .init = "_INIT__HALDRIM",
    .shown_as = "HALDRIM",
    .catalogue = kCatalogueFile,
    .messages = kMessageEntries,
    .options = {},
    .is_game = true,
    .list_name = kGameName,
};

}  // namespace haldrim
