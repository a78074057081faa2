// Every file the host itself keeps in the data directory, named in this one
// place; each open of one of them takes its name (or its path) from here.
// The modules' own files (their catalogues, description files, player file
// and visit log) are the modules' to name: they reach them by DOS-style name
// through api.h, and the host's defaults and check through the modules'
// facts. The hand-over files and the list of in-game modules are named in
// host/hand_over.h, which the game and the modules share.
//
// Three ways of opening, each for a reason:
// - by data_path(): a file only the host writes, under the exact name here
//   (the accounts, the stamp, the SSH key, the control socket);
// - by map_file_name(): a file the operator edits and may spell in any case,
//   as the modules' files are matched (host.toml, host.mcv);
// - beneath a descriptor of the directory, never through a symbolic link:
//   the locks (host.lock and the door directory's files).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace host {

inline constexpr const char* kHostConfigFile = "host.toml";          // the host's settings
inline constexpr const char* kAccountsFile = "accounts";             // one line per account
inline constexpr const char* kHostCatalogueFile = "host.mcv";        // the host's own texts
inline constexpr const char* kLockFile = "host.lock";                // one host per directory
inline constexpr const char* kControlSocket = "control.sock";        // the live console
inline constexpr const char* kMidnightStamp = "midnight.stamp";      // the day last run
inline constexpr const char* kHostKeyFile = "ssh_host_ed25519_key";  // the SSH host key
// The game's player file, made empty in a new data directory ('/' between
// components, as a data directory name).
inline constexpr const char* kEmptyPlayerFile = "HALDRIM/PLAYER.DAT";

// The door processes' shared files, in a directory of their own.
inline constexpr const char* kDoorDirectory = "door";
inline constexpr const char* kDoorTurnFile = "turn.lock";  // the modules' calls take turns
// One door per node: door/node<N>.lock.
std::string node_lock_name(int node);
// One node per caller: door/caller-<hex>.lock, the user-id folded to lower
// case and written in hexadecimal, so that no user-id names another file.
std::string caller_lock_name(std::string_view userid);

// The path of one of the files above in data_dir.
std::filesystem::path data_path(const std::filesystem::path& data_dir, std::string_view name);

}  // namespace host
