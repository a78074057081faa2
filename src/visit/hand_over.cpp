#include "visit/hand_over.h"

#include <cstdint>

#include "host/api.h"
#include "visit/line_reader.h"

namespace obrix {
namespace {

constexpr int kNumberLineSize = 50;

// The file's two lines, or nothing when they do not make a hand-over.
std::optional<HandOver> parse(host::File file) {
  HandOver h{};
  // The name line is read with room for 8 characters and its line feed
  // only; a longer line would put its rest where the record number belongs.
  if (!read_line(h.game_name, sizeof h.game_name, file)) return std::nullopt;
  const std::size_t length = host::text_length(h.game_name);
  if (length == 0 || h.game_name[length - 1] != '\n') return std::nullopt;

  char number[kNumberLineSize];
  if (!read_line(number, sizeof number, file)) return std::nullopt;
  // A number beyond the 16 bits of a record number would wrap round onto
  // some other player's record (65536 onto record 0): such a file names no
  // player. Within the range, the player file decides what exists.
  const int32_t index = host::text_to_long(number);
  if (index < INT16_MIN || index > INT16_MAX) return std::nullopt;
  h.player_index = static_cast<int16_t>(index);
  return h;
}

}  // namespace

std::optional<HandOver> take_hand_over(const char* name) {
  host::File file = host::file_open(name, "r");
  if (file == nullptr) return std::nullopt;
  const std::optional<HandOver> h = parse(file);
  host::file_close(file);
  host::delete_file(name);
  return h;
}

}  // namespace obrix
