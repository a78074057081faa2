// The account store: the accounts file read, checked and rewritten, with an
// index of its user-ids kept in memory.
#include "host/accounts/account_store.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "host/files/data_files.h"
#include "host/util/regular_file.h"
#include "host/util/replace_file.h"
#include "host/util/status.h"
#include "text/ascii.h"

namespace host {
namespace {

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;  // thread-safe, once
  return ready;
}

bool userid_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
         c == '-' || c == '_';
}

// One line of the file as it was read, without its line end. The user-id a
// line names is the text before its TAB, usable or not: such a user-id
// stays taken, so no new account inherits what belonged to it. A usable
// line's hash is the text after the TAB.
struct Line {
  std::string text;
  std::uint8_t claimed = 0;  // length of the user-id the line names; 0 for none
  bool usable = false;       // the line holds an account one can log on with
  bool retired = false;      // the line of a deleted account
  std::string_view userid() const { return std::string_view(text).substr(0, claimed); }
  std::string_view hash() const { return std::string_view(text).substr(claimed + 1u); }
};

// What tells one state of the file from another without reading it.
struct Stamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  bool operator==(const Stamp& o) const {
    return device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};

Stamp stamp_of(const struct stat& st) {
  return Stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// The file systems' clock ticks are at most 10 ms (the kernel's coarse clock
// stamps the times); this is ten of them.
constexpr long long kTickMargin = 100'000'000;  // ns

// True when the file was modified less than kTickMargin before (or after)
// now: a change in the same clock tick would leave its times as they are,
// so a copy read now must be read again.
bool recent(const Stamp& stamp) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const long long ns = (static_cast<long long>(now.tv_sec) - stamp.modified.tv_sec) * 1000000000LL +
                       (now.tv_nsec - stamp.modified.tv_nsec);
  return ns < kTickMargin && ns > -kTickMargin;
}

bool valid_hash(std::string_view hash) {
  if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
  // -1 means the string is no hash this library can check at all; 0 and 1
  // are well-formed hashes (of this cost or another).
  char copy[crypto_pwhash_STRBYTES];
  hash.copy(copy, hash.size());
  copy[hash.size()] = '\0';
  const HashCost cost = HashCost::interactive();
  return crypto_pwhash_str_needs_rehash(copy, cost.ops, cost.memory) != -1;
}

// The lines of the file and the index of the user-ids they name (folded to
// lower case, to the line's place).
struct Lines {
  std::vector<Line> lines;
  std::unordered_map<std::string, std::size_t> claimed;

  const Line* claiming(std::string_view userid) const {
    const auto it = claimed.find(obrix::folded(userid));
    return it == claimed.end() ? nullptr : &lines[it->second];
  }
  void add(Line line) {
    if (line.claimed != 0) claimed.emplace(obrix::folded(line.userid()), lines.size());
    lines.push_back(std::move(line));
  }
};

// Reads the open file into lines. Problems with single lines are reported
// (once each) and the lines kept. A carriage return before the line feed is
// no part of the line.
Status read_lines(int fd, Console& console, Lines& out) {
  std::string data;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Status::error(fmt::format("{}: cannot read: {}", kAccountsFile, std::strerror(errno)));
    if (got == 0) break;
    data.append(buffer, static_cast<std::size_t>(got));
  }
  std::size_t at = 0;
  for (int number = 1; at < data.size(); ++number) {
    std::size_t end = data.find('\n', at);
    if (end == std::string::npos) end = data.size();
    std::string text = data.substr(at, end - at);
    at = end + 1;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    Line line{std::move(text)};
    const std::string_view view(line.text);
    const auto tab = view.find('\t');
    const std::string_view named = view.substr(0, tab);
    const bool names_userid = valid_userid(named);
    const bool again = names_userid && out.claiming(named) != nullptr;
    if (names_userid && !again) line.claimed = static_cast<std::uint8_t>(named.size());
    if (view.empty()) {
      // A blank line holds nothing; it is kept like any other.
    } else if (again) {
      console.report_once(fmt::format("{}:{}: user-id \"{}\" appears again; line kept but unused",
                                      kAccountsFile, number, named));
    } else if (names_userid && tab != std::string_view::npos &&
               view.substr(tab + 1) == kRetiredHash) {
      // A deleted account: taken, and nothing is wrong with it.
      line.retired = true;
    } else if (tab == std::string_view::npos || !names_userid ||
               !valid_hash(view.substr(tab + 1))) {
      console.report_once(
          names_userid
              ? fmt::format("{}:{}: user-id \"{}\" has no usable password hash; it stays taken, "
                            "and nobody can log on with it",
                            kAccountsFile, number, named)
              : fmt::format("{}:{}: not a user-id, a TAB and a password hash; line kept but unused",
                            kAccountsFile, number));
    } else {
      line.usable = true;
    }
    out.add(std::move(line));
  }
  return Status::success();
}

