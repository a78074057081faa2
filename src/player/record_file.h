// One record of the game's player file (PLAYER.DAT): record n at byte
// n * kPlayerRecordSize, read and written whole: through the host's files
// for the module and the game, through plain POSIX calls for the tools
// that run without a host.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>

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

// The whole records of a file of `file_size` bytes, and the bytes after
// them (a cut-short last record).
struct RecordCount {
  long long records = 0;
  long long tail_bytes = 0;
};
constexpr RecordCount count_records(std::uintmax_t file_size) {
  return {static_cast<long long>(file_size / kPlayerRecordSize),
          static_cast<long long>(file_size % kPlayerRecordSize)};
}

// The tools' reader: the file opened read-only, each record read whole at
// its place (pread), so no read depends on where the last one ended.
class RecordFileReader {
 public:
  explicit RecordFileReader(const std::filesystem::path& path);
  ~RecordFileReader();
  RecordFileReader(const RecordFileReader&) = delete;
  RecordFileReader& operator=(const RecordFileReader&) = delete;

  bool is_open() const { return fd_ >= 0; }
  // Record `number` into out; false, with out untouched, unless the whole
  // record was read.
  bool read(long long number, PlayerRecord& out) const;

 private:
  int fd_ = -1;
};

}  // namespace obrix
