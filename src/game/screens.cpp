/*
 * Turns a player record into text for the host's output buffer. Showing the module list also fills
 * the current channel's destination table, and the prompt takes its count from there, so the list
 * must be shown before the prompt is repeated alone.
 */
#include "game/screens.h"

#include <string>

#include "game/channels.h"
#include "game/haldrim.h"
#include "game/haldrim_messages.h"
#include "game/igm_list.h"
#include "host/api.h"
#include "text/colour.h"

namespace haldrim {
namespace {

namespace field = obrix::field;

std::string text_of(const obrix::PlayerRecord& r, obrix::TextField f) {
  return std::string(obrix::get_text(r, f));
}

}  // namespace

std::string shown_name(const obrix::PlayerRecord& record) {
  return obrix::colour_translate(obrix::get_text(record, field::name));
}

void show_figures(const obrix::PlayerRecord& r) {
  const std::string name = shown_name(r);
  const std::string weapon = text_of(r, field::weapon_name);
  const std::string armour = text_of(r, field::armour_name);
  host::print_message(kMsgFigures, name.c_str(), obrix::get(r, field::level),
                      obrix::get(r, field::hit_points), obrix::get(r, field::hit_points_max),
                      obrix::get(r, field::strength), obrix::get(r, field::defence),
                      obrix::get(r, field::charm), obrix::get(r, field::gold),
                      obrix::get(r, field::gems), obrix::get(r, field::experience),
                      obrix::get(r, field::fights_left), weapon.c_str(), armour.c_str());
}

// Entry numbers are one ahead of their slots: the first entry's state goes into slot 0 and is
// printed as 1. The loop checks no bound itself, so read_module_list must return at most
// kMaxDestinations entries.
void show_module_list(const obrix::PlayerRecord& record) {
  ChannelState& s = here();
  const std::vector<ListEntry> entries = read_module_list(state_number, kMaxDestinations);
  host::print_message(kMsgListHeader);
  s.destinations = 0;
  for (const ListEntry& e : entries) {
    const std::string line = obrix::colour_translate(e.menu_line);
    s.destination_states[s.destinations++] = e.state;
    host::print_message(kMsgListEntry, static_cast<int>(s.destinations), line.c_str());
  }
  if (entries.empty()) host::print_message(kMsgListEmpty);
  // Must follow the loop, which sets the count the prompt reads.
  show_list_prompt(record);
}

void show_list_prompt(const obrix::PlayerRecord& record) {
  const std::string name = shown_name(record);
  const int count = here().destinations;
  if (count > 0) {
    // way_back may swap in the door wording, so both messages must accept the same name and count.
    host::print_message(way_back(kMsgListPrompt), name.c_str(), count);
  } else {
    host::print_message(way_back(kMsgListPromptEmpty), name.c_str());
  }
}

}  // namespace haldrim
