/*
 * Treats the player file as a run of fixed-size records numbered by position. Appending scans the
 * whole file first, because the count found there decides whether another record fits and becomes
 * the new record's number. No count is kept between calls.
 */
#include "game/player_file.h"

#include "game/haldrim.h"
#include "host/api.h"
#include "player/record_file.h"
#include "text/ascii.h"

namespace haldrim {
namespace {

using obrix::kPlayerRecordSize;
using obrix::PlayerRecord;

}  // namespace

PlayerFileScan scan_players(std::string_view userid) {
  PlayerFileScan scan;
  host::File file = host::file_open(kPlayerFile, "rb");
  if (file == nullptr) {
    scan.status = FileStatus::kMissing;
    return scan;
  }
  PlayerRecord record;
  for (;;) {
    const std::size_t got = host::file_read(record.bytes, 1, kPlayerRecordSize, file);
    if (got == kPlayerRecordSize) {
      if (scan.owner_record < 0 && !userid.empty() && obrix::same_folded(owner_of(record), userid)) {
        // The count is raised only after this, so it is still this record's zero-based number. The
        // loop runs on after a match to finish the count and reach the tail.
        scan.owner_record = scan.records;
      }
      ++scan.records;
      continue;
    }
    // A file of 500 bytes gives two records and a tail of 28.
    if (got != 0) {
      scan.status = FileStatus::kCutShort;
      scan.tail_bytes = static_cast<int32_t>(got);
    }
    break;
  }
  host::file_close(file);
  return scan;
}

bool read_player(int32_t number, PlayerRecord& out) {
  // Checked before the cast, which would turn 32768 into -32768.
  if (number < 0 || number >= kMaxRecords) return false;
  return obrix::read_player_record(out, kPlayerFile, static_cast<int16_t>(number));
}

AppendResult append_player(const PlayerRecord& record) {
  const PlayerFileScan scan = scan_players("");
  // A missing file passes with a count of 0, so its first record becomes number 0.
  if (scan.status == FileStatus::kCutShort) return {AppendStatus::kCutShort, -1};
  if (scan.records >= kMaxRecords) return {AppendStatus::kFull, -1};
  // "ab" creates a missing file; the record goes out as one block so that
  // a reader never sees part of it.
  host::File file = host::file_open(kPlayerFile, "ab");
  if (file == nullptr) return {AppendStatus::kMissing, -1};
  const bool written = host::file_write(record.bytes, kPlayerRecordSize, 1, file) == 1;
  const bool closed = host::file_close(file) == 0;
  if (!written || !closed) return {AppendStatus::kWriteFailed, -1};
  return {AppendStatus::kAppended, static_cast<int16_t>(scan.records)};
}

}  // namespace haldrim
