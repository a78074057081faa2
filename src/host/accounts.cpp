#include "host/accounts.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "host/regular_file.h"
#include "host/write_all.h"

namespace host {
namespace {

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;  // thread-safe, once
  return ready;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool userid_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
         c == '-' || c == '_';
}

// One line of the file as it was read, without its line end. `claimed` is
// the user-id the line names (the text before its TAB), usable or not: such
// a user-id stays taken, so no new account inherits what belonged to it.
// `userid` and `hash` are set only for a line that holds a usable account.
struct Line {
  std::string text;
  std::string claimed;
  std::string userid;
  std::string hash;
  bool retired = false;  // the line of a deleted account
};

bool valid_hash(const std::string& hash) {
  if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
  // -1 means the string is no hash this library can check at all; 0 and 1
  // are well-formed hashes (of this cost or another).
  const HashCost cost = HashCost::interactive();
  return crypto_pwhash_str_needs_rehash(hash.c_str(), cost.ops, cost.memory) != -1;
}

bool claimed_by(const std::vector<Line>& lines, std::string_view userid) {
  for (const Line& line : lines) {
    if (!line.claimed.empty() && same_userid(line.claimed, userid)) return true;
  }
  return false;
}

// Reads the file into lines; a missing file is an empty store. Problems with
// single lines are reported (once each) and the lines kept. A carriage
// return before the line feed is no part of the line.
std::optional<std::string> read_lines(const std::filesystem::path& path, Console& console,
                                      std::vector<Line>& lines) {
  std::string content;
  const RegularFileRead read = read_regular_file(path, content);
  if (read.missing) return std::nullopt;
  if (!read.ok) return fmt::format("{}: cannot read: {}", kAccountsFile, read.reason);
  std::istringstream in(std::move(content));
  std::string text;
  for (int number = 1; std::getline(in, text); ++number) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    Line line{text, {}, {}, {}, false};
    const auto tab = text.find('\t');
    const std::string named = text.substr(0, tab);
    const bool names_userid = valid_userid(named);
    const bool again = names_userid && claimed_by(lines, named);
    if (names_userid && !again) line.claimed = named;
    if (text.empty()) {
      // A blank line holds nothing; it is kept like any other.
    } else if (again) {
      console.report_once(fmt::format("{}:{}: user-id \"{}\" appears again; line kept but unused",
                                      kAccountsFile, number, named));
    } else if (names_userid && tab != std::string::npos && text.substr(tab + 1) == kRetiredHash) {
      // A deleted account: taken, and nothing is wrong with it.
      line.retired = true;
    } else if (tab == std::string::npos || !names_userid || !valid_hash(text.substr(tab + 1))) {
      console.report_once(
          names_userid
              ? fmt::format("{}:{}: user-id \"{}\" has no usable password hash; it stays taken, "
                            "and nobody can log on with it",
                            kAccountsFile, number, named)
              : fmt::format("{}:{}: not a user-id, a TAB and a password hash; line kept but unused",
                            kAccountsFile, number));
    } else {
      line.userid = named;
      line.hash = text.substr(tab + 1);
    }
    lines.push_back(std::move(line));
  }
  return std::nullopt;
}

// Writes data to a new file beside `path` and renames it over `path`, so a
// reader sees the old file or the new one, never a part.
std::optional<std::string> replace_file(const std::filesystem::path& path, const std::string& data) {
  std::string temp = (path.parent_path() / (path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());  // created for the owner only (0600)
  if (fd < 0) return fmt::format("{}: cannot write: {}", kAccountsFile, std::strerror(errno));
  int error = write_all(fd, data.data(), data.size());
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    return fmt::format("{}: cannot write: {}", kAccountsFile, std::strerror(error));
  }
  // The rename itself must reach the disk too.
  const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return std::nullopt;
}

}  // namespace

bool valid_userid(std::string_view userid) {
  if (userid.empty() || userid.size() > kUseridMax) return false;
  if (userid.front() == ' ' || userid.back() == ' ') return false;
  for (char c : userid) {
    if (!userid_char(c)) return false;
  }
  return true;
}

