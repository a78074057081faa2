// One record of the game's player file between the file and memory: through
// the host's files (each call opens and closes the file itself, so nothing
// stays open between host calls) or, for the tools, by pread.
#include "player/record_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "host/api.h"

namespace obrix {
namespace {

// The record's place in the file. The number is sign-extended before the
// multiplication; negative numbers name no record and are refused earlier.
int32_t record_offset(int16_t record_number) {
  return static_cast<int32_t>(record_number) * static_cast<int32_t>(kPlayerRecordSize);
}

// Positions file at the record and reads it into scratch; true only when
// the whole record lies inside the file.
bool read_whole(host::File file, int16_t record_number, PlayerRecord& scratch) {
  if (host::file_seek(file, record_offset(record_number)) != 0) return false;
  return host::file_read(scratch.bytes, kPlayerRecordSize, 1, file) == 1;
}

}  // namespace

// A file that is missing, or that cannot be opened, fails the one open:
// there is no separate existence test, and nothing is created.
bool read_player_record(PlayerRecord& buffer, const char* path, int16_t record_number) {
  if (record_number < 0) return false;
  host::File file = host::file_open(path, "rb");
  if (file == nullptr) return false;
  PlayerRecord scratch;
  const bool whole = read_whole(file, record_number, scratch);
  host::file_close(file);
  if (whole) buffer = scratch;
  return whole;
}

bool write_player_record(const PlayerRecord& buffer, const char* path, int16_t record_number) {
  if (record_number < 0) return false;
  host::File file = host::file_open(path, "r+b");  // never creates the file
  if (file == nullptr) return false;
  // Only a record that is already there is overwritten: the file never
  // grows, and a short last record is left as it is.
  PlayerRecord existing;
  bool written = read_whole(file, record_number, existing);
  if (written) {
    written = host::file_seek(file, record_offset(record_number)) == 0 &&
              host::file_write(buffer.bytes, kPlayerRecordSize, 1, file) == 1;
  }
  host::file_close(file);
  return written;
}

RecordFileReader::RecordFileReader(const std::filesystem::path& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}

RecordFileReader::~RecordFileReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool RecordFileReader::read(long long number, PlayerRecord& out) const {
  if (fd_ < 0 || number < 0) return false;
  PlayerRecord scratch;
  std::size_t got = 0;
  const auto start = static_cast<off_t>(number * static_cast<long long>(kPlayerRecordSize));
  while (got < kPlayerRecordSize) {
    const ssize_t n =
        ::pread(fd_, scratch.bytes + got, kPlayerRecordSize - got, start + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  out = scratch;
  return true;
}

}  // namespace obrix
