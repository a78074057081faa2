// Arbitrary bytes as the accounts file, then the look-ups and the sign-up the
// log-on dialog makes.
//
// What must hold: a look-up finds only the user-id asked for, with a hash;
// a sign-up that is refused leaves the file byte for byte as it was; one
// that is accepted keeps every line the file had, in order (a carriage
// return before a line feed dropped), and adds one line, after which the new
// user-id finds exactly the new hash. A user-id that any line of the file
// names, usable or not, is never signed up again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "host/accounts/account_store.h"
#include "host/files/data_files.h"
#include "host/util/console.h"

namespace {

// The file's lines, each without its line feed and a carriage return
// before it.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    at = end + 1;
  }
  return lines;
}

// The file as the store rewrites it: its lines, each ended by a bare line
// feed.
std::string with_line_ends(const std::string& text) {
  std::string out;
  for (const std::string& line : lines_of(text)) out += line + '\n';
  return out;
}

// True when a line of the file names the user-id before its TAB.
bool names(const std::string& text, std::string_view userid) {
  for (const std::string& line : lines_of(text)) {
    if (host::same_userid(line.substr(0, line.find('\t')), userid)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const std::string hash = *host::hash_password("secret1", host::HashCost::minimum());
  const auto& dir = obrix::fuzz::scratch_dir("accounts");
  const std::string before(reinterpret_cast<const char*>(data), size);
  obrix::fuzz::write_file(dir / host::kAccountsFile, before);

  host::Console console(false);
  host::AccountStore store(dir, console);
  // The first line's user-id, whatever it is, and one the file may not hold.
  const std::string first = before.substr(0, before.find_first_of("\t\n"));
  for (const std::string& userid : {first, std::string("Newcomer")}) {
    if (const auto found = store.find(userid)) {
      FUZZ_CHECK(host::same_userid(found->userid, userid));
      FUZZ_CHECK(!found->hash.empty());
    }
  }

  const bool known = store.find("newcomer").has_value();
  const auto refused = store.add("Newcomer", hash);
  const std::string after = obrix::fuzz::read_file(dir / host::kAccountsFile);
  if (!refused.ok()) {
    FUZZ_CHECK(!refused.message().empty());
    FUZZ_CHECK(after == before);
    return 0;
  }
  FUZZ_CHECK(!known);
  FUZZ_CHECK(!names(before, "Newcomer"));
  FUZZ_CHECK(after == with_line_ends(before) + "Newcomer\t" + hash + "\n");
  const auto found = store.find("NEWCOMER");
  FUZZ_CHECK(found && found->userid == "Newcomer" && found->hash == hash);
  return 0;
}
