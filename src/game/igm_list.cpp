#include "game/igm_list.h"

#include <cstring>
#include <optional>
#include <string_view>

#include "game/haldrim.h"
#include "host/api.h"
#include "visit/number_line.h"

namespace haldrim {
namespace {

struct Line {
  std::string text;  // without its line end, up to a zero byte if it holds one
  bool too_long = false;
  bool zero = false;  // a zero byte ended the text; the rest of the line is dropped
};

// One whole line, however long: the part beyond kMaxListLine is read and
// dropped so the next line starts where it should. The buffer is cleared
// before each read, so a line feed found in it was read now: a zero byte
// inside the line does not hide where it ends. std::nullopt at the end.
std::optional<Line> next_line(host::File file) {
  Line line;
  char buffer[kMaxListLine + 2];
  bool any = false;
  while (true) {
    std::memset(buffer, 0, sizeof buffer);
    if (host::file_read_line(buffer, sizeof buffer, file) == nullptr) break;
    any = true;
    const auto* feed = static_cast<const char*>(std::memchr(buffer, '\n', sizeof buffer));
    const bool ended = feed != nullptr;
    const std::size_t read = ended ? static_cast<std::size_t>(feed - buffer) : sizeof buffer - 1;
    const std::size_t text = strnlen(buffer, read);
    if (!line.too_long && !line.zero) {
      if (line.text.size() + text > kMaxListLine) {
        line.too_long = true;
        line.text.clear();
      } else {
        line.text.append(buffer, text);
      }
      // Short of the buffer's end without a line feed: a zero byte, or the
      // file's end (where nothing more follows anyway).
      line.zero = text < read;
    }
    if (ended) break;
  }
  if (!any) return std::nullopt;
  return line;
}

// A state number as every reader of the list takes it, naming a module:
// 1..32767.
std::optional<int16_t> parse_state(const std::string& text) {
  const std::optional<int16_t> number = obrix::state_line_number(text.c_str());
  if (!number || *number < 1) return std::nullopt;
  return number;
}

}  // namespace

bool renew_module_list(int16_t own_state) {
  char entry[kMaxListLine];
  const int length =
      host::format_text(entry, sizeof entry, "%s\n%d\n%s\n", kGameName, own_state, kOwnMenuLine);
  host::File file = host::file_open(host::kModuleList, "wb");
  if (file == nullptr) return false;
  const bool written =
      host::file_write(entry, static_cast<std::size_t>(length), 1, file) == 1;
  return host::file_close(file) == 0 && written;
}

std::vector<ListEntry> read_module_list(int16_t own_state, std::size_t limit) {
  std::vector<ListEntry> entries;
  host::File file = host::file_open(host::kModuleList, "r");
  if (file == nullptr) return entries;
  while (entries.size() < limit) {
    const std::optional<Line> name = next_line(file);
    const std::optional<Line> state = next_line(file);
    const std::optional<Line> menu = next_line(file);
    if (!menu) break;  // the file ends inside this entry
    if (name->too_long || state->too_long || menu->too_long) continue;
    if (name->text.empty() || menu->text.empty() || name->text == kGameName) continue;
    const std::optional<int16_t> number = parse_state(state->text);
    if (!number || *number == own_state) continue;
    entries.push_back({name->text, *number, menu->text});
  }
  host::file_close(file);
  return entries;
}

}  // namespace haldrim
