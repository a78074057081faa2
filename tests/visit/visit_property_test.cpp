// Random whole visits, several at once on different records of one player
// file, through the menu, every activity, the offers and the exchanges: no
// key ever changes a byte outside the fields the activities and the
// exchange name, nor any record but the visiting player's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "player/record.h"
#include "support/scenario.h"

namespace obrix::test {
namespace {

constexpr int kRecords = 5;
constexpr int kVisitsPerSeed = 400;
constexpr int kMaxKeysPerVisit = 40;
constexpr int kConcurrent = 3;  // visits open at the same time, each on its own record

// The bytes that the activities and the exchange may change.
struct Span {
  uint16_t offset;
  uint16_t width;
};
// clang-format off
constexpr Span kChangeable[] = {
    {field::hit_points.offset, 2},    {field::hit_points_max.offset, 2},
    {field::weapon_number.offset, 2}, {field::weapon_name.offset, 21},
    {field::fights_left.offset, 2},   {field::word_107.offset, 2},
    {field::gold.offset, 4},          {field::defence.offset, 2},
    {field::strength.offset, 2},      {field::charm.offset, 2},
    {field::armour_name.offset, 21},  {field::armour_number.offset, 2},
    {field::gems.offset, 2},          {field::experience.offset, 4},
    {field::flag_180.offset, 2},      {field::word_210.offset, 2},
    {field::class_counters, 3},
};
// clang-format on

std::array<bool, kPlayerRecordSize> changeable_mask() {
  std::array<bool, kPlayerRecordSize> mask{};
  for (const Span& s : kChangeable)
    for (int i = 0; i < s.width; ++i) mask[s.offset + i] = true;
  return mask;
}

// Keys a player might press, the ones some handler knows most often; "r"
// and "q" end a visit from the menu, "/" and "-" open a line that the next
// Enter ends.
constexpr std::string_view kKeys = "ddttmmccllggffbbvvsskkyynn??\r\rx/-qrDTMCLGFY1 ";

PlayerRecord record_of(const std::string& file, int index) {
  PlayerRecord r;
  file.copy(reinterpret_cast<char*>(r.bytes), kPlayerRecordSize,
            std::size_t(index) * kPlayerRecordSize);
  return r;
}

class VisitProperty : public Scenario {
 protected:
  VisitProperty() { channels = kConcurrent + 1; }

  std::mt19937 rng;

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  // Mostly ordinary values, often the edges where arithmetic goes wrong.
  template <class T>
  T value(T low, T high, std::initializer_list<T> edges) {
    if (pick(3) == 0) return edges.begin()[pick(int(edges.size()))];
    return std::uniform_int_distribution<long long>(low, high)(rng);
  }
  // A draw for random_word: now and then exactly 0 or the top value.
  int16_t word() {
    const int k = pick(10);
    return k == 0 ? 0 : k == 1 ? 32767 : int16_t(pick(32768));
  }

  PlayerRecord random_record(int n) {
    using L16 = std::numeric_limits<int16_t>;
    using L32 = std::numeric_limits<int32_t>;
    PlayerRecord r = player(std::string("P").append(std::to_string(n)));
    set(r, field::level,
        value<int16_t>(1, 60, {0, 3, 57, 58, 181, 182, L16::max(), -1, L16::min()}));
    set(r, field::hit_points, value<int16_t>(1, 200, {0, L16::max(), L16::min()}));
    set(r, field::hit_points_max, value<int16_t>(1, 200, {10, 19, L16::max(), L16::min()}));
    set(r, field::fights_left, value<int16_t>(0, 20, {0, -1, L16::max(), L16::min()}));
    set(r, field::word_107, value<int16_t>(0, 100, {-1}));
    set(r, field::gold,
        value<int32_t>(0, 100000, {99, 100, 4999, 5000, 49999, 50000, -1, L32::max(), L32::min()}));
    set(r, field::defence, value<int16_t>(0, 100, {2, 3, L16::max(), L16::min()}));
    set(r, field::strength, value<int16_t>(0, 100, {2, 3, L16::max(), L16::min()}));
    set(r, field::charm, value<int16_t>(0, 100, {L16::max(), L16::min()}));
    set(r, field::gems, value<int16_t>(0, 100, {L16::max()}));
    set(r, field::experience, value<int32_t>(0, 1000000, {L32::max(), L32::min(), -1}));
    set(r, field::sex, uint8_t(pick(3)));
    set(r, field::class_id, uint8_t(pick(6)));
    set(r, field::flag_180, value<int16_t>(0, 2, {-1}));
    set(r, field::word_210, value<int16_t>(0, 100, {L16::max()}));
    set(r, field::weapon_number, value<int16_t>(0, 15, {0, 1, 15, 16, -1}));
    set(r, field::armour_number, value<int16_t>(0, 15, {0, 1, 15, 16, -1}));
    for (int i = 0; i < 3; ++i) class_counter(r, i) = uint8_t(value<int>(0, 255, {254, 255}));
    return r;
  }

