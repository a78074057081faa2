#include "visit/hand_over.h"

#include <cstdint>

#include "host/api.h"
#include "visit/line_reader.h"
#include "visit/number_line.h"

namespace obrix {
namespace {

constexpr int kNumberLineSize = 50;

}  // namespace

// The record line as read (at most kNumberLineSize - 1 bytes), the way the
// game's own reader takes it: blanks, a sign, digits, the rest ignored.
// A line without digits ("abc", an empty line), a negative number and one
// beyond the 16 bits of a record number name no player: read the usual way
// they would name record 0 or, wrapped round, another record than the one
// meant, and someone else's record would be used.
std::optional<int16_t> record_number(const char* line) {
  const bool cut =
      host::text_length(line) == kNumberLineSize - 1 && line[kNumberLineSize - 2] != '\n';
  return state_line_number(line, cut);
}

namespace {

// The file's two lines, or nothing when they do not make a hand-over; then
// `why` says what is wrong with them.
std::optional<HandOver> parse(host::File file, const char*& why) {
  HandOver h{};
  // The name line is read with room for 8 characters and its line feed
  // only; a longer line would put its rest where the record number belongs.
  why = "it is empty";
  if (!read_line(h.game_name, sizeof h.game_name, file)) return std::nullopt;
  const std::size_t length = host::text_length(h.game_name);
  why = "its first line is no game name of 1 to 8 characters";
  if (length == 0 || h.game_name[length - 1] != '\n') return std::nullopt;

  char number[kNumberLineSize];
  why = "it has no second line";
  if (!read_line(number, sizeof number, file)) return std::nullopt;
  const std::optional<int16_t> index = record_number(number);
  why = "its second line is no record number from 0 to 32767";
  if (!index) return std::nullopt;
  h.player_index = *index;
  why = nullptr;
  return h;
}

}  // namespace

std::optional<HandOver> take_hand_over(const char* name, const char** unusable) {
  if (unusable != nullptr) *unusable = nullptr;
  host::File file = host::file_open(name, "r");
  if (file == nullptr) return std::nullopt;
  const char* why = nullptr;
  const std::optional<HandOver> h = parse(file, why);
  if (unusable != nullptr) *unusable = why;
  host::file_close(file);
  host::delete_file(name);
  return h;
}

}  // namespace obrix
