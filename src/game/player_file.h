// HALDRIM\PLAYER.DAT: the game's players, 236-byte records in creation
// order, record n at byte n * 236. The game only appends new records and
// reads them; the in-game modules rewrite records in place.
//
// The owner's user-id, by which the game finds a user's character, is the
// layout's owner field (player/record.h); its reader and writer are the
// module's own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "player/record.h"

namespace haldrim {

// Record numbers are 16-bit signed: 0..32767.
inline constexpr int32_t kMaxRecords = 32768;

using obrix::owner_of;
using obrix::set_owner;

enum class FileStatus {
  kOk,        // only whole records
  kMissing,   // the file cannot be opened for reading
  kCutShort,  // bytes after the last whole record: the file is damaged
};

struct PlayerFileScan {
  FileStatus status = FileStatus::kOk;
  int32_t records = 0;        // whole records
  int32_t tail_bytes = 0;     // bytes after them (kCutShort)
  int32_t owner_record = -1;  // the first record owned by the user asked for, -1 none
};

// Reads the whole file once: counts its records, checks that nothing is
// cut short and finds the first record whose owner is `userid` (compared
// without regard to case; an empty userid finds nothing).
PlayerFileScan scan_players(std::string_view userid);

// Reads record `number` into out. False, with out untouched, unless a
// whole record of that number is in the file.
bool read_player(int32_t number, obrix::PlayerRecord& out);

enum class AppendStatus { kAppended, kMissing, kCutShort, kFull, kWriteFailed };
struct AppendResult {
  AppendStatus status;
  int16_t number;  // the new record's number when appended
};

// Adds a record at the end of the file (created when missing), as one
// block. Refuses a damaged file (bytes after its last whole record) and a
// file that already holds kMaxRecords records.
AppendResult append_player(const obrix::PlayerRecord& record);

}  // namespace haldrim
