// The game's screens, printed into the host's output buffer.
#pragma once

#include "player/record.h"

namespace haldrim {

// The character's figures: name (translated), level, hit points and their
// maximum, strength, defence, charm, gold, gems, experience, fights left,
// weapon and armour.
void show_figures(const obrix::PlayerRecord& record);

// The in-game modules of IGMLIST.DAT, numbered from 1, and the prompt.
// Remembers on the current channel which state each key leads to.
void show_module_list(const obrix::PlayerRecord& record);

// The list's prompt alone, for the entries last shown.
void show_list_prompt(const obrix::PlayerRecord& record);

// The character's name, colour-translated.
std::string shown_name(const obrix::PlayerRecord& record);

}  // namespace haldrim
