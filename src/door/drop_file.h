// The drop file a bulletin board writes before it starts a door: who the
// caller is and how the door reaches them. Two forms are read, told apart by
// the file's name (in any case):
//
//   DOOR32.SYS  11 lines: comm type (0 local, 1 serial, 2 telnet), comm
//               handle, baud, board name and version, user record, real
//               name, alias, security level, minutes left, emulation
//               (0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 Max Graphics), node
//   DOOR.SYS    31 lines, or 52 in the newer form: node on line 4, the
//               user's name on 10, seconds left on 18, minutes left on 19,
//               graphics mode on 20 (GR, NG, 7E or RIP) and, from 36 lines
//               on, the alias on 36. It names no socket: the caller is on
//               standard input and output.
//
// Lines end in CR LF or LF. docs/door.md lists the lines each form is read
// for. The file's bytes come from the caller, who reads them with the
// host's regular-file reader (no waiting on a FIFO) and at most
// kDropFileLimit bytes: this library reads no files itself.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/util/result.h"

namespace door {

// More than any board writes (52 short lines); a longer file is refused.
inline constexpr std::size_t kDropFileLimit = 64 * 1024;

// The most time a caller is given: a board's "minutes left" beyond a day is
// read as a day.
inline constexpr int kMostMinutes = 24 * 60;

enum class Comm {
  standard_io,  // DOOR32.SYS comm type 0, and every DOOR.SYS
  telnet,       // DOOR32.SYS comm type 2: the inherited socket `socket`
};

enum class Emulation { ascii = 0, ansi = 1, avatar = 2, rip = 3, max_graphics = 4 };

struct DropFile {
  Comm comm = Comm::standard_io;
  int socket = -1;        // the socket's descriptor (Comm::telnet only)
  int node = 1;           // 1 to 255
  std::string real_name;  // as written, blanks at either end removed
  std::string alias;      // "" when the file has none
  std::string caller;     // the name to play under: the alias, or the real name without one
  int minutes_left = 0;   // 0 to kMostMinutes
  Emulation emulation = Emulation::ansi;
  std::string board;  // DOOR32.SYS line 4 (software name and version); "" from DOOR.SYS
};

// Reads `contents`, the bytes of the drop file at `path`; the form is chosen
// by path's file name. On refusal, the reason as "PATH: line N: what is
// wrong" (or "PATH: what is wrong" when no line is at fault).
host::Result<DropFile> parse_drop_file(const std::filesystem::path& path,
                                       std::string_view contents);

}  // namespace door
