// `obrix-player dump`: the named fields of a player file's records.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>

namespace player_tool {

struct DumpOptions {
  std::filesystem::path file;
  std::optional<long long> record;  // one record only; all when empty
  bool json = false;
};

// Writes the record count and each record's fields by name to out, as an
// aligned table or as one JSON document; errors go to err. Whole records
// are shown even when the file ends in a cut-short record, which is then
// reported as an error. Returns the process's exit code: 0, or 1 after an
// error (missing file, no such record, cut-short tail).
int dump_players(const DumpOptions& options, std::ostream& out, std::ostream& err);

}  // namespace player_tool
