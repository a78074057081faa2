/*
 * Keeps the record's layout as one table and reads and writes fields straight in the byte array,
 * so a set leaves the bytes around its field alone. The list without the game's own field is
 * filtered from that table at compile time. Wider numbers pass through two helpers that work by
 * shifts, so neither the machine's byte order nor alignment matters. No accessor checks its
 * offset: a handle must lie within the 236 bytes.
 */
#include "player/record.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace obrix {
namespace {

// The layout of the game's player record, as far as the module and the
// game know it. Every byte not named here travels through untouched.
constexpr FieldEntry kPlayerLayout[] = {
    {"name", 0, 21, FieldType::kLengthPrefixed},
    {"owner", field::owner.offset, field::owner.capacity + 1, FieldType::kNulPadded},
    {"hit_points", 72, 2, FieldType::kInt16},
    {"hit_points_max", 78, 2, FieldType::kInt16},
    {"weapon_number", 80, 2, FieldType::kInt16},
    {"weapon_name", 82, 21, FieldType::kLengthPrefixed},
    {"fights_left", 105, 2, FieldType::kInt16},
    {"word_107", 107, 2, FieldType::kUInt16},
    {"gold", 109, 4, FieldType::kInt32},
    {"defence", 117, 2, FieldType::kInt16},
    {"strength", 119, 2, FieldType::kInt16},
    {"charm", 121, 2, FieldType::kInt16},
    {"level", 127, 2, FieldType::kInt16},
    {"armour_name", 131, 21, FieldType::kLengthPrefixed},
    {"armour_number", 152, 2, FieldType::kInt16},
    {"gems", 156, 2, FieldType::kInt16},
    {"experience", 158, 4, FieldType::kInt32},
    {"sex", 162, 1, FieldType::kUInt8},
    {"class_id", 179, 1, FieldType::kUInt8},
    {"flag_180", 180, 2, FieldType::kUInt16},
    {"word_210", 210, 2, FieldType::kUInt16},
    {"class_counters", 214, 3, FieldType::kUInt8x3},
};

// The game's own fields, which the module neither names nor shows.
constexpr bool games_own(const FieldEntry& f) {
  // The type is the mark: a module field given the NUL-padded type would drop out of
  // player_fields().
  return f.type == FieldType::kNulPadded;
}

// The array below needs its size as a constant, so the entries are counted first: 22 in the
// layout, less the owner, make 21.
constexpr std::size_t kModuleFieldCount = [] {
  std::size_t n = 0;
  for (const FieldEntry& f : kPlayerLayout) n += games_own(f) ? 0 : 1;
  return n;
}();

constexpr std::array<FieldEntry, kModuleFieldCount> kPlayerFields = [] {
  std::array<FieldEntry, kModuleFieldCount> out{};
  std::size_t n = 0;
  for (const FieldEntry& f : kPlayerLayout) {
    if (!games_own(f)) out[n++] = f;
  }
  return out;
}();

// Starts at the highest byte, each shift making room for the next lower one: bytes 2C 01 give
// 0x01, then 0x012C, which is 300.
uint32_t read_le(const PlayerRecord& r, uint16_t offset, int width) {
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | r.bytes[offset + i];
  return v;
}

void write_le(PlayerRecord& r, uint16_t offset, int width, uint32_t v) {
  for (int i = 0; i < width; ++i) r.bytes[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

PlayerRecord player_copy;

std::span<const FieldEntry> player_layout() {
  return kPlayerLayout;
}

std::span<const FieldEntry> player_fields() {
  return kPlayerFields;
}

int16_t get(const PlayerRecord& r, Int16Field f) {
  // The helper returns bare bits; the cast restores the sign, so FF FF arrives as 65535 and leaves
  // as -1.
  return static_cast<int16_t>(read_le(r, f.offset, 2));
}
int32_t get(const PlayerRecord& r, Int32Field f) {
  return static_cast<int32_t>(read_le(r, f.offset, 4));
}
uint8_t get(const PlayerRecord& r, UInt8Field f) {
  return r.bytes[f.offset];
}

void set(PlayerRecord& r, Int16Field f, int16_t v) {
  write_le(r, f.offset, 2, static_cast<uint16_t>(v));
}
void set(PlayerRecord& r, Int32Field f, int32_t v) {
  write_le(r, f.offset, 4, static_cast<uint32_t>(v));
}
void set(PlayerRecord& r, UInt8Field f, uint8_t v) {
  r.bytes[f.offset] = v;
}

std::string_view get_text(const PlayerRecord& r, TextField f) {
  // A length byte beyond the field's room is the game's mistake; the text
  // never reaches past the field.
  const std::size_t length = std::min<std::size_t>(r.bytes[f.offset], f.capacity);
  // The view points into the record: it changes with the record and must not outlive it.
  return {reinterpret_cast<const char*>(r.bytes + f.offset + 1), length};
}

uint8_t& class_counter(PlayerRecord& r, int index) {
  // An index outside the range lands on the nearest counter: -1 gives byte 214, 7 gives byte 216.
  return r.bytes[field::class_counters + std::clamp(index, 0, 2)];
}

std::string owner_of(const PlayerRecord& r) {
  const char* start = reinterpret_cast<const char*>(r.bytes + field::owner.offset);
  const void* end = std::memchr(start, 0, field::owner.capacity + 1);
  const std::size_t length = end != nullptr
                                 ? static_cast<std::size_t>(static_cast<const char*>(end) - start)
                                 : field::owner.capacity;
  return std::string(start, length);
}

void set_owner(PlayerRecord& r, std::string_view userid) {
  const std::size_t length = std::min<std::size_t>(userid.size(), field::owner.capacity);
  // Clearing all 31 bytes first leaves nothing of a longer old id and keeps a NUL at byte 51
  // behind a 30-character one. A userid that views this same field would be wiped before it is
  // copied.
  std::memset(r.bytes + field::owner.offset, 0, field::owner.capacity + 1);
  std::memcpy(r.bytes + field::owner.offset, userid.data(), length);
}

}  // namespace obrix
