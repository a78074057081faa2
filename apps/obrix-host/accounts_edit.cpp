// `obrix-host accounts edit`: the accounts file edited by hand, safely. The
// data directory's lock is held from the first read to the replace, so no
// host or tool rewrites the file meanwhile; the operator edits a private
// copy, which is checked line by line and then put in place by the one
// atomic replace. A bad edit leaves the file as it was.
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "accounts_command.h"
#include "control_client.h"
#include "host/accounts/account_store.h"
#include "host/config/data_lock.h"
#include "host/files/data_files.h"
#include "host/util/regular_file.h"
#include "host/util/replace_file.h"

extern char** environ;

namespace obrix {
namespace {

namespace fs = std::filesystem;

// The file as read: its bytes and what tells a later change of it.
struct Read {
  std::string data;
  bool exists = false;
  struct stat st {};
};

std::optional<Read> read_accounts(const fs::path& path) {
  Read read;
  host::RegularFileRead result = host::read_regular_file(path, read.data, host::kAccountsLimit);
  if (result.missing) return read;
  if (!result.ok) {
    std::fprintf(stderr, "obrix-host: %s: %s\n", path.c_str(), result.reason.c_str());
    return std::nullopt;
  }
  read.exists = ::stat(path.c_str(), &read.st) == 0;
  return read;
}

bool same_file(const Read& before, const Read& now) {
  if (before.exists != now.exists) return false;
  if (!before.exists) return true;
  return before.st.st_ino == now.st.st_ino && before.st.st_dev == now.st.st_dev &&
         before.st.st_size == now.st.st_size && before.st.st_mtim.tv_sec == now.st.st_mtim.tv_sec &&
         before.st.st_mtim.tv_nsec == now.st.st_mtim.tv_nsec && before.data == now.data;
}

// The operator's editor: $VISUAL, else $EDITOR, else vi.
std::string editor() {
  for (const char* name : {"VISUAL", "EDITOR"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "vi";
}

// Runs the editor on `path` through the shell (an editor may be given with
// its options, "emacs -nw"), the keyboard's interrupt and quit going to it
// alone. True when it ended with status 0.
bool run_editor(const std::string& path) {
  const std::string command = editor() + " \"$1\"";
  const char* argv[] = {"sh", "-c", command.c_str(), "sh", path.c_str(), nullptr};
  struct sigaction ignore {
  }, saved_int{}, saved_quit{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGINT, &ignore, &saved_int);
  ::sigaction(SIGQUIT, &ignore, &saved_quit);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int error =
      ::posix_spawn(&pid, "/bin/sh", nullptr, &attr, const_cast<char* const*>(argv), environ);
  posix_spawnattr_destroy(&attr);
  int status = 0;
  if (error == 0) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  ::sigaction(SIGINT, &saved_int, nullptr);
  ::sigaction(SIGQUIT, &saved_quit, nullptr);
  if (error != 0) {
    std::fprintf(stderr, "obrix-host: cannot start the editor: %s\n", std::strerror(error));
    return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "obrix-host: the editor (%s) did not end with status 0\n",
                 editor().c_str());
    return false;
  }
  return true;
}

// The private copy the operator edits, outside the data directory; removed
// when the edit is done with, kept when it holds work the operator may want.
class Copy {
 public:
  ~Copy() {
    if (!path_.empty() && !keep_) ::unlink(path_.c_str());
  }
  bool make(const std::string& data) {
    std::error_code ec;
    const fs::path dir = fs::temp_directory_path(ec);
    std::string name = ((ec ? fs::path("/tmp") : dir) / "obrix-accounts.XXXXXX").string();
    const int fd = ::mkstemp(name.data());  // owner-only, as the file it copies
    if (fd < 0) {
      std::fprintf(stderr, "obrix-host: cannot make a copy to edit: %s\n", std::strerror(errno));
      return false;
    }
    path_ = name;
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t wrote = ::write(fd, data.data() + done, data.size() - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0) {
        std::fprintf(stderr, "obrix-host: %s: cannot write: %s\n", path_.c_str(),
                     std::strerror(errno));
        ::close(fd);
        return false;
      }
      done += static_cast<std::size_t>(wrote);
    }
    return ::close(fd) == 0;
  }
  const std::string& path() const { return path_; }
  void keep() { keep_ = true; }

 private:
  std::string path_;
  bool keep_ = false;
};

// Asks on the terminal whether to edit again; false at the end of input or
// when standard input is no terminal.
bool again() {
  if (::isatty(STDIN_FILENO) == 0) return false;
  std::fprintf(stderr, "Edit again? [y/n] ");
  std::fflush(stderr);
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

}  // namespace

int accounts_edit(const fs::path& data_dir) {
  std::error_code ec;
  if (!fs::is_directory(data_dir, ec)) {
    std::fprintf(stderr, "obrix-host: %s: no such data directory\n", data_dir.c_str());
    return 1;
  }
  // The serving host rewrites the file itself (sign-ups, deletes, new
  // passwords) under the directory's lock, which it holds as long as it
  // serves: the edit takes the same lock, and so waits for no host.
  auto taken = host::DataLock::acquire(data_dir, "obrix-host accounts edit", false);
  if (auto* error = taken.error()) {
    std::fprintf(stderr, "obrix-host: %s\n", error->c_str());
    if (host_serving(data_dir))
      std::fprintf(stderr,
                   "obrix-host: stop the host to edit the accounts file; while it serves, "
                   "\"obrix-host accounts delete\" and \"password\" go through it\n");
    return 1;
  }
  const fs::path path = host::data_path(data_dir, host::kAccountsFile);
  const std::optional<Read> before = read_accounts(path);
  if (!before) return 1;
  Copy copy;
  if (!copy.make(before->data)) return 1;
  for (;;) {
    if (!run_editor(copy.path())) {
      std::fprintf(stderr, "obrix-host: nothing was changed\n");
      return 1;
    }
    std::string edited;
    const host::RegularFileRead got =
        host::read_regular_file(copy.path(), edited, host::kAccountsLimit);
    const host::Status fault = got.ok ? host::check_accounts_text(edited)
                                      : host::Status::error(copy.path() + ": " + got.reason);
    if (fault.ok() && edited == before->data) {
      std::fprintf(stderr, "obrix-host: no change; the accounts file is as it was\n");
      return 0;
    }
    if (fault.ok()) {
      // The lock keeps every host and tool out; a change now is someone's
      // hand edit beside this one, and neither may be lost.
      const std::optional<Read> now = read_accounts(path);
      if (!now || !same_file(*before, *now)) {
        copy.keep();
        std::fprintf(stderr,
                     "obrix-host: the accounts file changed while it was edited; it is left "
                     "as it is, and the edit is kept in %s\n",
                     copy.path().c_str());
        return 1;
      }
      if (const int error = host::replace_file(path, edited, 0600, host::Existing::kReplace,
                                               nullptr, host::Owner::kKeep);
          error != 0) {
        copy.keep();
        std::fprintf(stderr, "obrix-host: %s: cannot write: %s; the edit is kept in %s\n",
                     path.c_str(), std::strerror(error), copy.path().c_str());
        return 1;
      }
      std::printf("accounts file replaced\n");
      return 0;
    }
    std::fprintf(stderr, "obrix-host: %s; the accounts file is unchanged\n",
                 fault.message().c_str());
    if (!again()) {
      copy.keep();
      std::fprintf(stderr, "obrix-host: the edit is kept in %s\n", copy.path().c_str());
      return 1;
    }
  }
}

}  // namespace obrix
