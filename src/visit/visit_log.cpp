// The daily visit log obrix.dat: one line per user and game, the user-id
// followed at once by the game's name line. The midnight cleanup deletes it.
#include "visit/visit_log.h"

#include <algorithm>
#include <cstring>

#include "host/api.h"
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

}  // namespace

int16_t visit_logged() {
  char key[kLineSize];
  build_key(key);
  host::File log = host::file_open(kVisitLog, "rt");
  if (log == nullptr) return 0;  // nobody has visited since the log was deleted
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
    host::print_text("Error Opening OBRIX.DAT. This should not happen.");
    host::send_output(host::current_channel);
    return;
  }
  host::file_write(key, host::text_length(key), 1, log);
  host::file_close(log);
}

}  // namespace obrix
