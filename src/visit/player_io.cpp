// The visit's load and save of its player's record, on player/record_file.
#include "visit/player_io.h"

#include "player/record.h"
#include "player/record_file.h"
#include "visit/records.h"

namespace obrix {
namespace {

// True when the last load_player of the current host call read its record
// whole: only then may save_player write player_copy back, so a failed
// load never puts another player's values into this player's record.
bool loaded_whole = false;

}  // namespace

bool load_player() {
  const VisitRecord& v = visit();
  loaded_whole = read_player_record(player_copy, v.player_file, v.player_index);
  return loaded_whole;
}

bool save_player() {
  if (!loaded_whole) return false;
  const VisitRecord& v = visit();
  return write_player_record(player_copy, v.player_file, v.player_index);
}

void begin_host_call() {
  loaded_whole = false;
}

}  // namespace obrix
