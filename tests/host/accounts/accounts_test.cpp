#include "host/accounts/account_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using host::AccountStore;
using host::HashCost;
using ::testing::HasSubstr;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Hashes are made once: even the cheapest cost is worth sharing.
const std::string& hash_of_secret() {
  static const std::string hash = *host::hash_password("secret1", HashCost::minimum());
  return hash;
}

TEST(Userid, ValidAndInvalid) {
  const char* valid[] = {"a", "Alice", "bob smith", "x-y_z", "007", "A b-c_d 9",
                         "abcdefghijklmnopqrstuvwxyz1234"};
  for (const char* id : valid) EXPECT_TRUE(host::valid_userid(id)) << id;

  const std::string invalid[] = {"", " alice", "alice ", " ", "abcdefghijklmnopqrstuvwxyz12345",
                                 "tab\there", "semi;colon", "dot.name", "caf\xc3\xa9", "line\n",
                                 std::string("nul\0x", 5), "a/b", "a\\b"};
  for (const std::string& id : invalid) EXPECT_FALSE(host::valid_userid(id)) << id;
}

TEST(Userid, SameWithoutRegardToCase) {
  EXPECT_TRUE(host::same_userid("Alice", "aLICE"));
  EXPECT_TRUE(host::same_userid("x-Y_9 z", "X-y_9 Z"));
  EXPECT_FALSE(host::same_userid("Alice", "Alicia"));
  EXPECT_FALSE(host::same_userid("Alice", "Alice "));
  EXPECT_FALSE(host::same_userid("a-b", "a_b"));
}

TEST(Password, LengthLimits) {
  EXPECT_FALSE(host::valid_password("12345"));
  EXPECT_TRUE(host::valid_password("123456"));
  EXPECT_TRUE(host::valid_password(std::string(64, 'p')));
  EXPECT_FALSE(host::valid_password(std::string(65, 'p')));
}

TEST(Password, HashVerifies) {
  const std::string& hash = hash_of_secret();
  EXPECT_THAT(hash, ::testing::StartsWith("$argon2id$"));
  EXPECT_TRUE(host::verify_password(hash, "secret1"));
  EXPECT_FALSE(host::verify_password(hash, "secret2"));
  EXPECT_FALSE(host::verify_password(hash, "secret1 "));
  EXPECT_FALSE(host::verify_password(hash, ""));
  EXPECT_FALSE(host::verify_password("", "secret1"));
  EXPECT_FALSE(host::verify_password("not a hash", "secret1"));
  // Two hashes of one password differ (each has its own salt) and both verify.
  const std::string again = *host::hash_password("secret1", HashCost::minimum());
  EXPECT_NE(again, hash);
  EXPECT_TRUE(host::verify_password(again, "secret1"));
}

class Store : public ::testing::Test {
 protected:
  obrix::test::TempDir dir;
  host::Console console{false};
  AccountStore store{dir.path(), console};

  std::string file() const { return read_file(dir.path() / "accounts"); }
  bool console_has(const std::string& text) const {
    for (const std::string& line : console.lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(Store, AddsAndFindsWithoutRegardToCase) {
  EXPECT_FALSE(store.find("alice").has_value());
  ASSERT_EQ(store.add("Alice", hash_of_secret()), host::Status::success());
  EXPECT_EQ(file(), "Alice\t" + hash_of_secret() + "\n");

  auto found = store.find("aLiCe");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->userid, "Alice");
  EXPECT_EQ(found->hash, hash_of_secret());
  EXPECT_FALSE(store.find("Alic").has_value());
}

TEST_F(Store, RefusesTakenAndInvalidUserids) {
  ASSERT_EQ(store.add("Alice", hash_of_secret()), host::Status::success());
  const std::string before = file();

  auto taken = store.add("ALICE", hash_of_secret());
  ASSERT_FALSE(taken.ok());
  EXPECT_THAT(taken.message(), HasSubstr("taken"));
  EXPECT_TRUE(!store.add(" bob", hash_of_secret()).ok());
  EXPECT_FALSE(store.add("bob", "not a hash").ok());
  EXPECT_FALSE(store.add("bob", "").ok());
  EXPECT_EQ(file(), before);
}

TEST_F(Store, RewrittenForTheOwnerOnlyWithNoTemporaryLeft) {
  write_file(dir.path() / "accounts", "bob\t" + hash_of_secret() + "\n");
  ::chmod((dir.path() / "accounts").c_str(), 0644);
  ASSERT_EQ(store.add("carol", hash_of_secret()), host::Status::success());

  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "accounts").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    ++entries;
    EXPECT_EQ(entry.path().filename(), "accounts");
  }
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(file(), "bob\t" + hash_of_secret() + "\ncarol\t" + hash_of_secret() + "\n");
}

