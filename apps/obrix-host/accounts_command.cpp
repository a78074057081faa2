// `obrix-host accounts`: the operator's account tools (list, delete, password).
#include "accounts_command.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include <sodium.h>

#include "control_client.h"
#include "host/accounts/account_store.h"
#include "host/config/data_lock.h"
#include "host/util/console.h"

namespace obrix {
namespace {

namespace fs = std::filesystem;

// The error_code overload keeps a failed query from throwing, so a path that cannot be examined
// ends in the same message as one that is missing.
bool data_dir_exists(const fs::path& data_dir) {
  std::error_code ec;
  if (fs::is_directory(data_dir, ec)) return true;
  std::fprintf(stderr, "obrix-host: %s: no such data directory\n", data_dir.c_str());
  return false;
}

// What the store reported about lines it could not use, for the operator.
void print_reports(const host::Console& console) {
  // These lines go to standard error, which leaves standard output to the command's own result.
  for (const std::string& line : console.lines()) std::fprintf(stderr, "obrix-host: %s\n", line.c_str());
}

// Prints the reason itself when the lock cannot be had, so a caller only has to return 1. The
// caller must keep the returned lock in a variable for as long as it works on the files.
std::optional<host::DataLock> lock(const fs::path& data_dir, const char* command) {
  auto taken = host::DataLock::acquire(data_dir, command, false);
  if (auto* error = taken.error()) {
    std::fprintf(stderr, "obrix-host: %s\n", error->c_str());
    return std::nullopt;
  }
  return std::move(taken).value();
}

// One line of standard input, without its line end; echo off while a
// terminal types it. std::nullopt at the end of input.
std::optional<std::string> read_secret(const char* prompt) {
  // With piped input there is no prompt and no terminal setting to touch; the line is simply read.
  const bool terminal = ::isatty(STDIN_FILENO) != 0;
  termios saved{};
  if (terminal) {
    std::fprintf(stderr, "%s", prompt);
    std::fflush(stderr);
    tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    // Only echo is cleared, so the terminal still edits by line and erasing a mistyped character
    // works. TCSAFLUSH below also drops keys typed before the prompt, which would otherwise become
    // part of the password.
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  // A last line without a line end still counts, since getline fails only when it could read
  // nothing. An empty line is an empty string, not std::nullopt.
  const bool got = static_cast<bool>(std::getline(std::cin, line));
  if (terminal) {
    // Restored before the end-of-input return below, or the operator's shell would be left without
    // echo.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fprintf(stderr, "\n");
  }
  if (!got) return std::nullopt;
  // getline removes only the newline, so "secret\r\n" arrives as "secret\r" and is cut to
  // "secret".
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

// Takes no lock, so it also runs beside a serving host. Accounts go to standard output, one a
// line, with the count and the reports on standard error.
int accounts_list(const fs::path& data_dir) {
  if (!data_dir_exists(data_dir)) return 1;
  host::Console reports(false);
  host::AccountStore store(data_dir, reports);
  auto listed = store.list();
  // Printed before the error test, so the reports are seen even when the listing failed.
  print_reports(reports);
  if (auto* error = listed.error()) {
    std::fprintf(stderr, "obrix-host: %s\n", error->c_str());
    return 1;
  }
  std::size_t active = 0;
  for (const host::AccountStore::Listed& account : listed.value()) {
    // Tested before usable, so a deleted account is shown as deleted whatever its password state.
    if (account.retired) {
      std::printf("%s\t(deleted; the user-id stays taken)\n", account.userid.c_str());
    } else if (!account.usable) {
      std::printf("%s\t(no usable password; see obrix-host check)\n", account.userid.c_str());
    } else {
      std::printf("%s\n", account.userid.c_str());
      ++active;
    }
  }
  std::fprintf(stderr, "obrix-host: %zu account%s that can log on\n", active, active == 1 ? "" : "s");
  return 0;
}

// Either the serving host does the delete or this process does it under the lock, never both.
int accounts_delete(const fs::path& data_dir, const std::string& userid) {
  if (!data_dir_exists(data_dir)) return 1;
  // A serving host does it itself, logging the user off first.
  if (host_serving(data_dir)) return control(data_dir, "delete", {{"user", userid}});
  // Held to the end of the function, so finding and retiring the account happen under one lock. A
  // host that began serving since the test above holds this lock, and the command then stops here.
  const auto held = lock(data_dir, "obrix-host accounts delete");
  if (!held) return 1;
  host::Console reports(false);
  host::AccountStore store(data_dir, reports);
  const auto account = store.find(userid);
  const auto error = account ? store.retire(account->userid)
                             : host::Status::error("no account \"" + userid + "\" that can log on");
  // Called after both store operations, so it covers what find and retire reported.
  print_reports(reports);
  if (!error.ok()) {
    std::fprintf(stderr, "obrix-host: %s\n", error.message().c_str());
    return 1;
  }
  // Reading account is sound here, because a missing one became an error above and returned.
  std::printf("account \"%s\" deleted; its user-id stays taken, so no new account gets its character\n",
              account->userid.c_str());
  return 0;
}

int accounts_password(const fs::path& data_dir, const std::string& userid) {
  if (!data_dir_exists(data_dir)) return 1;
  // A serving host sets it itself; the password is hashed here and only
  // its hash goes to the host.
  const bool serving = host_serving(data_dir);
  // Declared outside the branch so that the lock lasts through the prompts and up to set_hash.
  std::optional<host::DataLock> held;
  if (!serving) {
    held = lock(data_dir, "obrix-host accounts password");
    if (!held) return 1;
  }
  host::Console reports(false);
  host::AccountStore store(data_dir, reports);
  // Looked up before prompting, so an unknown user-id fails without a password being typed.
  const auto account = store.find(userid);
  if (!account) {
    print_reports(reports);
    std::fprintf(stderr, "obrix-host: no account \"%s\" that can log on\n", userid.c_str());
    return 1;
  }
  const std::string prompt = "New password for " + account->userid + ": ";
  auto password = read_secret(prompt.c_str());
  if (password && ::isatty(STDIN_FILENO)) {
    auto again = read_secret("The same again: ");
    // End of input at the second prompt gives std::nullopt, which differs from any password and so
    // counts as a mismatch; that is why again is tested before it is wiped.
    if (again != password) {
      sodium_memzero(password->data(), password->size());
      if (again) sodium_memzero(again->data(), again->size());
      std::fprintf(stderr, "obrix-host: the two passwords differ; nothing was changed\n");
      return 1;
    }
    sodium_memzero(again->data(), again->size());
  }
  if (!password) {
    std::fprintf(stderr, "obrix-host: no password given; nothing was changed\n");
    return 1;
  }
  if (!host::valid_password(*password)) {
    sodium_memzero(password->data(), password->size());
    std::fprintf(stderr, "obrix-host: a password has %zu to %zu characters; nothing was changed\n",
                 host::kPasswordMin, host::kPasswordMax);
    return 1;
  }
  const auto hash = host::hash_password(*password, host::HashCost::interactive());
  // Wiped before the hash is tested, so the failure path below is covered too.
  sodium_memzero(password->data(), password->size());
  if (!hash) {
    std::fprintf(stderr, "obrix-host: the password could not be hashed; nothing was changed\n");
    return 1;
  }
  // If the host stopped during the prompts, control finds none serving and returns 1 with nothing
  // changed.
  if (serving) return control(data_dir, "password", {{"user", account->userid}, {"hash", *hash}});
  const auto error = store.set_hash(account->userid, *hash);
  print_reports(reports);
  if (!error.ok()) {
    std::fprintf(stderr, "obrix-host: %s\n", error.message().c_str());
    return 1;
  }
  std::printf("password of \"%s\" changed\n", account->userid.c_str());
  return 0;
}

}  // namespace obrix
