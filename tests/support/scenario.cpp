#include "support/scenario.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/api.h"
#include "module/frame.h"
#include "support/file_faults.h"
#include "visit/messages.h"
#include "visit/records.h"

namespace obrix::test {
namespace {

// The stand-in game: a module of the same host that announces itself in
// IGMLIST.DAT and only records the calls it gets.
struct StandInGame {
  host::ModuleDescriptor descriptor{};
  int16_t state = 0;
  std::vector<GameCall> calls;
};
StandInGame game;

int16_t game_input() {
  game.calls.push_back({host::current_channel, host::current_user->state,
                        host::current_user->substate, host::input_text()});
  return 1;
}

void game_init() {
  game.descriptor = {};
  host::copy_bounded(game.descriptor.name, "Game", sizeof game.descriptor.name);
  game.descriptor.input = game_input;
  game.state = host::add_module(&game.descriptor);
  char entry[64];
  const int length =
      host::format_text(entry, sizeof entry, "%s\n%d\n`2Game\n", kGameName, game.state);
  // Appended, so the entry stands beside the Glimmerwell's whichever loads first.
  host::File f = host::file_open("IGMLIST.DAT", "ab");
  if (f == nullptr) return;
  host::file_write(entry, 1, static_cast<std::size_t>(length), f);
  host::file_close(f);
}

std::filesystem::path executable_dir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

// The catalogue text of one message: its number and a conversion per value.
std::string catalogue_text(const MessageEntry& entry) {
  std::string text = "<";
  text += std::to_string(entry.number);
  // One character per value, d for a number and anything else for text: number 5 with values "sd"
  // gives <5:%s|%d>.
  for (const char* v = entry.values; *v != '\0'; ++v) {
    text += v == entry.values ? ":" : "|";
    text += *v == 'd' ? "%d" : "%s";
  }
  return text + ">";
}

}  // namespace

std::vector<std::string> message_tokens(std::string_view output) {
  std::vector<std::string> tokens;
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (output[i] != '<') continue;
    std::size_t j = i + 1;
    while (j < output.size() && std::isdigit(static_cast<unsigned char>(output[j]))) ++j;
    // A token needs at least one digit and then > or a colon. Otherwise the search goes on one
    // character later, so in "<12<4>" the 4 is still found.
    if (j == i + 1 || j == output.size() || (output[j] != '>' && output[j] != ':')) continue;
    const std::size_t end = output.find('>', j);
    if (end == std::string_view::npos) break;
    tokens.emplace_back(output.substr(i + 1, end - i - 1));
    i = end;
  }
  return tokens;
}

void Scenario::write_config() const {
  write_file("OBRIX.MDF",
             "name = \"Glimmerwell\"\nlibrary = \"OBRIX.so\"\ninit = \"_INIT__QELTA\"\n");
  std::string mcv = "[options]\n2 = ";
  mcv += visits_allowed ? "true" : "false";
  mcv += "\n\n[messages]\n";
  for (const MessageEntry& entry : kMessageEntries) {
    if (std::find(left_out.begin(), left_out.end(), entry.number) != left_out.end()) continue;
    mcv += std::to_string(entry.number) + " = \"" + catalogue_text(entry) + "\"\n";
  }
  write_file("obrix.mcv", mcv);
  write_file("host.toml", "modules = [\"OBRIX.MDF\"]\n");
}

void Scenario::SetUp() {
  // Calls and state left by an earlier test in this process would otherwise show up in this one.
  game = StandInGame{};
  write_config();
  host::RuntimeOptions options;
  options.data_dir = data_dir();
  options.channels = channels;
  options.module_dir = executable_dir();
  options.console = &console_;
  rt_ = std::make_unique<host::Runtime>(options);

  auto error = rt_->load_linked(&game_init);
  ASSERT_TRUE(error.ok()) << error.message();
  error = load_from_host_toml ? rt_->start() : rt_->load_linked(&_INIT__QELTA);
  ASSERT_TRUE(error.ok()) << error.message();

  // The Glimmerwell's state number, read the way the game reads it.
  std::istringstream list(read_file("IGMLIST.DAT"));
  std::string line;
  while (std::getline(list, line)) {
    // The line after OBRIX is its state number; if there are several entries the last one counts.
    // Zero stays as the mark for no entry, which the assertion below catches.
    if (line == "OBRIX" && std::getline(list, line)) obrix_state_ = int16_t(std::stoi(line));
  }
  ASSERT_NE(obrix_state_, 0) << "no OBRIX entry in IGMLIST.DAT";
}

void Scenario::TearDown() {
  rt_.reset();
  // Cleared after the runtime has gone, so faults still apply while it shuts down but do not reach
  // the next test.
  host::clear_file_faults_for_test();
}

int16_t Scenario::game_state() const {
  return game.state;
}
const std::vector<GameCall>& Scenario::game_calls() const {
  return game.calls;
}

int Scenario::open(std::string_view userid) {
  const int channel = rt_->open_channel(userid);
  EXPECT_GE(channel, 0) << "no free channel";
  if (channel >= 0) rt_->take_output(channel);
  return channel;
}

