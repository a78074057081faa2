// The operator's console: start-up lines, connections, log-ons and errors.
// Secrets never reach it. A quiet console keeps every line for tests and
// play mode to read back; a printing one prints each line to standard
// output and keeps only the recent ones, so a host that runs for months
// does not hold every line it ever printed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace host {

// The one cleaning of text for the operator's eyes (the console's lines,
// the control socket's answers): a line may carry text that came from a
// caller or a file, and must not drive the operator's terminal. UTF-8 is
// kept; every other byte is shown as \xNN: the C0 controls and DEL, the C1
// controls (U+0080 to U+009F, as UTF-8 or as a lone byte: 0x9B is a
// terminal's CSI), and each byte that is no part of valid UTF-8. A caller's
// bytes past ASCII are not decoded as CP437: a telnet caller's terminal may
// as well send UTF-8, and the escapes show exactly what was sent either way.
std::string printable(std::string_view text);
// The same, keeping line feeds: for answers made of whole lines.
std::string printable_lines(std::string_view text);

class Console {
 public:
  explicit Console(bool print = true) : print_(print) {}
  // One line (no line end): printed with a time stamp and kept.
  void line(std::string_view text);
  // A problem reported once: the same text again is not repeated.
  void report_once(std::string_view text);
  // What was kept: every line of a quiet console; at least the last
  // kRecentLines of a printing one.
  const std::vector<std::string>& lines() const { return lines_; }

  // The last kRecentProblems problems report_once() named, oldest first.
  const std::vector<std::string>& problems() const { return problems_; }

  static constexpr std::size_t kRecentLines = 1000;
  static constexpr std::size_t kRecentProblems = 10;

 private:
  bool print_;
  std::vector<std::string> lines_;
  std::vector<std::string> problems_;
  std::unordered_set<std::string> reported_;  // looked up on every report: a set, not a list
};

}  // namespace host
