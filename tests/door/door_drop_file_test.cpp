// The drop files a board writes for a door: DOOR32.SYS (telnet socket or
// standard I/O) and DOOR.SYS in its 31- and 52-line forms, CR LF or LF, by
// any case of the name. Every refusal names the file, the line and the
// fault, so that the board's log tells the operator what to mend.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "door/drop_file.h"

namespace {

using door::Comm;
using door::Emulation;

// Puts the line end after each line, the last one too, so a file built here finishes with an ended
// line; a case that wants an unended last line has to take the LF off itself. An empty list gives
// an empty text.
std::string joined(const std::vector<std::string>& lines, const std::string& end) {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// A DOOR32.SYS of a telnet caller on node 4; change lines to taste.
std::vector<std::string> door32_lines() {
  // By line number, as the cases below change them: 1 comm type, 2 socket handle, 4 board name, 6
  // real name, 7 alias, 9 minutes left, 10 emulation, 11 node. Unchanged it must parse, so that a
  // case with one line replaced is refused for that line and nothing else.
  return {"2", "7", "38400", "Moonside BBS 1.2", "3", "Ann Real", "Annie", "30", "58", "1", "4"};
}

// A 52-line DOOR.SYS as boards write it: node 2, 126 minutes, graphics, the
// alias "Stud" on line 36. Its first 31 lines are the older form.
std::vector<std::string> door_sys_lines() {
  std::vector<std::string> lines = {"COM0:",
                                    "38400",
                                    "8",
                                    "2",
                                    "19200",
                                    "Y",
                                    "Y",
                                    "Y",
                                    "Y",
                                    "Rick Greer",
                                    "Lewisville, Tx.",
                                    "214 221-7814",
                                    "214 221-7814",
                                    "PASSWORD",
                                    "110",
                                    "1456",
                                    "03/14/88",
                                    "7560",
                                    "126",
                                    "GR",
                                    "23",
                                    "Y",
                                    "1,2,3,4,5,6,7",
                                    "7",
                                    "01/01/99",
                                    "1",
                                    "Y",
                                    "0",
                                    "0",
                                    "0",
                                    "999999",
                                    "10/22/88",
                                    "G:\\GAP\\MAIN",
                                    "G:\\GAP\\GEN",
                                    "Michael",
                                    "Stud",
                                    "00:05",
                                    "Y",
                                    "N",
                                    "Y",
                                    "14",
                                    "0",
                                    "12/31/99",
                                    "09:30",
                                    "10:00",
                                    "32767",
                                    "0",
                                    "0",
                                    "0",
                                    "",
                                    "0",
                                    "0"};
  return lines;
}

// Takes the lines by value and hands back the changed copy, so calls nest to change several lines:
// with(with(l, 9, "x"), 11, "0"). Lines count from 1, as in the refusals.
std::vector<std::string> with(std::vector<std::string> lines, std::size_t line, std::string text) {
  lines.at(line - 1) = std::move(text);
  return lines;
}

// Cuts a file short. A count above the list's size would add empty lines instead, so keep it at or
// below what the list holds.
std::vector<std::string> first(std::vector<std::string> lines, std::size_t count) {
  lines.resize(count);
  return lines;
}

// The rows fill this by position, so the order of the fields is part of every case: real name,
// alias and caller are strings side by side, and swapping two of them still compiles.
struct Good {
  const char* what;
  std::string path;
  std::string contents;
  Comm comm;
  int socket;
  int node;
  std::string real_name;
  // As parsed, not as written: "  Annie\t" must come out as "Annie". A tab at the edge is a blank
  // to trim, while one inside a name, as in "Ann\tReal", is refused as a control character.
  std::string alias;
  // The name the door plays under: the alias where there is one, otherwise the real name.
  std::string caller;
  // After clamping: -5 gives 0, and 3000 gives door::kMostMinutes. Out-of-range minutes are never
  // a refusal; text that is no number is.
  int minutes;
  Emulation emulation;
  std::string board;
};

TEST(DropFile, ReadsWhatEachFormSays) {
  const std::vector<Good> cases = {
      {"DOOR32.SYS, telnet, CR LF", "/bbs/node4/DOOR32.SYS", joined(door32_lines(), "\r\n"),
       Comm::telnet, 7, 4, "Ann Real", "Annie", "Annie", 58, Emulation::ansi, "Moonside BBS 1.2"},
      {"door32.sys, local, LF, no alias: the real name plays", "/bbs/node1/door32.sys",
       joined(with(with(with(door32_lines(), 1, "0"), 7, ""), 10, "0"), "\n"), Comm::standard_io,
       -1, 4, "Ann Real", "", "Ann Real", 58, Emulation::ascii, "Moonside BBS 1.2"},
      {"Door32.Sys, negative minutes are none, blanks around names go, RIP", "Door32.Sys",
       joined(with(with(with(door32_lines(), 9, "-5"), 7, "  Annie\t"), 10, "3"), "\r\n"),
       Comm::telnet, 7, 4, "Ann Real", "Annie", "Annie", 0, Emulation::rip, "Moonside BBS 1.2"},
      {"DOOR32.SYS, over a day (even past 64 bits) is a day, node 255, a 12th line, no last LF",
       "DOOR32.SYS",
       [] {
         // The 23 digits of the minutes do not fit in 64 bits, so the parser has to cap the value
         // rather than overflow or refuse it. Node 255 is the highest accepted; 256 is among the
         // refusals below.
         std::vector<std::string> lines =
             with(with(door32_lines(), 9, "99999999999999999999999"), 11, "255");
         lines.push_back("extra");
         std::string text = joined(lines, "\n");
         // Takes the LF off "extra", the 12th line, so the file ends in the middle of a line. The
         // eleven lines that count still have theirs.
         text.pop_back();
         return text;
       }(),
       Comm::telnet, 7, 255, "Ann Real", "Annie", "Annie", door::kMostMinutes, Emulation::ansi,
       "Moonside BBS 1.2"},
      {"DOOR32.SYS, a name in 8-bit characters is kept as written", "DOOR32.SYS",
       joined(with(door32_lines(), 7, "J\x94rg"), "\r\n"), Comm::telnet, 7, 4, "Ann Real",
       "J\x94rg", "J\x94rg", 58, Emulation::ansi, "Moonside BBS 1.2"},
      {"DOOR.SYS, 52 lines, CR LF: the alias on line 36 plays", "/bbs/node2/DOOR.SYS",
       joined(door_sys_lines(), "\r\n"), Comm::standard_io, -1, 2, "Rick Greer", "Stud", "Stud",
       126, Emulation::ansi, ""},
      {"door.sys, 31 lines, LF, non-graphics: the user's name plays", "door.sys",
       joined(with(first(door_sys_lines(), 31), 20, "NG"), "\n"), Comm::standard_io, -1, 2,
       "Rick Greer", "", "Rick Greer", 126, Emulation::ascii, ""},
      {"DOOR.SYS, 52 lines, no minutes: the seconds count, rip in lower case, no alias", "DOOR.SYS",
       joined(with(with(with(door_sys_lines(), 19, ""), 20, "rip"), 36, ""), "\r\n"),
       Comm::standard_io, -1, 2, "Rick Greer", "", "Rick Greer", 126, Emulation::rip, ""},
      {"DOOR.SYS, a 7,E caller gets plain text, 3000 minutes are a day", "DOOR.SYS",
       joined(with(with(door_sys_lines(), 20, "7E"), 19, "3000"), "\n"), Comm::standard_io, -1, 2,
       "Rick Greer", "Stud", "Stud", door::kMostMinutes, Emulation::ascii, ""},
  };
  for (const Good& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = door::parse_drop_file(c.path, c.contents);
    // Fatal, because value() below needs a parsed file. A refused row therefore ends the test and
    // the rows after it are not tried; the trace and the message tell which row it was and why.
    ASSERT_TRUE(result.ok()) << result.message();
    const door::DropFile& file = result.value();
    EXPECT_EQ(file.comm, c.comm);
    EXPECT_EQ(file.socket, c.socket);
    EXPECT_EQ(file.node, c.node);
    EXPECT_EQ(file.real_name, c.real_name);
    EXPECT_EQ(file.alias, c.alias);
    EXPECT_EQ(file.caller, c.caller);
    EXPECT_EQ(file.minutes_left, c.minutes);
    EXPECT_EQ(file.emulation, c.emulation);
    EXPECT_EQ(file.board, c.board);
  }
}

// One file to refuse. The path counts as much as the contents: it picks the form to read, and the
// refusal must begin with it as given, "door.sys" in small letters included.
struct Bad {
  std::string path;
  std::string contents;
  // Counted from 1. For a file cut short it is the first line that is not there: 10 lines of
  // DOOR32.SYS give 11, 30 lines of DOOR.SYS give 31.
  int line;            // 0: the file as a whole
  std::string reason;  // what the refusal must say after "PATH: line N: "
};

TEST(DropFile, RefusesABadFileByFileLineAndFault) {
  const std::string crlf = "\r\n";
  // Some rows pin less obvious choices. 4294967296 is 2^32, which would turn into descriptor 0 if
  // cut to 32 bits, so the refusal must show the whole number. A caller without a name is reported
  // on the last line that could have held one: 7 in DOOR32.SYS, 36 in the long DOOR.SYS, 10 in the
  // short one. The oversized file starts with eleven good lines, so its size alone is at fault.
  const std::vector<Bad> cases = {
      {"DOOR32.SYS", "", 1, "missing (DOOR32.SYS has 11 lines, this file 0)"},
      {"DOOR32.SYS", joined(first(door32_lines(), 10), crlf), 11,
       "missing (DOOR32.SYS has 11 lines, this file 10)"},
      // Lines ended by CR alone run together into one.
      {"DOOR32.SYS", joined(door32_lines(), "\r"), 2, "missing"},
      {"DOOR32.SYS", joined(with(door32_lines(), 1, "two"), crlf), 1,
       "the comm type is not a number (character 1 is not a digit)"},
      {"DOOR32.SYS", joined(with(door32_lines(), 1, "1"), crlf), 1,
       "comm type 1 (serial) is not supported"},
      {"DOOR32.SYS", joined(with(door32_lines(), 1, "3"), crlf), 1,
       "unknown comm type 3 (0 local, 1 serial, 2 telnet)"},
      {"DOOR32.SYS", joined(with(door32_lines(), 2, "-1"), crlf), 2,
       "comm type 2 (telnet) needs the socket's descriptor, not -1"},
      {"DOOR32.SYS", joined(with(door32_lines(), 2, "7a"), crlf), 2,
       "the socket handle is not a number (character 2 is not a digit)"},
      {"DOOR32.SYS", joined(with(door32_lines(), 2, "4294967296"), crlf), 2,
       "needs the socket's descriptor, not 4294967296"},
      {"DOOR32.SYS", joined(with(door32_lines(), 4, "Moon\x1b[1mside"), crlf), 4,
       "the board name holds a control character"},
      {"DOOR32.SYS", joined(with(door32_lines(), 6, "Ann\tReal"), crlf), 6,
       "the real name holds a control character"},
      {"DOOR32.SYS", joined(with(door32_lines(), 7, "An\x1b[2Jnie"), crlf), 7,
       "the alias holds a control character"},
      {"DOOR32.SYS", joined(with(with(door32_lines(), 6, ""), 7, " "), crlf), 7,
       "the caller has neither an alias nor a name"},
      {"DOOR32.SYS", joined(with(door32_lines(), 9, "lots"), crlf), 9,
       "the minutes left is not a number (character 1 is not a digit)"},
      {"DOOR32.SYS", joined(with(door32_lines(), 10, "5"), crlf), 10, "unknown emulation 5"},
      {"DOOR32.SYS", joined(with(door32_lines(), 11, "0"), crlf), 11,
       "the node number must be 1 to 255, not 0"},
      {"DOOR32.SYS", joined(with(door32_lines(), 11, "256"), crlf), 11,
       "the node number must be 1 to 255, not 256"},
      {"DOOR32.SYS", joined(with(door32_lines(), 11, ""), crlf), 11,
       "the node number is not a number (the line is empty)"},
      {"door.sys", joined(first(door_sys_lines(), 30), crlf), 31,
       "missing (DOOR.SYS has 31 or 52 lines, this file 30)"},
      {"door.sys", joined(with(door_sys_lines(), 4, "0"), crlf), 4,
       "the node number must be 1 to 255, not 0"},
      {"DOOR.SYS", joined(with(door_sys_lines(), 10, "Rick\x07Greer"), crlf), 10,
       "the user's name holds a control character"},
      {"DOOR.SYS", joined(with(door_sys_lines(), 36, "St\x1bud"), crlf), 36,
       "the alias holds a control character"},
      {"DOOR.SYS", joined(with(with(door_sys_lines(), 10, ""), 36, ""), crlf), 36,
       "the caller has neither an alias nor a name"},
      {"DOOR.SYS", joined(with(first(door_sys_lines(), 31), 10, ""), crlf), 10,
       "the caller has neither an alias nor a name"},
      {"DOOR.SYS", joined(with(door_sys_lines(), 19, "126m"), crlf), 19,
       "the minutes left is not a number (character 4 is not a digit)"},
      {"DOOR.SYS", joined(with(with(door_sys_lines(), 19, ""), 18, "x"), crlf), 18,
       "the seconds left is not a number (character 1 is not a digit)"},
      {"DOOR.SYS", joined(with(door_sys_lines(), 20, "COLOR"), crlf), 20,
       "unknown graphics mode (GR, NG, 7E or RIP)"},
      {"/bbs/node1/DORINFO1.DEF", joined(door32_lines(), crlf), 0,
       "not a drop file the door reads (DOOR32.SYS or DOOR.SYS)"},
      {"DOOR32.SYS", joined(door32_lines(), crlf) + std::string(door::kDropFileLimit, '\n'), 0,
       "larger than 65536 bytes"},
  };
  for (const Bad& c : cases) {
    const std::string where =
        c.line == 0 ? c.path + ": " : c.path + ": line " + std::to_string(c.line) + ": ";
    SCOPED_TRACE(where + c.reason);
    const auto result = door::parse_drop_file(c.path, c.contents);
    ASSERT_FALSE(result.ok());
    const std::string& error = result.message();
    EXPECT_TRUE(error.starts_with(where)) << error;
    // The search starts behind the prefix, so text in the path cannot pass for the reason. The
    // reason may be an excerpt, as "missing" is for the file ended by CR alone.
    EXPECT_NE(error.find(c.reason, where.size()), std::string::npos) << error;
  }
}

// Of several faults, the one on the earliest line is named, whatever order
// the lines are checked in: the operator mends the file from the top.
TEST(DropFile, NamesTheEarliestFaultyLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {joined(with(with(door32_lines(), 11, "0"), 9, "x"), "\n"),
       "DOOR32.SYS: line 9: the minutes left is not a number (character 1 is not a digit)"},
      // Whether anyone is named is known only once both names are read.
      {joined(with(with(with(door32_lines(), 11, "0"), 6, ""), 7, ""), "\n"),
       "DOOR32.SYS: line 7: the caller has neither an alias nor a name"},
  };
  for (const auto& [contents, error] : cases) {
    const auto result = door::parse_drop_file("DOOR32.SYS", contents);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(), error);
  }
  const auto result = door::parse_drop_file(
      "DOOR.SYS", joined(with(with(first(door_sys_lines(), 31), 20, "??"), 10, ""), "\n"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.message(), "DOOR.SYS: line 10: the caller has neither an alias nor a name");
}

// A drop file that is a link to some other file is read as any drop file,
// but its refusal names the line and the fault, never the bytes: they may
// be anything the door can read.
TEST(DropFile, ARefusalNeverRepeatsTheFilesBytes) {
  // Made up in the shape of a password file's line. It begins with a letter and holds no control
  // character, so as a number it fails at its first character, and a refusal has no reason to
  // quote it.
  const std::string secret = "root:$6$Zq8salt$hashhashhash:19000:0:99999:7:::";
  // In the first row the text goes in front of eleven LFs, making a file of eleven lines, the last
  // ten empty; it has enough lines to get as far as the comm type. The other rows put the text
  // where a number or a graphics mode belongs, since on a name's line it would be accepted.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"DOOR32.SYS", std::string(11, '\n').insert(0, secret)},
      {"DOOR32.SYS", joined(with(door32_lines(), 2, secret), "\n")},
      {"DOOR32.SYS", joined(with(door32_lines(), 9, secret), "\n")},
      {"DOOR32.SYS", joined(with(door32_lines(), 11, secret), "\n")},
      {"DOOR.SYS", joined(with(door_sys_lines(), 4, secret), "\n")},
      {"DOOR.SYS", joined(with(door_sys_lines(), 19, secret), "\n")},
      {"DOOR.SYS", joined(with(door_sys_lines(), 20, secret), "\n")},
  };
  for (const auto& [path, contents] : cases) {
    const auto result = door::parse_drop_file(path, contents);
    ASSERT_FALSE(result.ok());
    const std::string& error = result.message();
    SCOPED_TRACE(error);
    // The refusal must still be of use: it has to point at a line even though it holds back what
    // the line says.
    EXPECT_NE(error.find(": line "), std::string::npos);
    // Short pieces from different places in the text, so that a message quoting just a part of it,
    // or cutting it off, is caught too.
    for (const std::string_view piece : {"root", "Zq8", "hash", "19000"})
      EXPECT_EQ(error.find(piece), std::string::npos) << piece;
  }
}

}  // namespace