PlayerRecord Scenario::player(std::string_view name) {
  PlayerRecord r;
  // The pattern runs from 0x41 to 0x75 and then repeats, so byte 53 is 0x41 again and no byte is
  // zero. The named fields are zeroed after it and set last; the order matters, and a named field
  // not set below reads as 0.
  for (std::size_t i = 0; i < kPlayerRecordSize; ++i) r.bytes[i] = uint8_t(0x41 + i % 53);
  for (const FieldEntry& f : player_fields()) {
    for (int i = 0; i < f.width; ++i) r.bytes[f.offset + i] = 0;
  }
  set_text(r, field::name, name);
  set(r, field::level, 1);
  set(r, field::hit_points, 20);
  set(r, field::hit_points_max, 20);
  set(r, field::fights_left, 10);
  set(r, field::weapon_number, 1);
  set_text(r, field::weapon_name, "Stick");
  set(r, field::armour_number, 1);
  set_text(r, field::armour_name, "Coat");
  set(r, field::strength, 10);
  set(r, field::defence, 10);
  return r;
}

// Stores a length byte and then the characters: "Stick" becomes 5 and five letters. Longer text is
// cut to the capacity, and bytes behind a shorter text keep their old contents.
void Scenario::set_text(PlayerRecord& r, TextField f, std::string_view text) {
  const std::size_t n = std::min<std::size_t>(text.size(), f.capacity);
  r.bytes[f.offset] = uint8_t(n);
  for (std::size_t i = 0; i < n; ++i) r.bytes[f.offset + 1 + i] = uint8_t(text[i]);
}

void Scenario::write_players(const std::vector<PlayerRecord>& records) {
  std::string bytes;
  for (const PlayerRecord& r : records) {
    bytes.append(reinterpret_cast<const char*>(r.bytes), kPlayerRecordSize);
  }
  write_file("GAME/PLAYER.DAT", bytes);
}

PlayerRecord Scenario::read_player(int index) const {
  PlayerRecord r{};
  const std::string bytes = read_file("GAME/PLAYER.DAT");
  const std::size_t at = std::size_t(index) * kPlayerRecordSize;
  EXPECT_LE(at + kPlayerRecordSize, bytes.size()) << "no record " << index;
  if (at + kPlayerRecordSize <= bytes.size())
    bytes.copy(reinterpret_cast<char*>(r.bytes), kPlayerRecordSize, at);
  return r;
}

int Scenario::admit(const PlayerRecord& record, std::string_view userid) {
  write_players({record});
  const int channel = open(userid);
  hand_over(channel);
  const std::vector<std::string> greeting = shown(channel);
  EXPECT_EQ(greeting.size(), 2u) << last_output_;
  if (greeting.size() == 2) {
    EXPECT_EQ(greeting[0], "7");
    EXPECT_EQ(greeting[1].substr(0, 2), "8:");
  }
  return channel;
}

void Scenario::hand_over(int channel, int record) {
  // For record 0 the file holds GAME and 0, each on its own line. It must be there before the
  // move, since admit() expects the greeting in the output as soon as the move returns.
  write_hand_over(channel, std::string(kGameName) + "\n" + std::to_string(record) + "\n");
  move_to_obrix(channel);
}

void Scenario::write_hand_over(int channel, std::string_view bytes) {
  write_file("TEMP" + std::to_string(channel) + ".TMP", bytes);
}

void Scenario::move_to_obrix(int channel) {
  rt_->move_channel(channel, obrix_state_, SUB_ARRIVE);
}

std::vector<std::string> Scenario::shown(int channel) {
  last_output_ = rt_->take_output(channel);
  return message_tokens(last_output_);
}

int16_t Scenario::word_for_roll(int n, int result) {
  // roll(n) = word * n / 32767, truncated toward zero; the smallest word
  // that reaches |result| gives it, since |n| <= 32767.
  const long an = std::labs(n), ar = std::labs(result);
  if (an == 0 || ar == 0) return 0;
  EXPECT_TRUE(ar <= an && (n < 0) == (result < 0)) << "roll(" << n << ") never gives " << result;
  // Rounding up finds the smallest word: for roll(10) to give 3, (98301 + 9) / 10 is 9831, and
  // 98310 / 32767 truncates to 3, while 9830 still gives 2. When result equals n the word is
  // 32767, the largest int16_t.
  return int16_t((ar * 32767 + an - 1) / an);
}

int16_t Scenario::last_word_for_roll(int n, int result) {
  EXPECT_TRUE(n > 0 && result >= 0 && result <= n) << "roll(" << n << ") never gives " << result;
  // One below the first word for the next result: for roll(10) and 3 that is 13107 - 1 = 13106. No
  // result lies above n, so there the largest word is the answer.
  return result >= n ? int16_t(32767) : int16_t(word_for_roll(n, result + 1) - 1);
}

void Scenario::queue_roll(int n, int result) {
  rt_->random().queue_value(word_for_roll(n, result));
}

bool Scenario::exists(const std::string& name) const {
  return std::filesystem::exists(data_dir() / name);
}

// A missing file reads as an empty string; exists() tells the two apart.
std::string Scenario::read_file(const std::string& name) const {
  std::ifstream in(data_dir() / name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void Scenario::write_file(const std::string& name, std::string_view bytes) const {
  const auto path = data_dir() / name;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace obrix::test
