// The daily visit log obrix.dat: one line per user and game, the user-id
// followed at once by the game's name line. The midnight cleanup deletes it.
#include "visit/visit_log.h"

#include <algorithm>
#include <cstring>

#include "host/api.h"
#include "module/frame.h"
#include "text/strings.h"
#include "visit/line_reader.h"
#include "visit/records.h"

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

// A console line for a visit log that is there but did not open (nothing
// for one that does not exist): what failed and why.
void report_unopened(const char* what) {
  const char* why = host::file_open_error();
  if (why[0] == '\0') return;
  char line[200];
  host::format_text(line, sizeof line, "%s %s (%s; user %s)", kVisitLog, what, why,
                    host::current_account != nullptr ? host::current_account->userid : "");
  host::console_status(descriptor.name, line);
}

}  // namespace

int16_t visit_logged() {
  char key[kLineSize];
  build_key(key);
  host::File log = host::file_open(kVisitLog, "rt");
  if (log == nullptr) {
    // Missing: nobody has visited since the log was deleted. There but
    // unreadable: the operator hears of it each time, and why.
    report_unopened("cannot be read; today's visits are not checked");
    return 0;
  }
  int16_t found = 0;
  char line[kLineSize];
  while (found == 0 && read_line(line, sizeof line, log)) {
    if (host::same_text(key, line) != 0) found = 1;
  }
  host::file_close(log);
  return found;
}

void log_visit() {
  char key[kLineSize];
  build_key(key);
  host::File log = host::file_open(kVisitLog, "ab");
  if (log == nullptr) {
    report_unopened("cannot be opened to log a visit");
    host::print_text("Error Opening OBRIX.DAT. This should not happen.");
    host::send_output(host::current_channel);
    return;
  }
  host::file_write(key, host::text_length(key), 1, log);
  host::file_close(log);
}

}  // namespace obrix
