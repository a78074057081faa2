// Arbitrary bytes as the hand-over file TEMP0.TMP, read the way an arrival
// reads it.
//
// What must hold: the file is deleted once read, whatever it held; an
// accepted file gives a game name line of at most 8 characters and its
// line feed, taken from the file's first line; a record number written in
// plain digits is read as that number, one beyond 16 bits names no player,
// and so does a line with no digit after its blanks and sign.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "host/runtime/runtime.h"
#include "host/util/console.h"
#include "visit/hand_over.h"

namespace {

namespace fs = std::filesystem;

host::Runtime& runtime() {
  static host::Console console(false);
  static host::Runtime rt(
      {.data_dir = obrix::fuzz::scratch_dir("hand-over"), .channels = 1, .module_dir = {}, .console = &console});
  return rt;
}

// Plain decimal digits, ended by a line feed or the file's end;
// std::nullopt for any other line.
std::optional<long> plain_number(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.empty() || line.size() > 9) return std::nullopt;
  long value = 0;
  for (char c : line) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// A line the record number cannot be: no digit after the blanks and the
// sign that may stand before it.
bool not_a_number(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && (line[at] == ' ' || (line[at] >= '\t' && line[at] <= '\r'))) ++at;
  if (at < line.size() && (line[at] == '+' || line[at] == '-')) ++at;
  return at == line.size() || line[at] < '0' || line[at] > '9';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const fs::path& dir = runtime().data_dir();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  obrix::fuzz::write_file(dir / "TEMP0.TMP", bytes);
  const auto taken = obrix::take_hand_over("TEMP0.TMP");
  FUZZ_CHECK(!fs::exists(dir / "TEMP0.TMP"));

  const std::size_t end = bytes.find('\n');
  const std::string_view first = bytes.substr(0, end);
  const std::string_view rest = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
  const std::size_t second_end = rest.find('\n');
  const std::string_view second =
      second_end == std::string_view::npos ? rest : rest.substr(0, second_end + 1);
  const bool plain_name = first.find_first_of(std::string_view("\r\0", 2)) == std::string_view::npos;
  if (taken) {
    const std::size_t length = strnlen(taken->game_name, sizeof taken->game_name);
    FUZZ_CHECK(length >= 1 && length <= 9 && taken->game_name[length - 1] == '\n');
    if (plain_name) FUZZ_CHECK(std::string_view(taken->game_name, length - 1) == first);
  }
  if (plain_name && end != std::string_view::npos && first.size() <= 8 && !rest.empty()) {
    if (const auto number = plain_number(second)) {
      const bool fits = *number >= INT16_MIN && *number <= INT16_MAX;
      FUZZ_CHECK(taken.has_value() == fits);
      if (fits) FUZZ_CHECK(taken->player_index == *number);
    }
  }
  if (plain_name && first.size() > 8) FUZZ_CHECK(!taken);
  // A file whose record line holds anything but digits names no player.
  if (end != std::string_view::npos && first.size() <= 8 && not_a_number(second) &&
      second.find('\0') == std::string_view::npos)
    FUZZ_CHECK(!taken);
  if (end == std::string_view::npos || rest.empty()) FUZZ_CHECK(!taken);
  return 0;
}
