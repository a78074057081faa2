/*
 * Checks a player file's records for out-of-range values and cuts an incomplete last record off
 * the file. Both entry points begin sizing with size_of, which splits the file's length into whole
 * records and leftover bytes; the check then reads the whole records one by one, while the repair
 * works from the sizes alone. The repair depends on its order: take the data directory's lock if
 * there is one, measure, copy, and only then cut. Findings and results go to out, errors and the
 * check's closing summary to err.
 */
#include "mend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "host/config/data_lock.h"
#include "host/files/data_files.h"
#include "host/util/regular_file.h"
#include "host/util/replace_file.h"
#include "host/util/status.h"
#include "player/gear.h"
#include "player/record.h"
#include "player/record_file.h"

namespace player_tool {
namespace {

namespace fs = std::filesystem;
using obrix::kPlayerRecordSize;
using obrix::PlayerRecord;

// A file's length split up: `records` whole records from offset 0, then `tail` bytes that do not
// fill another one. A tail of 0 means the file ends on a record boundary.
struct Sized {
  std::uintmax_t size = 0;
  long long records = 0;
  long long tail = 0;  // bytes after the last whole record
};

// An empty result means the message has already gone to err, so callers just return 1. The
// error_code overloads keep a file system failure from being thrown past them.
std::optional<Sized> size_of(const fs::path& file, std::ostream& err) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) {
    err << fmt::format("obrix-player: {}: {}\n", file.string(),
                       fs::exists(file, ec) ? "not a regular file" : "no such file");
    return std::nullopt;
  }
  Sized s;
  s.size = fs::file_size(file, ec);
  // Has to come before the count: on failure file_size returns the largest uintmax_t, which would
  // pass for an enormous file.
  if (ec) {
    err << fmt::format("obrix-player: {}: cannot be read: {}\n", file.string(), ec.message());
    return std::nullopt;
  }
  const obrix::RecordCount count = obrix::count_records(s.size);
  s.records = count.records;
  s.tail = count.tail_bytes;
  return s;
}

// The offset named here is the same product the repair cuts the file to, so the check's report and
// the repair's result agree.
std::string cut_record(const fs::path& file, const Sized& s) {
  return fmt::format("{}: the last {} byte{} (from offset {}) are a cut-short record: a record is {} bytes",
                     file.string(), s.tail, s.tail == 1 ? "" : "s",
                     s.records * static_cast<long long>(kPlayerRecordSize), kPlayerRecordSize);
}

// Appends to `problems` and never stops at the first fault, so one record can add up to five
// lines: two gear rows and three texts.
void check_record(const fs::path& file, long long number, const PlayerRecord& r,
                  std::vector<std::string>& problems) {
  const struct {
    const char* name;
    obrix::Int16Field field;
  } rows[] = {{"weapon_number", obrix::field::weapon_number}, {"armour_number", obrix::field::armour_number}};
  for (const auto& row : rows) {
    const int value = obrix::get(r, row.field);
    // The field can hold a negative number, so both ends are tested. With 16 rows, 15 passes while
    // 16 and -1 are reported.
    if (value < 0 || value >= obrix::kGearRows) {
      problems.push_back(fmt::format("{}: record {}: {} is {}, outside the rows 0 to {}", file.string(), number,
                                     row.name, value, obrix::kGearRows - 1));
    }
  }
  const struct {
    const char* name;
    obrix::TextField field;
  } texts[] = {{"name", obrix::field::name},
               {"weapon_name", obrix::field::weapon_name},
               {"armour_name", obrix::field::armour_name}};
  for (const auto& text : texts) {
    // The byte at a text field's offset is its stated length. With a capacity of 20, a length of
    // 20 passes and 21 is reported.
    const int length = r.bytes[text.field.offset];
    if (length > text.field.capacity) {
      problems.push_back(fmt::format("{}: record {}: {} says it is {} characters long, more than {}",
                                     file.string(), number, text.name, length, text.field.capacity));
    }
  }
}

std::string reason(int error) { return std::generic_category().message(error); }

// A data directory that holds the file: its own directory or the one above
// (HALDRIM/PLAYER.DAT), whichever has a host's lock file.
std::optional<fs::path> data_dir_of(const fs::path& file) {
  std::error_code ec;
  // Made absolute first, since a bare PLAYER.DAT has an empty parent path. For
  // /data/HALDRIM/PLAYER.DAT the candidates are /data/HALDRIM, then /data, and the nearer one
  // wins.
  const fs::path dir = fs::absolute(file, ec).parent_path();
  for (const fs::path& candidate : {dir, dir.parent_path()}) {
    if (fs::exists(host::data_path(candidate, host::kLockFile), ec)) return candidate;
  }
  return std::nullopt;
}

std::string already_there(const fs::path& backup) {
  return fmt::format("{} already exists; move it away first, so no earlier copy is lost",
                     backup.string());
}

