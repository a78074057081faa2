// The file layer: DOS-style names relative to the data directory, mapped
// without regard to case, never reaching outside it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// Maps a module's file name to a path inside data_dir. `\` and `/` separate
// components; each existing component is matched without regard to case; a
// component that does not exist keeps the case it was given. Returns
// std::nullopt for a name that names no file: empty, absolute, with a drive
// letter, an empty, "." or ".." component, or a NUL.
std::optional<std::filesystem::path> map_file_name(const std::filesystem::path& data_dir,
                                                   std::string_view name);

// Writes the name's components into out with '/' between them; false when
// the name names no file (the same names map_file_name refuses).
bool join_components(std::string_view name, std::string& out);

// Whether a name as join_components writes it is `entry` of directory `dir`
// ("" for the data directory) in any case: a notice of that entry may
// concern the file the name opens.
bool names_entry(std::string_view joined, std::string_view dir, std::string_view entry);

}  // namespace host
