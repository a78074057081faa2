// The 236-byte record of the game's player file, with its field layout kept
// as data (one table: the module's fields and the game's owner field) and
// typed little-endian accessors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace obrix {

inline constexpr std::size_t kPlayerRecordSize = 236;

struct PlayerRecord {
  uint8_t bytes[kPlayerRecordSize];
};

enum class FieldType {
  kLengthPrefixed,
  kInt16,
  kUInt16,
  kInt32,
  kUInt8,
  kUInt8x3,
  kNulPadded,  // NUL-terminated, NUL-padded text: width - 1 characters at most
};

struct FieldEntry {
  const char* name;
  uint16_t offset;
  uint16_t width;  // bytes, length byte included
  FieldType type;
};

// The whole layout, in offset order: every field the module names, and the
// game's own owner field.
std::span<const FieldEntry> player_layout();
// Every field the module names, in offset order: the layout without the
// game's own fields.
std::span<const FieldEntry> player_fields();

// Typed field handles. The offsets are checked against player_fields().
struct Int16Field { uint16_t offset; };
struct Int32Field { uint16_t offset; };
struct UInt8Field { uint16_t offset; };
struct TextField { uint16_t offset; uint16_t capacity; };  // length byte, then capacity chars
struct NulPaddedField {
  uint16_t offset;
  uint16_t capacity;
};  // capacity chars, then a NUL

namespace field {
inline constexpr TextField name{0, 20};
// The game's: the owner's user-id, by which the game finds a user's
// character. The module never reads or writes it.
inline constexpr NulPaddedField owner{21, 30};
inline constexpr Int16Field hit_points{72};
inline constexpr Int16Field hit_points_max{78};
inline constexpr Int16Field weapon_number{80};
inline constexpr TextField weapon_name{82, 20};
inline constexpr Int16Field fights_left{105};
inline constexpr Int16Field word_107{107};
inline constexpr Int32Field gold{109};
inline constexpr Int16Field defence{117};
inline constexpr Int16Field strength{119};
inline constexpr Int16Field charm{121};
inline constexpr Int16Field level{127};
inline constexpr TextField armour_name{131, 20};
inline constexpr Int16Field armour_number{152};
inline constexpr Int16Field gems{156};
inline constexpr Int32Field experience{158};
inline constexpr UInt8Field sex{162};
inline constexpr UInt8Field class_id{179};
inline constexpr Int16Field flag_180{180};
inline constexpr Int16Field word_210{210};
inline constexpr uint16_t class_counters = 214;  // three 8-bit counters: 214, 215, 216
}  // namespace field

int16_t get(const PlayerRecord& r, Int16Field f);
int32_t get(const PlayerRecord& r, Int32Field f);
uint8_t get(const PlayerRecord& r, UInt8Field f);
void set(PlayerRecord& r, Int16Field f, int16_t v);
void set(PlayerRecord& r, Int32Field f, int32_t v);
void set(PlayerRecord& r, UInt8Field f, uint8_t v);
// The text of a length-prefixed field: at most `capacity` characters, even
// when the length byte says more.
std::string_view get_text(const PlayerRecord& r, TextField f);
uint8_t& class_counter(PlayerRecord& r, int index);  // index 0..2
// The text up to the first NUL, at most `capacity` characters.
std::string owner_of(const PlayerRecord& r);
// The field cleared to NULs, then at most `capacity` characters of userid.
void set_owner(PlayerRecord& r, std::string_view userid);

// The module's one working copy of a record, shared by all channels.
extern PlayerRecord player_copy;

// What the player is told when the record cannot be read, or a change to it
// cannot be stored; the same words wherever it happens.
inline constexpr const char* kRecordNotReadText = "\n  Error:  Could not read your player record.\n\n";
inline constexpr const char* kRecordNotSavedText = "\n  Error:  Could not save your player record.\n\n";

}  // namespace obrix
