// The operator's console: start-up lines, connections, log-ons and errors.
// Secrets never reach it. Lines are kept for tests and, unless quiet, also
// printed to standard output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host {

class Console {
 public:
  explicit Console(bool print = true) : print_(print) {}
  // One line (no line end): printed with a time stamp and kept.
  void line(std::string_view text);
  // A problem reported once: the same text again is not repeated.
  void report_once(std::string_view text);
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  bool print_;
  std::vector<std::string> lines_;
  std::vector<std::string> reported_;
};

}  // namespace host