// The operator's tools run as root against a host's data directory: the
// rewritten file stays the host's, or no log-on could read it. A rewrite
// of each kind: a new account, a new password, a deletion.
TEST_F(Store, ARewriteByRootKeepsTheFilesOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const fs::path accounts = dir.path() / "accounts";
  constexpr uid_t kUid = 4321;
  constexpr gid_t kGid = 8765;
  write_file(accounts, "bob\t" + hash_of_secret() + "\n");
  ASSERT_EQ(::chown(accounts.c_str(), kUid, kGid), 0);
  ASSERT_EQ(::chmod(accounts.c_str(), 0600), 0);
  const std::vector<std::pair<const char*, std::function<host::Status()>>> rewrites = {
      {"add", [&] { return store.add("carol", hash_of_secret()); }},
      {"set_hash", [&] { return store.set_hash("bob", hash_of_secret()); }},
      {"retire", [&] { return store.retire("carol"); }},
  };
  for (const auto& [what, rewrite] : rewrites) {
    SCOPED_TRACE(what);
    ASSERT_EQ(rewrite(), host::Status::success());
    struct stat st {};
    ASSERT_EQ(::stat(accounts.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kUid);
    EXPECT_EQ(st.st_gid, kGid);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  EXPECT_THAT(file(), HasSubstr("carol\t"));
}

TEST_F(Store, BadLinesAreReportedAndKept) {
  const std::string& h = hash_of_secret();
  const std::string original = "garbage line\n"
                               "bob\t" + h + "\n"
                               "\n"
                               " lead\t" + h + "\n"
                               "dave\tnot-a-hash\n"
                               "BOB\t" + h + "\n"
                               "erin\t" + h;  // no line end at the end of the file
  write_file(dir.path() / "accounts", original);

  ASSERT_TRUE(store.find("bob").has_value());
  EXPECT_TRUE(store.find("erin").has_value());
  EXPECT_FALSE(store.find("dave").has_value());
  EXPECT_FALSE(store.find("garbage line").has_value());
  EXPECT_TRUE(console_has("accounts:1:"));
  EXPECT_TRUE(console_has("accounts:4:"));
  EXPECT_TRUE(console_has("accounts:5:"));
  EXPECT_TRUE(console_has("accounts:6:"));  // BOB again
  EXPECT_FALSE(console_has("accounts:2:"));
  EXPECT_FALSE(console_has("accounts:3:"));
  EXPECT_FALSE(console_has("accounts:7:"));
  for (const std::string& line : console.lines()) EXPECT_THAT(line, ::testing::Not(HasSubstr("$argon2")));

  // A second read reports nothing new.
  const auto reported = console.lines().size();
  store.find("bob");
  EXPECT_EQ(console.lines().size(), reported);

  // dave's line holds no account, yet dave stays taken: a new account must
  // not inherit what belonged to him.
  EXPECT_TRUE(store.taken("DAVE"));
  EXPECT_TRUE(store.taken("garbage line"));
  EXPECT_FALSE(store.taken("lead"));
  ASSERT_FALSE(store.add("dave", h).ok());
  ASSERT_EQ(store.add("frank", h), host::Status::success());
  EXPECT_EQ(file(), original + "\nfrank\t" + h + "\n");
}

TEST_F(Store, CrlfLinesAreAccountsAndTheFileIsRewrittenWithLf) {
  const std::string& h = hash_of_secret();
  write_file(dir.path() / "accounts", "bob\t" + h + "\r\ncarol\t" + h + "\r\n");
  auto bob = store.find("bob");
  ASSERT_TRUE(bob.has_value());
  EXPECT_EQ(bob->hash, h);  // the carriage return is no part of it
  EXPECT_TRUE(host::verify_password(bob->hash, "secret1"));
  EXPECT_TRUE(store.find("carol").has_value());
  EXPECT_EQ(store.check(), host::Status::success());
  EXPECT_TRUE(console.lines().empty());

  EXPECT_FALSE(store.add("Bob", h).ok());
  ASSERT_EQ(store.add("dave", h), host::Status::success());
  EXPECT_EQ(file(), "bob\t" + h + "\ncarol\t" + h + "\ndave\t" + h + "\n");
}

// A line whose hash cannot be used keeps its user-id taken: nobody logs on
// with it and nobody signs up under it, whatever is wrong with the hash.
TEST_F(Store, AUseridOnAnUnusableLineStaysTaken) {
  const std::string& h = hash_of_secret();
  const struct {
    const char* what;
    std::string line;
  } cases[] = {
      {"cut hash", "bob\t" + h.substr(0, h.size() / 2)},
      {"cut hash, CRLF", "bob\t" + h.substr(0, 20) + "\r"},
      {"no hash", "bob\t"},
      {"no TAB", "bob"},
      {"other case", "BoB\tx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir.path() / "accounts", "alice\t" + h + "\n" + c.line + "\n");
    host::Console quiet(false);
    AccountStore fresh(dir.path(), quiet);
    EXPECT_EQ(fresh.check(), host::Status::success());
    ASSERT_EQ(quiet.lines().size(), 1u);
    EXPECT_THAT(quiet.lines()[0], HasSubstr("accounts:2:"));
    EXPECT_THAT(quiet.lines()[0], HasSubstr("stays taken"));
    EXPECT_FALSE(fresh.find("bob").has_value());
    EXPECT_TRUE(fresh.taken("bob"));
    const std::string before = read_file(dir.path() / "accounts");
    EXPECT_FALSE(fresh.add("bob", h).ok());
    EXPECT_EQ(read_file(dir.path() / "accounts"), before);
    // A second line for the same user-id does not bring it back.
    write_file(dir.path() / "accounts", c.line + "\nbob\t" + h + "\n");
    EXPECT_FALSE(fresh.find("bob").has_value());
  }
}

// Start-up reads a hash's shape only; one that has the shape but does not
// decode (its digest cut short) is found out at its first log-on, or its
// listing, and named then.
TEST_F(Store, AHashOfTheRightShapeIsDecodedAtItsLogOn) {
  const std::string& h = hash_of_secret();
  const std::string cut = h.substr(0, h.rfind('$') + 11);
  write_file(dir.path() / "accounts", "alice\t" + h + "\nbob\t" + cut + "\n");
  EXPECT_EQ(store.check(), host::Status::success());
  EXPECT_TRUE(console.lines().empty());
  EXPECT_TRUE(store.find("alice").has_value());
  EXPECT_FALSE(store.find("bob").has_value());
  EXPECT_TRUE(console_has("accounts:2: user-id \"bob\" has no usable password hash"));
  EXPECT_FALSE(store.set_hash("bob", h).ok());
  EXPECT_TRUE(store.taken("bob"));
  const auto listed = store.list();
  ASSERT_TRUE(listed.ok());
  EXPECT_FALSE(listed.value().at(1).usable);
}

// A file of junk costs a bounded time: one larger than the limit is refused
// by its size before a byte is read (no account is found, none is added and
// the file is left as it is), and of many bad lines only the first score
// are named, the rest counted.
TEST_F(Store, AFileOfJunkIsBounded) {
  const fs::path path = dir.path() / "accounts";
  write_file(path, "alice\t" + hash_of_secret() + "\n");
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(host::kAccountsLimit + 1)), 0);
  EXPECT_FALSE(store.check().ok());
  EXPECT_FALSE(store.find("alice").has_value());
  EXPECT_TRUE(console_has("larger than the 32 MiB an accounts file may have"));
  EXPECT_FALSE(store.add("bob", hash_of_secret()).ok());
  EXPECT_EQ(fs::file_size(path), host::kAccountsLimit + 1);

  std::string junk;
  for (int i = 0; i < 1000; ++i) junk += "junk; line " + std::to_string(i) + "\n";
  write_file(path, junk + "alice\t" + hash_of_secret() + "\n");
  host::Console quiet(false);
  AccountStore fresh(dir.path(), quiet);
  EXPECT_EQ(fresh.check(), host::Status::success());
  EXPECT_TRUE(fresh.find("alice").has_value());
  ASSERT_EQ(quiet.lines().size(), 21u);
  EXPECT_THAT(quiet.lines()[0], HasSubstr("accounts:1: not a user-id"));
  EXPECT_THAT(quiet.lines()[19], HasSubstr("accounts:20: not a user-id"));
  EXPECT_EQ(quiet.lines()[20], "accounts: 980 more lines cannot be used (the first 20 are named)");
}

TEST_F(Store, TheOperatorsUseridIsReserved) {
  for (const char* id : {"sysop", "SysOp", "SYSOP"}) {
    EXPECT_TRUE(host::reserved_userid(id)) << id;
    auto error = store.add(id, hash_of_secret());
    ASSERT_FALSE(error.ok()) << id;
    EXPECT_THAT(error.message(), HasSubstr("reserved"));
  }
  EXPECT_FALSE(host::reserved_userid("sysop2"));
  EXPECT_FALSE(host::reserved_userid("sys op"));
  EXPECT_FALSE(fs::exists(dir.path() / "accounts"));
}

TEST_F(Store, AFileThatCannotBeReadIsNeverReplaced) {
  fs::create_directory(dir.path() / "accounts");  // in the file's place: reads fail
  fs::create_directory(dir.path() / "accounts" / "keep");
  EXPECT_FALSE(store.find("alice").has_value());
  auto error = store.add("alice", hash_of_secret());
  ASSERT_FALSE(error.ok());
  EXPECT_THAT(error.message(), HasSubstr("accounts"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "accounts" / "keep"));
  EXPECT_TRUE(console_has("accounts"));
}

TEST_F(Store, AMissingDirectoryIsAnError) {
  AccountStore nowhere(dir.path() / "missing", console);
  EXPECT_FALSE(nowhere.find("alice").has_value());
  EXPECT_TRUE(!nowhere.add("alice", hash_of_secret()).ok());
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

// The operator's tools: a deleted account keeps its user-id taken, a new
// password replaces only its own line, and a refusal leaves the file alone.
TEST_F(Store, DeletedAccountsStayTakenAndAreNoDamage) {
  const std::string& h = hash_of_secret();
  const std::string untouched = "garbage;line\n";  // names no user-id
  write_file(dir.path() / "accounts", untouched + "Wren\t" + h + "\ncarol\t" + h + "\r\n");

  ASSERT_EQ(store.retire("WREN"), host::Status::success());
  EXPECT_EQ(file(), untouched + "Wren\t" + std::string(host::kRetiredHash) + "\ncarol\t" + h + "\n");
  EXPECT_FALSE(store.find("wren").has_value());
  auto taken = store.add("wren", h);
  ASSERT_FALSE(taken.ok());
  EXPECT_THAT(taken.message(), HasSubstr("taken"));
  EXPECT_TRUE(store.taken("wren"));

  host::Console fresh(false);
  AccountStore reread(dir.path(), fresh);
  reread.find("carol");
  ASSERT_EQ(fresh.lines().size(), 1u);  // the garbage line: a deleted account is no damage
  EXPECT_THAT(fresh.lines()[0], HasSubstr("accounts:1:"));

  auto listed = store.list();
  ASSERT_TRUE(listed.ok());
  const auto& accounts = listed.value();
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_EQ(accounts[0].userid, "Wren");
  EXPECT_TRUE(accounts[0].retired);
  EXPECT_FALSE(accounts[0].usable);
  EXPECT_EQ(accounts[1].userid, "carol");
  EXPECT_FALSE(accounts[1].retired);
  EXPECT_TRUE(accounts[1].usable);
}

TEST_F(Store, ANewPasswordReplacesOnlyItsOwnLine) {
  const std::string& h = hash_of_secret();
  const std::string other = *host::hash_password("other-secret", HashCost::minimum());
  write_file(dir.path() / "accounts", "bob\t" + h + "\ncarol\t" + h + "\n");
  ASSERT_EQ(store.set_hash("Carol", other), host::Status::success());
  EXPECT_EQ(file(), "bob\t" + h + "\ncarol\t" + other + "\n");
  EXPECT_TRUE(host::verify_password(store.find("carol")->hash, "other-secret"));
}

TEST_F(Store, RefusalsLeaveTheFileAsItWas) {
  const std::string& h = hash_of_secret();
  write_file(dir.path() / "accounts", "bob\t" + h + "\ndave\tnot-a-hash\n");
  const std::string before = file();
  const struct {
    const char* what;
    host::Status error;
  } cases[] = {
      {"retire an unknown user-id", store.retire("nobody")},
      {"retire a line that holds no account", store.retire("dave")},
      {"a new hash that is none", store.set_hash("bob", "plain text")},
      {"a retired marker as a password hash", store.set_hash("bob", host::kRetiredHash)},
      {"a new hash for an unknown user-id", store.set_hash("nobody", h)},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.error.ok()) << c.what;
    EXPECT_EQ(file(), before) << c.what;
  }
  ASSERT_EQ(store.retire("bob"), host::Status::success());
  const std::string retired = file();
  EXPECT_FALSE(store.retire("bob").ok()) << "retired twice";
  EXPECT_FALSE(store.set_hash("bob", h).ok()) << "a password for a deleted account";
  EXPECT_EQ(file(), retired);
}

// The store holds the file in memory between uses: every way an operator
// or another program may change it is seen at the next use, and the
// store's own rewrites are what it then holds.
TEST_F(Store, AChangedFileIsReadAgain) {
  const std::string& h = hash_of_secret();
  const fs::path path = dir.path() / "accounts";
  // An old file: its times cannot be those of a change still to come.
  const auto age = [&path](std::string what) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
    return what;
  };
  write_file(path, "anna\t" + h + "\n");
  age("");
  ASSERT_TRUE(store.find("anna").has_value());
  ASSERT_FALSE(store.taken("bert"));

  const struct {
    const char* what;
    std::function<void()> change;
    const char* gone;            // no longer there afterwards
    const char* there;           // there afterwards
    const char* held = nullptr;  // taken afterwards, with no account to log on with
  } cases[] = {
      {"a line appended in place",
       [&] { std::ofstream(path, std::ios::binary | std::ios::app) << "bert\t" << h << "\n"; },
       nullptr, "bert"},
      {"a user-id changed in place, same size, the time set back as before",
       [&] {
         std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
         f.seekp(0);
         f << "cara";
         f.close();
         age("");
       },
       "anna", "cara"},
      {"a new file of the same size renamed over it, with the same time",
       [&] {
         const auto time = fs::last_write_time(path);
         write_file(dir.path() / "edited", "dora\t" + h + "\nbert\t" + h + "\n");
         fs::last_write_time(dir.path() / "edited", time);
         fs::rename(dir.path() / "edited", path);
       },
       "cara", "dora"},
      {"the line made unusable by a cut hash: the user-id stays taken",
       [&] { write_file(path, "dora\t" + h.substr(0, 20) + "\nbert\t" + h + "\n"); }, nullptr,
       "bert", "dora"},
      {"the file removed", [&] { fs::remove(path); }, "bert", nullptr},
      {"the file back", [&] { write_file(path, "erik\t" + h + "\n"); }, "dora", "erik"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    if (c.gone != nullptr) {
      EXPECT_FALSE(store.find(c.gone).has_value());
      EXPECT_FALSE(store.taken(c.gone));
    }
    if (c.there != nullptr) {
      auto found = store.find(c.there);
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(found->hash, h);
      EXPECT_TRUE(store.taken(c.there));
    }
    if (c.held != nullptr) {
      EXPECT_FALSE(store.find(c.held).has_value());
      EXPECT_TRUE(store.taken(c.held));
    }
  }
  // The cut line of the fourth case was reported, once.
  EXPECT_TRUE(console_has("user-id \"dora\" has no usable password hash"));

  // After the store's own rewrite, an edit of the file is seen as well.
  ASSERT_EQ(store.add("fenna", h), host::Status::success());
  EXPECT_TRUE(store.find("FENNA").has_value());
  std::ofstream(path, std::ios::binary | std::ios::app) << "gus\t" << h << "\n";
  EXPECT_TRUE(store.find("gus").has_value());
  EXPECT_EQ(file(), "erik\t" + h + "\nfenna\t" + h + "\ngus\t" + h + "\n");
  // And a store of its own reads the same.
  host::Console other_console(false);
  AccountStore other(dir.path(), other_console);
  for (const char* userid : {"erik", "fenna", "gus"})
    EXPECT_TRUE(other.find(userid).has_value()) << userid;
}

// Whether a user-id is taken, against one file of every kind of line: the
// case of either side never matters, and a line that holds no usable
// account keeps the user-id it names.
TEST_F(Store, TakenWithoutRegardToCaseAndForEveryLineThatNamesAUserid) {
  const std::string& h = hash_of_secret();
  write_file(dir.path() / "accounts",
             "Alba\t" + h +
                 "\n"  // an account
                 "bram\t" +
                 host::kRetiredHash +
                 "\n"                  // a deleted one
                 "Cora\tnot-a-hash\n"  // a hash that is none
                 "dax\n"               // no TAB
                 "Ezra\t" +
                 h +
                 "\r\n"  // CRLF
                 "ALBA\t" +
                 h +
                 "\n"  // Alba again
                 "bad*id\t" +
                 h +
                 "\n"  // no user-id
                 " Finn\t" +
                 h +
                 "\n"  // no user-id either: a space first
                 "\n"
                 "Gil Ray-o_9\t" +
                 h.substr(0, 10));  // a cut line, the file's last
  const struct {
    const char* userid;
    bool taken;
    bool found;  // an account one can log on with
  } cases[] = {
      {"alba", true, true},         {"ALBA", true, true},     {"aLbA", true, true},
      {"BRAM", true, false},        {"cora", true, false},    {"DAX", true, false},
      {"ezra", true, true},         {"EZRA", true, true},     {"gil ray-o_9", true, false},
      {"GIL RAY-O_9", true, false}, {"bad*id", false, false}, {"Finn", false, false},
      {" Finn", false, false},      {"alb", false, false},    {"albax", false, false},
      {"Ezra\r", false, false},     {"", false, false},       {"Hana", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(store.taken(c.userid), c.taken) << c.userid;
    EXPECT_EQ(store.find(c.userid).has_value(), c.found) << c.userid;
  }
  EXPECT_EQ(store.find("alba")->userid, "Alba");  // the first line's, as signed up
  EXPECT_FALSE(store.add("ezra", h).ok());
  EXPECT_FALSE(store.add("GIL RAY-O_9", h).ok());
  EXPECT_EQ(store.add("Finn", h), host::Status::success());
}

}  // namespace
