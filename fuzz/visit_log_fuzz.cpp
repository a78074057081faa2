// Arbitrary bytes as the visit log (obrix.dat), then a visit by a user whose
// line may or may not be in it.
//
// What must hold: the log is only ever appended to: a user whose line it
// holds is sent back (message 4) and the log left as it was; anyone else
// gets one line appended, user-id and game name, and nothing else changes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "host/hand_over.h"
#include "visit_world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  obrix::fuzz::World& w = obrix::fuzz::world();
  const std::string before(reinterpret_cast<const char*>(data), size);
  obrix::fuzz::write_file(w.dir / "obrix.dat", before);
  obrix::fuzz::write_file(w.dir / host::kModuleList, obrix::fuzz::game_list_entry());
  obrix::fuzz::write_file(w.dir / obrix::fuzz::kPlayerFile, std::string(obrix::fuzz::kRecordSize, '\0'));
  obrix::fuzz::write_file(w.dir / "TEMP0.TMP", "GAME\n0\n");

  const std::string shown = obrix::fuzz::play_visit("Ann", "q");
  const std::string after = obrix::fuzz::read_file(w.dir / "obrix.dat");
  constexpr std::string_view line = "AnnGAME\n";
  const bool sent_back = shown.find("<4>") != std::string::npos;
  if (sent_back) {
    FUZZ_CHECK(after == before);
  } else {
    FUZZ_CHECK(after == before + std::string(line));
  }
  // Where the log plainly holds the line, or plainly does not, the answer
  // is known (a line feed ends a line; text mode drops a CR before it).
  constexpr std::string_view after_feed = "\nAnnGAME\n";
  const bool holds = before.starts_with(line) || before.find(after_feed) != std::string::npos;
  const bool lacks = before.find("AnnGAME") == std::string::npos;
  if (holds) FUZZ_CHECK(sent_back);
  if (lacks) FUZZ_CHECK(!sent_back);
  return 0;
}
