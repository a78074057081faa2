// One record of the game's player file (PLAYER.DAT): record n at byte
// n * kPlayerRecordSize, read and written whole through the host's files.
#pragma once

#include <cstdint>

#include "player/record.h"

namespace obrix {

// Reads record `record_number` of the file at path into buffer. Returns true
// only when a whole record inside the file was read; otherwise (missing
// file, negative number, at or beyond the end, a last record cut short)
// leaves buffer untouched and returns false.
bool read_player_record(PlayerRecord& buffer, const char* path, int16_t record_number);
// Writes buffer over record `record_number` in place. Writes only a record
// that lies wholly inside the existing file; never creates, truncates or
// extends it. Returns true when the record was written.
bool write_player_record(const PlayerRecord& buffer, const char* path, int16_t record_number);

}  // namespace obrix