// The accounts file is rewritten whole, for the owner only, by the one
// atomic write; it stays its owner's when root rewrites it. `stamp` is the new file's, as it is
// once in place (none that matches any file when the name no longer holds it by then).
Status write_accounts(const std::filesystem::path& path, const std::string& data, Stamp& stamp) {
  struct stat written {};
  if (const int error = replace_file(path, data, 0600, Existing::kReplace, &written, Owner::kKeep);
      error != 0)
    return Status::error(fmt::format("{}: cannot write: {}", kAccountsFile, std::strerror(error)));
  // The rename changed the file's change time: its stamp is taken now.
  struct stat placed {};
  stamp = ::stat(path.c_str(), &placed) == 0 && placed.st_ino == written.st_ino &&
                  placed.st_dev == written.st_dev
              ? stamp_of(placed)
              : Stamp{};
  return Status::success();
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

bool reserved_userid(std::string_view userid) { return same_userid(userid, kOperatorUserid); }

HashCost HashCost::interactive() {
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

HashCost HashCost::minimum() { return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN}; }

namespace {
std::atomic<uint64_t> hashes_run{0};
}  // namespace

uint64_t password_hashes_run() { return hashes_run.load(std::memory_order_relaxed); }

std::optional<std::string> hash_password(std::string_view password, HashCost cost) {
  if (!sodium_ready()) return std::nullopt;
  hashes_run.fetch_add(1, std::memory_order_relaxed);
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), cost.ops, cost.memory,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return std::nullopt;
  }
  return std::string(out);
}

bool verify_password(const std::string& hash, std::string_view password) {
  if (!sodium_ready() || hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
  hashes_run.fetch_add(1, std::memory_order_relaxed);
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

// The copy of the file the store holds.
struct AccountStore::Copy {
  Lines lines;
  bool exists = false;   // false: there is no file, and no account
  Stamp stamp;           // the file's when it was read or written
  bool recheck = false;  // read right after the file's modification
};

AccountStore::AccountStore(std::filesystem::path data_dir, Console& console)
    : data_dir_(std::move(data_dir)), console_(console) {}

AccountStore::~AccountStore() = default;
AccountStore::AccountStore(AccountStore&&) noexcept = default;

Status AccountStore::current() {
  const std::string name = path().string();
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      // A missing file is an empty store.
      if (!copy_ || copy_->exists) copy_ = std::make_unique<Copy>();
      return Status::success();
    }
    copy_.reset();
    return Status::error(fmt::format("{}: cannot read: {}", kAccountsFile, std::strerror(errno)));
  }
  if (copy_ && copy_->exists && !copy_->recheck && copy_->stamp == stamp_of(st))
    return Status::success();

  copy_.reset();
  RegularFileRead opened;
  const int fd = open_regular_file(path(), opened);
  if (fd < 0) return Status::error(fmt::format("{}: cannot read: {}", kAccountsFile, opened.reason));
  // The stamp of what is read: a change during the read or after it gives
  // the file another, and it is read again.
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return Status::error(fmt::format("{}: cannot read: {}", kAccountsFile, std::strerror(error)));
  }
  auto copy = std::make_unique<Copy>();
  copy->exists = true;
  copy->stamp = stamp_of(st);
  copy->recheck = recent(copy->stamp);
  auto error = read_lines(fd, console_, copy->lines);
  ::close(fd);
  if (!error.ok()) return error;
  copy_ = std::move(copy);
  return Status::success();
}

