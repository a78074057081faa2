#include "game/character.h"

#include <algorithm>
#include <cstring>

#include "game/channels.h"
#include "game/player_file.h"
#include "player/gear.h"
#include "text/ascii.h"
#include "text/colour.h"

namespace haldrim {
namespace {

using obrix::PlayerRecord;
namespace field = obrix::field;

// The starting ladder rows: a short sword and a leather vest, so that an
// exchange can go down as well as up.
constexpr int kStartWeaponRow = 3;
constexpr int kStartArmourRow = 3;
// Strength and defence before the gear's worth is added.
constexpr int16_t kBaseStrength = 10;
constexpr int16_t kBaseDefence = 5;
constexpr int16_t kStartLevel = 3;
constexpr int16_t kStartHitPoints = 45;
constexpr int16_t kStartFights = 10;
constexpr int32_t kStartGold = 6000;
constexpr int16_t kStartGems = 3;
constexpr int16_t kStartCharm = 5;

// A length-prefixed text field: the length byte, the characters and, when
// there is room, a zero byte after them.
void put_text(PlayerRecord& r, obrix::TextField f, std::string_view text) {
  const std::size_t length = std::min<std::size_t>(text.size(), f.capacity);
  r.bytes[f.offset] = static_cast<uint8_t>(length);
  std::memcpy(r.bytes + f.offset + 1, text.data(), length);
  if (length < f.capacity) r.bytes[f.offset + 1 + length] = 0;
}

// True when the translated text shows at least one character besides its
// escape sequences and line ends.
bool shows_something(std::string_view translated) {
  for (std::size_t i = 0; i < translated.size(); ++i) {
    const char c = translated[i];
    if (c == '\x1b') {
      // ESC [ parameters, up to the final letter.
      while (i + 1 < translated.size() &&
             !(translated[i + 1] >= '@' && translated[i + 1] <= '~' && translated[i + 1] != '[')) {
        ++i;
      }
      ++i;
      continue;
    }
    if (c != '\n' && c != ' ') return true;
  }
  return false;
}

}  // namespace

bool leaves_at_name(std::string_view typed) {
  return typed.empty() || obrix::same_folded(obrix::trim(typed), "q");
}

NameProblem check_name(std::string_view typed, std::string& name) {
  typed = obrix::trim(typed);
  if (typed.empty()) return NameProblem::kEmpty;
  if (typed.size() > kNameCapacity) return NameProblem::kTooLong;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    const auto c = static_cast<unsigned char>(typed[i]);
    if (c < 32 || c > 126) return NameProblem::kUnfit;
    // The clear-screen code would wipe the screen of everyone shown the name.
    if (c == '`' && i + 1 < typed.size() && typed[i + 1] == 'c') return NameProblem::kUnfit;
  }
  if (!shows_something(obrix::colour_translate(typed))) return NameProblem::kUnfit;
  name.assign(typed);
  return NameProblem::kNone;
}

PlayerRecord new_character(std::string_view name, std::string_view owner, uint8_t sex,
                           uint8_t class_id) {
  obrix::build_weapon_table();
  obrix::build_armour_table();
  const obrix::GearRow& weapon = obrix::weapon_table[kStartWeaponRow];
  const obrix::GearRow& armour = obrix::armour_table[kStartArmourRow];

  PlayerRecord r{};
  put_text(r, field::name, name);
  set_owner(r, owner);
  obrix::set(r, field::level, kStartLevel);
  obrix::set(r, field::hit_points, kStartHitPoints);
  obrix::set(r, field::hit_points_max, kStartHitPoints);
  obrix::set(r, field::weapon_number, static_cast<int16_t>(kStartWeaponRow));
  put_text(r, field::weapon_name, std::string_view(weapon.name, weapon.name_length));
  obrix::set(r, field::strength, static_cast<int16_t>(kBaseStrength + weapon.value));
  obrix::set(r, field::armour_number, static_cast<int16_t>(kStartArmourRow));
  put_text(r, field::armour_name, std::string_view(armour.name, armour.name_length));
  obrix::set(r, field::defence, static_cast<int16_t>(kBaseDefence + armour.value));
  obrix::set(r, field::fights_left, kStartFights);
  obrix::set(r, field::gold, kStartGold);
  obrix::set(r, field::gems, kStartGems);
  obrix::set(r, field::charm, kStartCharm);
  obrix::set(r, field::experience, 0);
  obrix::set(r, field::sex, sex);
  obrix::set(r, field::class_id, class_id);
  return r;
}

}  // namespace haldrim
