// The Glimmerwell as the data directory's check knows it: its own
// messages, option and IGMLIST.DAT entry name.
#pragma once

#include <string_view>

#include "host/module_facts.h"
#include "module/frame.h"
#include "visit/messages.h"

namespace obrix {

inline constexpr host::OptionEntry kOptionEntries[] = {
    {kOptVisitsAllowed, "visits allowed: without it every visitor is turned away"},
};

inline constexpr host::ModuleFacts kModuleFacts = {
    .init = "_INIT__QELTA",
    .shown_as = "the Glimmerwell",
    .catalogue = kCatalogueFile,
    .messages = kMessageEntries,
    .options = kOptionEntries,
    .is_game = false,
    // The entry's name line without its line feed.
    .list_name = std::string_view(kListName).substr(0, std::string_view(kListName).size() - 1),
};

}  // namespace obrix
