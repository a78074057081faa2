// `obrix-player check` and `obrix-player repair`: a player file's records
// against what the Glimmerwell expects of them, and the one damage that can
// be mended safely, a cut-short last record.
#pragma once

#include <filesystem>
#include <iosfwd>

namespace player_tool {

// Reports, one line each on out, every record whose weapon or armour row
// lies outside 0 to 15 or whose name, weapon name or armour name says it
// is longer than 20 characters, and a cut-short last record. Changes
// nothing. Returns 0 when there is nothing to report, 1 when there is, or
// after an error (written to err).
int check_players(const std::filesystem::path& file, std::ostream& out, std::ostream& err);

// Drops a cut-short last record: first copies the file byte for byte to
// FILE.bak (refused when that exists), then cuts the file to its whole
// records, and says what it did. When the file lies in a data directory,
// a host serving it is asked first (its lock): the file is not touched
// while a host serves. Returns 0 when the file is whole (mended or already
// so), 1 after an error.
int repair_players(const std::filesystem::path& file, std::ostream& out, std::ostream& err);

}  // namespace player_tool
