// The account store: the accounts file read, checked and rewritten, with an
// index of its user-ids kept in memory.
#include "host/accounts/account_store.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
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
// line's hash is the text after the TAB. The text lies in the copy's bytes
// as read, or in a line the store wrote itself.
struct Line {
  std::string_view text;
  std::uint8_t claimed = 0;  // length of the user-id the line names; 0 for none
  bool usable = false;       // the line is shaped as an account one can log on with
  bool retired = false;      // the line of a deleted account
  // Whether the hash decodes is learnt at its first log-on (or listing, or
  // an edit's check): decoding every hash at start-up is most of its cost.
  enum class Decoded : std::uint8_t { kUnknown, kYes, kNo };
  Decoded decoded = Decoded::kUnknown;
  std::string_view userid() const { return text.substr(0, claimed); }
  std::string_view hash() const { return text.substr(claimed + 1u); }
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

// The shape of a hash string this library writes, "$argon2id$v=19$m=M,t=T,
// p=P$SALT$HASH" (or argon2i's), without decoding it: what a line needs to
// count as an account when the file is read. valid_hash decodes it.
bool hash_shaped(std::string_view hash) {
  if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
  if (!hash.starts_with("$argon2id$") && !hash.starts_with("$argon2i$")) return false;
  int dollars = 0;
  for (const char c : hash) {
    if (c == '$') {
      ++dollars;
    } else if (!(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9') &&
               c != '+' && c != '/' && c != '=' && c != ',') {
      return false;
    }
  }
  return dollars == 5;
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
  Line* claiming(std::string_view userid) {
    const auto it = claimed.find(obrix::folded(userid));
    return it == claimed.end() ? nullptr : &lines[it->second];
  }
  void add(Line line) {
    if (line.claimed != 0) claimed.emplace(obrix::folded(line.userid()), lines.size());
    lines.push_back(line);
  }
};

// True when the line's hash decodes; decoded once and remembered.
bool decodes(Line& line) {
  if (line.decoded == Line::Decoded::kUnknown)
    line.decoded = valid_hash(line.hash()) ? Line::Decoded::kYes : Line::Decoded::kNo;
  return line.decoded == Line::Decoded::kYes;
}

// What is wrong with one line of the file, for an edit's refusal; "" when
// nothing is. `number` counts from 1.
std::string line_fault(const Line& line, int number, bool again) {
  const std::string_view named = line.text.substr(0, line.text.find('\t'));
  if (again)
    return fmt::format("{}:{}: user-id \"{}\" appears again", kAccountsFile, number, named);
  if (line.claimed != 0)
    return fmt::format("{}:{}: user-id \"{}\" has no usable password hash", kAccountsFile, number,
                       named);
  return fmt::format("{}:{}: not a user-id, a TAB and a password hash", kAccountsFile, number);
}

// The same for the console, with what becomes of the line.
std::string reported_fault(const Line& line, int number, bool again) {
  return line_fault(line, number, again) + (!again && line.claimed != 0
                                                ? "; it stays taken, and nobody can log on with it"
                                                : "; line kept but unused");
}

// Reads the file's bytes into lines, which point into `data`. A carriage
// return before the line feed is no part of the line. Each faulty line is
// told to `fault` (its number and text); with `decode`, a hash of the right
// shape that does not decode is one (otherwise it is found at its log-on).
template <typename Fault>
void parse_lines(std::string_view data, Lines& out, bool decode, Fault&& fault) {
  const std::size_t count =
      static_cast<std::size_t>(std::count(data.begin(), data.end(), '\n')) + 1;
  out.lines.reserve(count);
  out.claimed.reserve(count);
  int number = 0;
  while (!data.empty()) {
    ++number;
    const std::size_t end = data.find('\n');
    std::string_view text = data.substr(0, end);
    data.remove_prefix(end == std::string_view::npos ? data.size() : end + 1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    Line line{text};
    const auto tab = text.find('\t');
    const std::string_view named = text.substr(0, tab);
    const bool names_userid = valid_userid(named);
    // The user-id is folded once, for the look-up and the index both.
    std::string key = names_userid ? obrix::folded(named) : std::string();
    const bool again = names_userid && out.claimed.contains(key);
    if (names_userid && !again) line.claimed = static_cast<std::uint8_t>(named.size());
    bool faulty = false;
    if (text.empty()) {
      // A blank line holds nothing; it is kept like any other.
    } else if (again) {
      faulty = true;
    } else if (names_userid && tab != std::string_view::npos &&
               text.substr(tab + 1) == kRetiredHash) {
      // A deleted account: taken, and nothing is wrong with it.
      line.retired = true;
    } else if (tab == std::string_view::npos || !names_userid ||
               !hash_shaped(text.substr(tab + 1))) {
      faulty = true;
    } else {
      line.usable = true;
      if (decode && !decodes(line)) {
        line.usable = false;
        faulty = true;
      }
    }
    if (faulty) fault(line, number, again);
    if (line.claimed != 0) out.claimed.emplace(std::move(key), out.lines.size());
    out.lines.push_back(line);
  }
}

// The most lines that cannot be used the console names at one reading of
// the file; the rest are counted. A file of junk must not flood it.
constexpr int kFaultsNamed = 20;

// The file's lines; faulty ones named on the console (the first
// kFaultsNamed of them, once each) and kept.
void read_lines(std::string_view data, Console& console, Lines& out) {
  int faults = 0;
  parse_lines(data, out, false, [&](const Line& line, int number, bool again) {
    if (++faults <= kFaultsNamed) console.report_once(reported_fault(line, number, again));
  });
  if (faults > kFaultsNamed)
    console.report_once(fmt::format("{}: {} more lines cannot be used (the first {} are named)",
                                    kAccountsFile, faults - kFaultsNamed, kFaultsNamed));
}

Status too_large(std::size_t size) {
  return Status::error(fmt::format(
      "{}: {} bytes or more, larger than the {} MiB an accounts file may have; nobody can log "
      "on or sign up until it is mended",
      kAccountsFile, size, kAccountsLimit >> 20));
}

// Reads the whole open file, `expected` bytes as its size says, at most
// kAccountsLimit: a larger one is refused, and not read further.
Status read_data(int fd, std::size_t expected, std::string& data) {
  if (expected > kAccountsLimit) return too_large(expected);
  data.resize(expected + 1);
  std::size_t have = 0;
  for (;;) {
    if (have == data.size()) {
      if (have > kAccountsLimit) return too_large(have);
      data.resize(std::min(have * 2, kAccountsLimit + 1));
    }
    const ssize_t got = ::read(fd, data.data() + have, data.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0)
      return Status::error(fmt::format("{}: cannot read: {}", kAccountsFile, std::strerror(errno)));
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  if (have > kAccountsLimit) return too_large(have);
  data.resize(have);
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

Status check_accounts_text(std::string_view data) {
  if (data.size() > kAccountsLimit) return too_large(data.size());
  Lines lines;
  std::string first;
  parse_lines(data, lines, true, [&](const Line& line, int number, bool again) {
    if (first.empty()) first = line_fault(line, number, again);
  });
  return first.empty() ? Status::success() : Status::error(std::move(first));
}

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

bool reserved_userid(std::string_view userid) {
  return same_userid(userid, kOperatorUserid);
}

HashCost HashCost::interactive() {
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

HashCost HashCost::minimum() {
  return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

namespace {
std::atomic<uint64_t> hashes_run{0};
}  // namespace

uint64_t password_hashes_run() {
  return hashes_run.load(std::memory_order_relaxed);
}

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

// The copy of the file the store holds: its bytes as read, and the lines
// the store has written since, which its lines point into.
struct AccountStore::Copy {
  std::string data;
  std::deque<std::string> written;
  Lines lines;
  bool exists = false;   // false: there is no file, and no account
  Stamp stamp;           // the file's when it was read or written
  bool recheck = false;  // read right after the file's modification

  // A line the store writes, kept for as long as the copy.
  std::string_view keep(std::string text) { return written.emplace_back(std::move(text)); }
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
  // Too large a file is refused by its size, before a byte is read.
  if (static_cast<std::size_t>(st.st_size) > kAccountsLimit)
    return too_large(static_cast<std::size_t>(st.st_size));
  RegularFileRead opened;
  const int fd = open_regular_file(path(), opened);
  if (fd < 0)
    return Status::error(fmt::format("{}: cannot read: {}", kAccountsFile, opened.reason));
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
  auto error = read_data(fd, static_cast<std::size_t>(st.st_size), copy->data);
  ::close(fd);
  if (!error.ok()) return error;
  read_lines(copy->data, console_, copy->lines);
  copy_ = std::move(copy);
  return Status::success();
}

std::optional<AccountStore::Found> AccountStore::find(std::string_view userid) {
  if (auto error = current(); !error.ok()) {
    console_.report_once(error.message());
    return std::nullopt;
  }
  Line* line = copy_->lines.claiming(userid);
  if (line == nullptr || !line->usable) return std::nullopt;
  if (!decodes(*line)) {
    // Its shape was right when the file was read; the hash itself is not.
    const std::size_t number = static_cast<std::size_t>(line - copy_->lines.lines.data()) + 1;
    console_.report_once(reported_fault(*line, static_cast<int>(number), false));
    return std::nullopt;
  }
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
  if (!valid_userid(userid))
    return Status::error(fmt::format("not a valid user-id: \"{}\"", userid));
  if (reserved_userid(userid))
    return Status::error(fmt::format("user-id \"{}\" is reserved", userid));
  if (!valid_hash(hash)) return Status::error(std::string("not a password hash"));
  if (auto error = current(); !error.ok()) return error;
  Lines& lines = copy_->lines;
  if (const Line* line = lines.claiming(userid))
    return Status::error(fmt::format("user-id \"{}\" is taken", line->userid()));
  std::string data;
  data.reserve(copy_->data.size() + kUseridMax + crypto_pwhash_STRBYTES + 2);
  for (const Line& line : lines.lines) {
    data += line.text;
    data += '\n';
  }
  Line added{copy_->keep(fmt::format("{}\t{}", userid, hash)),
             static_cast<std::uint8_t>(userid.size()), true, false, Line::Decoded::kYes};
  data += added.text;
  data += '\n';
  Stamp stamp;
  if (auto error = write_accounts(path(), data, stamp); !error.ok()) return error;
  lines.add(added);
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
  for (Line& line : copy_->lines.lines) {
    if (line.claimed != 0)
      listed.push_back(
          Listed{std::string(line.userid()), line.retired, line.usable && decodes(line)});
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
  Line* found = lines.claiming(userid);
  if (found == nullptr || !found->usable || !decodes(*found))
    return Status::error(fmt::format("no account \"{}\" that can log on", userid));
  const std::size_t at = static_cast<std::size_t>(found - lines.lines.data());
  const std::string text = fmt::format("{}\t{}", found->userid(), hash);
  std::string data;
  data.reserve(copy_->data.size() + text.size() + 1);
  for (std::size_t i = 0; i < lines.lines.size(); ++i) {
    data += i == at ? std::string_view(text) : lines.lines[i].text;
    data += '\n';
  }
  Stamp stamp;
  if (auto error = write_accounts(path(), data, stamp); !error.ok()) return error;
  lines.lines[at] = Line{copy_->keep(text), found->claimed, hash != kRetiredHash,
                         hash == kRetiredHash, Line::Decoded::kYes};
  copy_->stamp = stamp;
  copy_->recheck = false;
  return Status::success();
}

}  // namespace host