std::optional<AccountStore::Found> AccountStore::find(std::string_view userid) {
  if (auto error = current(); !error.ok()) {
    console_.report_once(error.message());
    return std::nullopt;
  }
  const Line* line = copy_->lines.claiming(userid);
  if (line == nullptr || !line->usable) return std::nullopt;
  return Found{std::string(line->userid()), std::string(line->hash())};
}

bool AccountStore::taken(std::string_view userid) {
  if (auto error = current(); !error.ok()) {
    // add() refuses to write over a file it cannot read, so nothing is
    // lost; the user hears that the account could not be saved.
    console_.report_once(error.message());
    return false;
  }
  return copy_->lines.claiming(userid) != nullptr;
}

Status AccountStore::check() {
  // Read whatever the copy holds, so that every line that cannot be used is
  // named (once per console).
  copy_.reset();
  return current();
}

Status AccountStore::add(std::string_view userid, std::string_view hash) {
  if (!valid_userid(userid)) return Status::error(fmt::format("not a valid user-id: \"{}\"", userid));
  if (reserved_userid(userid)) return Status::error(fmt::format("user-id \"{}\" is reserved", userid));
  if (!valid_hash(hash)) return Status::error(std::string("not a password hash"));
  if (auto error = current(); !error.ok()) return error;
  Lines& lines = copy_->lines;
  if (const Line* line = lines.claiming(userid))
    return Status::error(fmt::format("user-id \"{}\" is taken", line->userid()));
  std::string data;
  for (const Line& line : lines.lines) {
    data += line.text;
    data += '\n';
  }
  Line added{fmt::format("{}\t{}", userid, hash), static_cast<std::uint8_t>(userid.size()), true,
             false};
  data += added.text;
  data += '\n';
  Stamp stamp;
  if (auto error = write_accounts(path(), data, stamp); !error.ok()) return error;
  lines.add(std::move(added));
  copy_->exists = true;
  copy_->stamp = stamp;
  // Only this store has had the new file: no change of it can hide in the
  // clock tick of its writing.
  copy_->recheck = false;
  return Status::success();
}

Result<std::vector<AccountStore::Listed>> AccountStore::list() {
  if (auto error = current(); !error.ok()) return error;
  std::vector<Listed> listed;
  for (const Line& line : copy_->lines.lines) {
    if (line.claimed != 0)
      listed.push_back(Listed{std::string(line.userid()), line.retired, line.usable});
  }
  return listed;
}

Status AccountStore::retire(std::string_view userid) {
  return replace_hash(userid, kRetiredHash);
}

Status AccountStore::set_hash(std::string_view userid, std::string_view hash) {
  if (!valid_hash(hash)) return Status::error(std::string("not a password hash"));
  return replace_hash(userid, hash);
}

Status AccountStore::replace_hash(std::string_view userid, std::string_view hash) {
  if (auto error = current(); !error.ok()) return error;
  Lines& lines = copy_->lines;
  const Line* found = lines.claiming(userid);
  if (found == nullptr || !found->usable)
    return Status::error(fmt::format("no account \"{}\" that can log on", userid));
  const std::size_t at = static_cast<std::size_t>(found - lines.lines.data());
  Line replaced{fmt::format("{}\t{}", found->userid(), hash), found->claimed, hash != kRetiredHash,
                hash == kRetiredHash};
  std::string data;
  for (std::size_t i = 0; i < lines.lines.size(); ++i) {
    data += i == at ? replaced.text : lines.lines[i].text;
    data += '\n';
  }
  Stamp stamp;
  if (auto error = write_accounts(path(), data, stamp); !error.ok()) return error;
  lines.lines[at] = std::move(replaced);
  copy_->stamp = stamp;
  copy_->recheck = false;
  return Status::success();
}

}  // namespace host
