// The data directory's own files: the player file, the module list, hand-over
// files and the accounts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "check/pieces.h"
#include "game/haldrim.h"
#include "host/accounts/account_store.h"
#include "host/config/host_config.h"
#include "host/files/data_files.h"
#include "host/files/file_names.h"
#include "host/hand_over.h"
#include "host/util/console.h"
#include "host/util/regular_file.h"
#include "host/util/replace_file.h"
#include "player/record.h"
#include "player/record_file.h"
#include "text/ascii.h"
#include "visit/number_line.h"

namespace check::detail {
namespace {

namespace fs = std::filesystem;

// The name as the operator would type it: '/' between components.
std::string shown(std::string_view dos_name) {
  std::string out(dos_name);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

// True when something is there under the name, a file or not.
bool is_there(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// Lines of a text file read in text mode: a carriage return before a line
// feed is dropped. A last line without its line feed counts too. A file
// that cannot be read (not a regular file, say) is named in out instead.
std::optional<std::vector<std::string>> text_lines(const fs::path& path,
                                                   std::string_view shown_name, Problems& out) {
  std::string content;
  if (const host::RegularFileRead read = host::read_regular_file(path, content); !read.ok) {
    out.push_back(fmt::format("{}: cannot be read: {}", shown_name, read.reason));
    return std::nullopt;
  }
  std::istringstream in(std::move(content));
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::optional<long> decimal(const std::string& text) {
  if (text.empty() || text.size() > 6) return std::nullopt;
  long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    out += (u >= 32 && u < 127) ? std::string(1, c) : fmt::format("\\x{:02X}", u);
  }
  return out + "\"";
}

}  // namespace

void check_player_file(const fs::path& data_dir, Problems& out) {
  const auto path = host::map_file_name(data_dir, haldrim::kPlayerFile);
  if (!path || !is_there(*path)) return;  // the game makes it when it first needs it
  host::RegularFileRead opened;
  const int fd = host::open_regular_file(*path, opened);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    out.push_back(fmt::format("{}: cannot be read: {}", shown(haldrim::kPlayerFile),
                              fd < 0 ? opened.reason : std::strerror(errno)));
    if (fd >= 0) ::close(fd);
    return;
  }
  ::close(fd);
  const auto [records, tail] = obrix::count_records(static_cast<std::uintmax_t>(st.st_size));
  if (tail == 0) return;
  out.push_back(fmt::format(
      "{}: {} byte{} after its {} whole record{} ({} bytes each): the town book is damaged and no "
      "character can enter; mend it with: obrix-player repair {}",
      shown(haldrim::kPlayerFile), tail, tail == 1 ? "" : "s", records, records == 1 ? "" : "s",
      obrix::kPlayerRecordSize, path->string()));
}

void check_module_list(const fs::path& data_dir, const std::vector<Listed>& listed, Problems& out) {
  const auto path = host::map_file_name(data_dir, host::kModuleList);
  if (!path || !is_there(*path)) return;
  const std::string file = host::kModuleList;
  const auto read = text_lines(*path, file, out);
  if (!read) return;
  const std::vector<std::string>& lines = *read;
  for (std::size_t at = 0; at < lines.size(); at += 3) {
    const int line = static_cast<int>(at) + 1;
    const std::string& name = lines[at];
    if (at + 3 > lines.size()) {
      out.push_back(
          fmt::format("{}:{}: the entry {} is cut short: an entry is three lines (name, state "
                      "number, menu line)",
                      file, line, quoted(name)));
      break;
    }
    // Read as the game and the way back read it, so check agrees with play.
    const auto state = obrix::state_line_number(lines[at + 1].c_str());
    if (!state) {
      out.push_back(fmt::format("{}:{}: the entry {} has {} for its state number, not a number",
                                file, line + 1, quoted(name), quoted(lines[at + 1])));
      continue;
    }
    if (*state < 1 || static_cast<std::size_t>(*state) > listed.size()) {
      out.push_back(
          fmt::format("{}:{}: the entry {} names state {}: no loaded module has it ({} lists {} "
                      "module{})",
                      file, line + 1, quoted(name), *state, host::kHostConfigFile, listed.size(),
                      listed.size() == 1 ? "" : "s"));
      continue;
    }
    const Listed& module = listed[static_cast<std::size_t>(*state) - 1];
    if (module.known == nullptr) continue;
    if (module.known->list_name.empty() || name == module.known->list_name) continue;
    if (module.known->is_game) {
      out.push_back(fmt::format("{}:{}: the entry {} names state {}, which is the game {} itself",
                                file, line + 1, quoted(name), *state, module.mdf));
    } else {
      out.push_back(
          fmt::format("{}:{}: the entry {} names state {}, which is {} ({}), whose entry is {}",
                      file, line + 1, quoted(name), *state, module.known->shown_as, module.mdf,
                      quoted(std::string(module.known->list_name))));
    }
  }
}

void check_hand_over_files(const fs::path& data_dir, Problems& out) {
  std::error_code ec;
  std::vector<std::string> found;
  for (fs::directory_iterator it(data_dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    const std::string upper = obrix::upper_cased(name);
    const std::string_view prefix = host::kHandOverPrefix;
    const std::string_view suffix = host::kHandOverSuffix;
    if (upper.size() <= prefix.size() + suffix.size() || !upper.starts_with(prefix) ||
        !upper.ends_with(suffix))
      continue;
    if (!decimal(upper.substr(prefix.size(), upper.size() - prefix.size() - suffix.size())))
      continue;
    found.push_back(name);
  }
  std::sort(found.begin(), found.end());
  for (const std::string& name : found) {
    out.push_back(
        fmt::format("{}: a hand-over file that no module has taken; it is left from a session "
                    "that ended and can be deleted",
                    name));
  }
}

void check_accounts(const fs::path& data_dir, Problems& out) {
  // The store reports what it cannot use as it reads the file, the same
  // way for the running host; a quiet console collects it.
  host::Console quiet(false);
  host::AccountStore store(data_dir, quiet);
  const auto unreadable = store.check();
  for (const std::string& line : quiet.lines()) out.push_back(line);
  if (!unreadable.ok()) out.push_back(unreadable.message());
  // What the store writes goes to a temporary beside the file first, which
  // then replaces it; one still there is from a change that did not finish.
  std::error_code ec;
  std::vector<std::string> left;
  for (fs::directory_iterator it(data_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (host::is_replace_temporary(name, host::kAccountsFile)) left.push_back(name);
  }
  std::sort(left.begin(), left.end());
  for (const std::string& name : left) {
    out.push_back(
        fmt::format("{}: a temporary copy of {} left by a change that did not finish; "
                    "{} is as it was before that change; this copy can be deleted",
                    name, host::kAccountsFile, host::kAccountsFile));
  }
}

}  // namespace check::detail