// Copies the file's bytes to backup, which must not exist yet, by the one
// atomic write: a copy under that name is always whole (a repair stopped
// part way leaves at most a temporary beside it), and one that appears
// meanwhile is never written over.
host::Status write_backup(const fs::path& file, const fs::path& backup) {
  std::string bytes;
  if (const host::RegularFileRead read = host::read_regular_file(file, bytes); !read.ok)
    return host::Status::error(fmt::format("{}: cannot be read: {}", file.string(), read.reason));
  std::error_code ec;
  // symlink_status does not follow links, so even a dangling link under the backup's name counts
  // as taken.
  if (fs::exists(fs::symlink_status(backup, ec))) return host::Status::error(already_there(backup));
  // kRefuse covers a file that appears after the test above; its EEXIST gives the same message.
  if (const int error = host::replace_file(backup, bytes, 0644, host::Existing::kRefuse); error != 0) {
    return host::Status::error(error == EEXIST ? already_there(backup)
                                               : fmt::format("{}: cannot be written: {}",
                                                             backup.string(), reason(error)));
  }
  return host::Status::success();
}

}  // namespace

int check_players(const fs::path& file, std::ostream& out, std::ostream& err) {
  const auto sized = size_of(file, err);
  if (!sized) return 1;
  const obrix::RecordFileReader in(file);
  if (!in.is_open()) {
    err << fmt::format("obrix-player: {}: cannot be read\n", file.string());
    return 1;
  }
  // Held back until every record is read: if a read fails part way, only that error is written and
  // no partial list.
  std::vector<std::string> problems;
  PlayerRecord record;
  for (long long n = 0; n < sized->records; ++n) {
    if (!in.read(n, record)) {
      err << fmt::format("obrix-player: {}: record {} cannot be read\n", file.string(), n);
      return 1;
    }
    check_record(file, n, record, problems);
  }
  if (sized->tail != 0) problems.push_back(cut_record(file, *sized) + "; obrix-player repair drops it");
  for (const std::string& problem : problems) out << problem << "\n";
  err << fmt::format("obrix-player: {}: {} record{}, {}\n", file.string(), sized->records,
                     sized->records == 1 ? "" : "s",
                     problems.empty() ? "no problems found"
                                      : fmt::format("{} problem{}", problems.size(), problems.size() == 1 ? "" : "s"));
  return problems.empty() ? 0 : 1;
}

int repair_players(const fs::path& file, std::ostream& out, std::ostream& err) {
  // Declared outside the block below so that the lock lives until the function returns, through
  // both the copy and the cut. It stays empty when no lock file is found, and the repair then goes
  // ahead without one.
  std::optional<host::DataLock> lock;
  if (const auto dir = data_dir_of(file)) {
    auto taken = host::DataLock::acquire(*dir, "obrix-player repair", false);
    if (auto* error = taken.error()) {
      err << "obrix-player: " << *error << "\n";
      return 1;
    }
    lock.emplace(std::move(taken).value());
  }
  // Measured only once the lock is held, because the cut further down relies on this size.
  const auto sized = size_of(file, err);
  if (!sized) return 1;
  // Returns before the copy is made, so a whole file gets no .bak beside it.
  if (sized->tail == 0) {
    out << fmt::format("{}: nothing to repair: {} whole record{}\n", file.string(), sized->records,
                       sized->records == 1 ? "" : "s");
    return 0;
  }
  // Added to the full name, not put in place of the extension: PLAYER.DAT becomes PLAYER.DAT.bak.
  const fs::path backup = file.string() + ".bak";
  if (auto error = write_backup(file, backup); !error.ok()) {
    err << "obrix-player: " << error.message() << "; nothing was changed\n";
    return 1;
  }
  // If records were 100 bytes, a file of 340 would have 3 records and a tail of 40, and be cut to
  // 300. The tail is not 0 here, so this is always shorter than the measured size.
  const auto whole = static_cast<off_t>(sized->records * static_cast<long long>(kPlayerRecordSize));
  // Cuts the file in place, leaving the kept records' bytes unwritten. If it fails the copy
  // remains, and a later run is refused until that copy is moved away.
  if (::truncate(file.c_str(), whole) != 0) {
    err << fmt::format("obrix-player: {}: cannot be cut to its whole records: {}; nothing was changed (the "
                       "copy {} is left)\n",
                       file.string(), reason(errno), backup.string());
    return 1;
  }
  out << fmt::format("{}: dropped the cut-short last record ({} byte{} from offset {}); {} whole record{} "
                     "kept; the file as it was is in {}\n",
                     file.string(), sized->tail, sized->tail == 1 ? "" : "s", whole, sized->records,
                     sized->records == 1 ? "" : "s", backup.string());
  return 0;
}

}  // namespace player_tool
