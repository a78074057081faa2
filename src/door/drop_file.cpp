#include "door/drop_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <optional>
#include <vector>

namespace door {
namespace {

using Lines = std::vector<std::string_view>;

// The file's lines without their CR LF or LF; a last line feed ends the last
// line rather than starting an empty one.
Lines split_lines(std::string_view contents) {
  Lines lines;
  while (!contents.empty()) {
    const std::size_t end = contents.find('\n');
    std::string_view line = contents.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    contents.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Where a line that should hold a number goes wrong, without showing what
// it holds: the drop file may be a link to a file that is no drop file at
// all, and its bytes are not the refusal's to repeat.
std::string not_a_number(std::string_view text) {
  const std::string_view number = trimmed(text);
  if (number.empty()) return "the line is empty";
  const std::size_t sign = number.front() == '-' || number.front() == '+' ? 1 : 0;
  if (number.size() == sign) return "a sign with no digits";
  const std::size_t lead = static_cast<std::size_t>(number.data() - text.data());
  for (std::size_t i = sign; i < number.size(); ++i)
    if (number[i] < '0' || number[i] > '9')
      return fmt::format("character {} is not a digit", lead + i + 1);
  return "not a whole number";
}

// A decimal whole number, signed or not, blanks around it allowed; one too
// large for a long long is held at the largest (or smallest), so that
// clamping still reads it as "very many".
std::optional<long long> integer_of(std::string_view text) {
  text = trimmed(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    value = value > (LLONG_MAX - digit) / 10 ? LLONG_MAX : value * 10 + digit;
  }
  return negative ? -value : value;
}

// Reads one drop file's lines, keeping the refusal of the earliest faulty
// line.
class Reader {
 public:
  Reader(const std::filesystem::path& path, const Lines& lines) : path_(path), lines_(lines) {}

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  // Of several faults, the one on the earliest line is kept: the operator
  // mends the file from the top.
  void refuse(int line, std::string_view what) {
    if (failed() && line >= error_line_) return;
    error_ = fmt::format("{}: line {}: {}", path_.string(), line, what);
    error_line_ = line;
  }

  std::string_view line(int number) const { return lines_[number - 1]; }

  // The number on a line; std::nullopt, and the line refused, when it is
  // none.
  std::optional<long long> number(int line_number, std::string_view what) {
    const std::optional<long long> value = integer_of(line(line_number));
    if (!value)
      refuse(line_number,
             fmt::format("{} is not a number ({})", what, not_a_number(line(line_number))));
    return value;
  }

  int node(int line_number) {
    const long long value = number(line_number, "the node number").value_or(1);
    if (value < 1 || value > 255)
      refuse(line_number, fmt::format("the node number must be 1 to 255, not {}", value));
    return static_cast<int>(std::clamp(value, 1LL, 255LL));
  }

  // A name as written, blanks at either end removed; control characters
  // are refused (a board's terminal codes, or a broken file).
  std::string name(int line_number, std::string_view what) {
    const std::string_view text = trimmed(line(line_number));
    if (std::any_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
      refuse(line_number, fmt::format("the {} holds a control character", what));
    return std::string(text);
  }

 private:
  const std::filesystem::path& path_;
  const Lines& lines_;
  std::string error_;
  int error_line_ = 0;
};

int clamped_minutes(long long minutes) {
  return static_cast<int>(std::clamp<long long>(minutes, 0, kMostMinutes));
}

// The caller's name: the alias, or the real name when there is none; both
// empty is refused on the alias's line.
void choose_caller(DropFile& file, Reader& reader, int alias_line) {
  file.caller = file.alias.empty() ? file.real_name : file.alias;
  if (file.caller.empty()) reader.refuse(alias_line, "the caller has neither an alias nor a name");
}

constexpr int kDoor32Lines = 11;

host::Result<DropFile> read_door32(const std::filesystem::path& path, const Lines& lines) {
  if (lines.size() < kDoor32Lines)
    return host::Status::error(
        fmt::format("{}: line {}: missing (DOOR32.SYS has {} lines, this file {})", path.string(),
                    lines.size() + 1, kDoor32Lines, lines.size()));
  Reader reader(path, lines);
  DropFile file;
  const std::optional<long long> comm_type = reader.number(1, "the comm type");
  if (!comm_type) return host::Status::error(reader.error());
  switch (*comm_type) {
    case 0:
      file.comm = Comm::standard_io;
      break;
    case 1:
      reader.refuse(1,
                    "comm type 1 (serial) is not supported: set the door up for telnet "
                    "(comm type 2) or standard I/O (0)");
      break;
    case 2: {
      file.comm = Comm::telnet;
      const long long handle = reader.number(2, "the socket handle").value_or(0);
      if (handle < 0 || handle > INT_MAX)
        reader.refuse(
            2, fmt::format("comm type 2 (telnet) needs the socket's descriptor, not {}", handle));
      file.socket = static_cast<int>(std::clamp<long long>(handle, -1, INT_MAX));
      break;
    }
    default:
      reader.refuse(1,
                    fmt::format("unknown comm type {} (0 local, 1 serial, 2 telnet)", *comm_type));
  }
  file.board = reader.name(4, "board name");
  file.real_name = reader.name(6, "real name");
  file.alias = reader.name(7, "alias");
  file.minutes_left = clamped_minutes(reader.number(9, "the minutes left").value_or(0));
  const long long emulation = reader.number(10, "the emulation").value_or(1);
  if (emulation < 0 || emulation > 4)
    reader.refuse(10, fmt::format("unknown emulation {} (0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, "
                                  "4 Max Graphics)",
                                  emulation));
  file.emulation = static_cast<Emulation>(std::clamp(emulation, 0LL, 4LL));
  file.node = reader.node(11);
  choose_caller(file, reader, 7);
  if (reader.failed()) return host::Status::error(reader.error());
  return file;
}

// The 31-line form ends with line 31; the alias came with the 52-line form.
constexpr int kDoorSysLines = 31;
constexpr int kDoorSysAliasLine = 36;

host::Result<DropFile> read_door_sys(const std::filesystem::path& path, const Lines& lines) {
  if (lines.size() < kDoorSysLines)
    return host::Status::error(
        fmt::format("{}: line {}: missing (DOOR.SYS has 31 or 52 lines, this file {})",
                    path.string(), lines.size() + 1, lines.size()));
  Reader reader(path, lines);
  DropFile file;
  file.comm = Comm::standard_io;
  file.node = reader.node(4);
  file.real_name = reader.name(10, "user's name");
  if (lines.size() >= kDoorSysAliasLine) file.alias = reader.name(kDoorSysAliasLine, "alias");
  // Minutes on line 19; a board that leaves it empty is read by its seconds
  // on line 18.
  if (!trimmed(reader.line(19)).empty()) {
    file.minutes_left = clamped_minutes(reader.number(19, "the minutes left").value_or(0));
  } else {
    file.minutes_left = clamped_minutes(reader.number(18, "the seconds left").value_or(0) / 60);
  }
  std::string mode(trimmed(reader.line(20)));
  std::transform(mode.begin(), mode.end(), mode.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (mode == "GR") {
    file.emulation = Emulation::ansi;
  } else if (mode == "NG" || mode == "7E") {
    file.emulation = Emulation::ascii;
  } else if (mode == "RIP") {
    file.emulation = Emulation::rip;
  } else {
    reader.refuse(20, "unknown graphics mode (GR, NG, 7E or RIP)");
  }
  choose_caller(file, reader, lines.size() >= kDoorSysAliasLine ? kDoorSysAliasLine : 10);
  if (reader.failed()) return host::Status::error(reader.error());
  return file;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

host::Result<DropFile> parse_drop_file(const std::filesystem::path& path,
                                       std::string_view contents) {
  if (contents.size() > kDropFileLimit)
    return host::Status::error(
        fmt::format("{}: larger than {} bytes", path.string(), kDropFileLimit));
  const std::string name = lower(path.filename().string());
  const Lines lines = split_lines(contents);
  if (name == "door32.sys") return read_door32(path, lines);
  if (name == "door.sys") return read_door_sys(path, lines);
  return host::Status::error(
      fmt::format("{}: not a drop file the door reads (DOOR32.SYS or DOOR.SYS)", path.string()));
}

}  // namespace door
