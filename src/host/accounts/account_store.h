// The account store: `accounts` in the data directory, one line per account,
// the user-id, a TAB and the password's Argon2id hash string. Passwords are
// never stored; only the hashing routines below ever see them.
//
// The store keeps the file's lines in memory with an index of the user-ids
// they name, so a look-up costs the same at a hundred thousand accounts as
// at one. Before each use it compares the file's identity, size and
// modification and change times with those of the copy it holds, and reads
// the file again when any differs (an operator's edit, another process's
// rewrite); its own rewrites update the copy without a read. A copy read
// within a tenth of a second of the file's last modification is read again
// at its next use, as a change in the same clock tick keeps those times.
// A file larger than kAccountsLimit is refused by its size, unread, and the
// console names at most a score of the lines that cannot be used at each
// reading: a file of junk costs a bounded time and no flood of lines.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/files/data_files.h"
#include "host/util/console.h"
#include "host/util/result.h"
#include "host/util/status.h"
#include "host/util/userid.h"

namespace host {

inline constexpr std::size_t kUseridMax = 30;
// The largest accounts file read: some 300,000 accounts. A larger one is
// refused as a whole, before it is read.
inline constexpr std::size_t kAccountsLimit = std::size_t{32} << 20;
inline constexpr std::size_t kPasswordMin = 6;
inline constexpr std::size_t kPasswordMax = 64;
// The operator's user-id: the operator logs on at the console (play mode)
// without an account line, so no account may ever be made under it.
inline constexpr const char* kOperatorUserid = "sysop";
// What stands in place of the hash on the line of a deleted account: no
// hash at all, so nobody can log on with it, while the line keeps its
// user-id taken (and with it the account's character).
inline constexpr const char* kRetiredHash = "!retired";

// True for 1 to 30 characters of ASCII letters, digits, space, `-` and `_`,
// not beginning or ending with a space.
bool valid_userid(std::string_view userid);
// True for 6 to 64 characters.
bool valid_password(std::string_view password);
// True for the operator's user-id, in any case.
bool reserved_userid(std::string_view userid);

// Whether `data` may be put in place as the accounts file: an error text
// naming the first line that holds no account (blank lines and deleted
// accounts' lines are fine; every hash is decoded), or a file too large.
Status check_accounts_text(std::string_view data);

// How much an Argon2id hash costs (operations, bytes of memory).
struct HashCost {
  unsigned long long ops;
  std::size_t memory;
  static HashCost interactive();  // for the running host
  static HashCost minimum();      // for tests: cheap, but the same code path
};

// The hash string of a password, or std::nullopt when the library could not
// hash it (out of memory).
std::optional<std::string> hash_password(std::string_view password, HashCost cost);
// True when the password matches the hash string; false for a malformed one.
bool verify_password(const std::string& hash, std::string_view password);
// The hashes this process has computed so far, in hash_password and
// verify_password together: what a log-on cost, for tests and benchmarks.
uint64_t password_hashes_run();

class AccountStore {
 public:
  // The store of data_dir; problems with the file are reported on console.
  AccountStore(std::filesystem::path data_dir, Console& console);
  ~AccountStore();
  AccountStore(AccountStore&&) noexcept;

  struct Found {
    std::string userid;  // as it was signed up
    std::string hash;
  };
  // The account with this user-id (case-insensitive), as the file is now,
  // so that an operator's edits count at once.
  std::optional<Found> find(std::string_view userid);

  // True when a line of the file names the user-id, whether or not the line
  // can be used (a cut hash, an operator's retired account): such a user-id
  // stays taken. False when the file cannot be read (add() then refuses).
  bool taken(std::string_view userid);

  // Reads the whole file once, reporting the lines that cannot be used (for
  // start-up); an error text when the file cannot be read. A hash of the
  // right shape is decoded at its first log-on (or listing), and named then
  // if it does not decode: decoding them all here is most of a start-up's
  // cost.
  Status check();

  // Adds an account and rewrites the file atomically (a temporary file in the
  // same directory, flushed to disk, renamed over it; owner-only access).
  // Lines that do not parse are kept as they are; every line is written with
  // a bare line feed. Returns an error text when the user-id is invalid,
  // reserved or taken, or the file cannot be read or written; the file is
  // then unchanged.
  Status add(std::string_view userid, std::string_view hash);

  // Every line that names a user-id, in file order: its user-id, whether it
  // is a deleted account's, and whether it can be logged on with. An error
  // text when the file cannot be read.
  struct Listed {
    std::string userid;
    bool retired = false;
    bool usable = false;
  };
  Result<std::vector<Listed>> list();

  // Deletes an account: its hash is replaced by kRetiredHash and the file
  // rewritten atomically. An error text when there is no such account that
  // can be used, or the file cannot be read or written (it is then
  // unchanged).
  Status retire(std::string_view userid);

  // Gives an account a new password hash, the same way.
  Status set_hash(std::string_view userid, std::string_view hash);

  std::filesystem::path path() const { return data_path(data_dir_, kAccountsFile); }

 private:
  struct Copy;
  // The file as it is now: the copy held, or read again when the file
  // changed. An error when it cannot be read (no copy is kept then).
  Status current();
  Status replace_hash(std::string_view userid, std::string_view hash);

  std::filesystem::path data_dir_;
  Console& console_;
  std::unique_ptr<Copy> copy_;
};

}  // namespace host
