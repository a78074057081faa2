// The daily visit log obrix.dat: one line per user and game, the user-id
// followed at once by the game's name line. The midnight cleanup deletes it.
#include "visit/visit_log.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "host/api.h"
#include "text/strings.h"
#include "visit/line_reader.h"
#include "visit/line_search.h"
#include "visit/records.h"
#include "visit/shared.h"

namespace obrix {
namespace {

constexpr std::size_t kLineSize = 80;  // a line has at most 79 characters, line feed included

// The current user's line: user-id, then the game's name line. Both parts
// are cut to what their fields and the line can hold.
void build_key(char (&key)[kLineSize]) {
  const char* userid = host::current_account->userid;
  const std::size_t id_length = strnlen(userid, sizeof host::current_account->userid);
  copy_cut(key, static_cast<unsigned>(std::min(id_length, kLineSize - 1)), userid);
  const char* game = visit().game_name;
  const std::size_t room = kLineSize - 1 - host::text_length(key);
  copy_cut(key + host::text_length(key),
           static_cast<unsigned>(std::min(strnlen(game, sizeof visit().game_name), room)), game);
}

// Whether the operator has heard since the last midnight (or the start)
// that the log cannot be read or written: once a day is enough, as every
// arrival meets the same trouble.
bool read_trouble_told = false;
bool write_trouble_told = false;

void report(const char* text) {
  host::console_status(descriptor.name, text);
}

// The console line for a visit log that is there but did not open: what
// failed and why, once a day.
void report_unreadable(const char* why) {
  if (read_trouble_told) return;
  read_trouble_told = true;
  char line[200];
  host::format_text(line, sizeof line,
                    "%s cannot be read (%s); visitors are turned away (first: user %s)", kVisitLog,
                    why, host::current_account != nullptr ? host::current_account->userid : "");
  report(line);
}

}  // namespace

Logged visit_logged() {
  char key[kLineSize];
  build_key(key);
  // A key that ends with its line feed (every key but one cut short by its
  // length) is looked for in large blocks; any other is read line by line.
  const std::string_view line(key);
  const bool whole = line.size() >= 2 && line.find('\n') == line.size() - 1;
  host::File log = host::file_open(kVisitLog, "rt");
  if (log == nullptr) {
    // Missing: nobody has visited since the log was deleted. There but
    // unreadable: whoever arrives may have been in today already, and
    // letting them in would let them in on every arrival.
    const char* why = host::file_open_error();
    if (why[0] == '\0') return Logged::kNo;
    report_unreadable(why);
    return Logged::kUnreadable;
  }
  bool found = false;
  if (whole) {
    found = has_line(log, line);
  } else {
    char read[kLineSize];
    while (!found && read_line(read, sizeof read, log)) found = host::same_text(key, read) != 0;
  }
  host::file_close(log);
  return found ? Logged::kYes : Logged::kNo;
}

bool log_visit() {
  char key[kLineSize];
  build_key(key);
  // The whole line in one append: a line cut short would join the next
  // user's line, and neither would be found again.
  const char* trouble = append_to_file(key, kVisitLog);
  if (trouble == nullptr) return true;
  if (!write_trouble_told) {
    write_trouble_told = true;
    char line[200];
    host::format_text(
        line, sizeof line, "%s cannot be written (%s); visitors are turned away (first: user %s)",
        kVisitLog, trouble, host::current_account != nullptr ? host::current_account->userid : "");
    report(line);
  }
  return false;
}

void clear_visit_log() {
  read_trouble_told = false;
  write_trouble_told = false;
  if (host::remove_file(kVisitLog) == 0) return;
  // Not removed: nothing to say when there was no log; otherwise every
  // visitor of the day before would be told they had visited today.
  host::File still = host::file_open(kVisitLog, "rb");
  const char* why = "it is still there";
  if (still != nullptr) {
    host::file_close(still);
  } else {
    why = host::file_open_error();
    if (why[0] == '\0') return;  // missing: the day starts without a log
  }
  char line[200];
  host::format_text(
      line, sizeof line,
      "%s cannot be deleted at midnight (%s); yesterday's visitors are turned away today",
      kVisitLog, why);
  report(line);
}

}  // namespace obrix