  // The first broken rule after a key of the visit on `record`, or "".
  std::string check(const std::string& original, std::vector<PlayerRecord>& last, int record) {
    static const std::array<bool, kPlayerRecordSize> mask = changeable_mask();
    const std::string now = read_file("GAME/PLAYER.DAT");
    if (now.size() != original.size())
      return "the file's size changed to " + std::to_string(now.size());
    for (int j = 0; j < kRecords; ++j) {
      const PlayerRecord was = record_of(original, j), is = record_of(now, j);
      for (std::size_t b = 0; b < kPlayerRecordSize; ++b) {
        if (!mask[b] && was.bytes[b] != is.bytes[b]) {
          return "record " + std::to_string(j) + " byte " + std::to_string(b) + " changed";
        }
      }
      if (j != record && std::memcmp(last[j].bytes, is.bytes, kPlayerRecordSize) != 0) {
        return "record " + std::to_string(j) + " changed by another player's key";
      }
    }
    const PlayerRecord is = record_of(now, record);
    // Only a purchase moves gold, only down; experience only ever rises.
    if (get(is, field::gold) > get(last[record], field::gold)) return "gold rose";
    if (get(is, field::experience) < get(last[record], field::experience)) return "experience fell";
    last[record] = is;
    return "";
  }
};

struct Visit {
  int channel = -1;
  int record = -1;
  int keys_left = 0;
  std::string keys;  // pressed so far, for the failure report
};

TEST_F(VisitProperty, KeysChangeOnlyTheVisitingPlayersNamedFields) {
  for (const unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    rng.seed(seed);
    std::vector<PlayerRecord> records;
    for (int n = 0; n < kRecords; ++n) records.push_back(random_record(n));
    write_players(records);
    const std::string original = read_file("GAME/PLAYER.DAT");
    std::vector<PlayerRecord> last = records;

    std::vector<Visit> open_visits;
    int started = 0;
    int users = 0;
    while (started < kVisitsPerSeed || !open_visits.empty()) {
      if (started < kVisitsPerSeed && int(open_visits.size()) < kConcurrent && pick(3) == 0) {
        // A new visit on a record no open visit holds, by a new user.
        Visit v;
        do {
          v.record = pick(kRecords);
        } while (std::any_of(open_visits.begin(), open_visits.end(),
                             [&](const Visit& o) { return o.record == v.record; }));
        v.channel = open(std::string("U").append(std::to_string(seed)).append("_").append(std::to_string(users++)));
        ASSERT_GE(v.channel, 0);
        v.keys_left = 1 + pick(kMaxKeysPerVisit);
        hand_over(v.channel, v.record);
        shown(v.channel);
        open_visits.push_back(v);
        ++started;
        continue;
      }
      if (open_visits.empty()) continue;
      const std::size_t at = std::size_t(pick(int(open_visits.size())));
      Visit& v = open_visits[at];
      while (rt().random().queued() < 4) rt().random().queue_value(word());
      const char key = kKeys[std::size_t(pick(int(kKeys.size())))];
      v.keys += key;
      press(v.channel, std::string(1, key));
      shown(v.channel);
      const std::string broken = check(original, last, v.record);
      ASSERT_EQ(broken, "") << "visit of record " << v.record << " after keys \"" << v.keys << "\"";
      // The visit ends when the player leaves for the game, or the caller hangs up.
      if (state_of(v.channel) != obrix_state() || --v.keys_left == 0) {
        rt().hang_up(v.channel);
        open_visits.erase(open_visits.begin() + long(at));
      }
    }
  }
}

}  // namespace
}  // namespace obrix::test
