// A whole visit driven by outside input: the hand-over file, IGMLIST.DAT, the
// player file and the keys all come from the fuzzer (each part a length
// byte, then that many bytes, the player file's length counted in 8s; the
// keys are the rest).
//
// What must hold: the player file keeps its size, and no record changes
// but the one the hand-over file names; the hand-over file is gone once
// read; IGMLIST.DAT is only read; the visit log holds at most the line of
// this user and game; the channel is free afterwards.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "host/api.h"
#include "host/hand_over.h"
#include "visit_world.h"

namespace {

namespace fs = std::filesystem;
using obrix::fuzz::kRecordSize;

// Splits off the next part: a length byte, then that many bytes.
std::string_view take(std::string_view& in, std::size_t scale) {
  if (in.empty()) return {};
  const std::size_t n = std::min<std::size_t>(in.size() - 1, static_cast<uint8_t>(in[0]) * scale);
  std::string_view part = in.substr(1, n);
  in.remove_prefix(n + 1);
  return part;
}

// The record number a hand-over file names, read as the module reads it
// (the second line's leading digits, at most 49 characters of it).
long named_record(std::string_view hand_over) {
  const std::size_t end = hand_over.find('\n');
  if (end == std::string_view::npos) return -1;
  const std::string number(hand_over.substr(end + 1, 49));
  return host::text_to_long(number.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  obrix::fuzz::World& w = obrix::fuzz::world();
  const std::string_view hand_over = take(in, 1);
  const std::string_view igmlist = take(in, 2);
  const std::string_view players = take(in, 8);
  const std::string_view keys = in;

  fs::remove(w.dir / "obrix.dat");
  obrix::fuzz::write_file(w.dir / host::kModuleList, igmlist);
  obrix::fuzz::write_file(w.dir / obrix::fuzz::kPlayerFile, players);
  obrix::fuzz::write_file(w.dir / "TEMP0.TMP", hand_over);

  (void)obrix::fuzz::play_visit("Ann", keys);

  FUZZ_CHECK(!fs::exists(w.dir / "TEMP0.TMP"));
  FUZZ_CHECK(obrix::fuzz::read_file(w.dir / host::kModuleList) == igmlist);
  const std::string after = obrix::fuzz::read_file(w.dir / obrix::fuzz::kPlayerFile);
  FUZZ_CHECK(after.size() == players.size());
  const long own = named_record(hand_over);
  for (std::size_t at = 0; at < after.size(); at += kRecordSize) {
    if (static_cast<long>(at / kRecordSize) == own) continue;
    FUZZ_CHECK(after.compare(at, kRecordSize, players.substr(at, kRecordSize)) == 0);
  }
  const std::string log = obrix::fuzz::read_file(w.dir / "obrix.dat");
  if (!log.empty()) {
    std::string name_line(hand_over.substr(0, hand_over.find('\n') + 1));
    if (name_line.size() >= 2 && name_line[name_line.size() - 2] == '\r') name_line.erase(name_line.size() - 2, 1);
    FUZZ_CHECK(log == "Ann" + name_line);
  }
  return 0;
}