bool valid_password(std::string_view password) {
  return password.size() >= kPasswordMin && password.size() <= kPasswordMax;
}

bool same_userid(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool reserved_userid(std::string_view userid) { return same_userid(userid, kOperatorUserid); }

HashCost HashCost::interactive() {
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

HashCost HashCost::minimum() { return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN}; }

std::optional<std::string> hash_password(std::string_view password, HashCost cost) {
  if (!sodium_ready()) return std::nullopt;
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), cost.ops, cost.memory,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return std::nullopt;
  }
  return std::string(out);
}

bool verify_password(const std::string& hash, std::string_view password) {
  if (!sodium_ready() || hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

AccountStore::AccountStore(std::filesystem::path data_dir, Console& console)
    : data_dir_(std::move(data_dir)), console_(console) {}

std::optional<AccountStore::Found> AccountStore::find(std::string_view userid) {
  std::vector<Line> lines;
  if (auto error = read_lines(path(), console_, lines)) {
    console_.report_once(*error);
    return std::nullopt;
  }
  for (Line& line : lines) {
    if (!line.userid.empty() && same_userid(line.userid, userid)) {
      return Found{std::move(line.userid), std::move(line.hash)};
    }
  }
  return std::nullopt;
}

bool AccountStore::taken(std::string_view userid) {
  std::vector<Line> lines;
  if (auto error = read_lines(path(), console_, lines)) {
    // add() refuses to write over a file it cannot read, so nothing is
    // lost; the user hears that the account could not be saved.
    console_.report_once(*error);
    return false;
  }
  return claimed_by(lines, userid);
}

std::optional<std::string> AccountStore::check() {
  std::vector<Line> lines;
  return read_lines(path(), console_, lines);
}

std::optional<std::string> AccountStore::add(std::string_view userid, std::string_view hash) {
  if (!valid_userid(userid)) return fmt::format("not a valid user-id: \"{}\"", userid);
  if (reserved_userid(userid)) return fmt::format("user-id \"{}\" is reserved", userid);
  if (!valid_hash(std::string(hash))) return std::string("not a password hash");
  std::vector<Line> lines;
  if (auto error = read_lines(path(), console_, lines)) return error;
  std::string data;
  for (const Line& line : lines) {
    if (!line.claimed.empty() && same_userid(line.claimed, userid))
      return fmt::format("user-id \"{}\" is taken", line.claimed);
    data += line.text;
    data += '\n';
  }
  data += userid;
  data += '\t';
  data += hash;
  data += '\n';
  return replace_file(path(), data);
}

std::variant<std::vector<AccountStore::Listed>, std::string> AccountStore::list() {
  std::vector<Line> lines;
  if (auto error = read_lines(path(), console_, lines)) return *error;
  std::vector<Listed> listed;
  for (const Line& line : lines) {
    if (!line.claimed.empty()) listed.push_back(Listed{line.claimed, line.retired, !line.userid.empty()});
  }
  return listed;
}

std::optional<std::string> AccountStore::retire(std::string_view userid) {
  return replace_hash(userid, kRetiredHash);
}

std::optional<std::string> AccountStore::set_hash(std::string_view userid, std::string_view hash) {
  if (!valid_hash(std::string(hash))) return std::string("not a password hash");
  return replace_hash(userid, hash);
}

std::optional<std::string> AccountStore::replace_hash(std::string_view userid, std::string_view hash) {
  std::vector<Line> lines;
  if (auto error = read_lines(path(), console_, lines)) return error;
  bool found = false;
  std::string data;
  for (const Line& line : lines) {
    if (!found && !line.userid.empty() && same_userid(line.userid, userid)) {
      found = true;
      data += line.userid;
      data += '\t';
      data += hash;
    } else {
      data += line.text;
    }
    data += '\n';
  }
  if (!found) return fmt::format("no account \"{}\" that can log on", userid);
  return replace_file(path(), data);
}

}  // namespace host
