// Opening and deleting module files in the data directory with as few
// system calls as the name allows. A name whose every component exists in
// exactly the case given (the usual case) costs one open relative to a
// descriptor of the data directory that refuses to follow any symbolic link
// or leave the directory; only when that fails with "no such file" are the
// directories' listings consulted (NameCache) for a case variant. A name
// that goes through a symbolic link is mapped by map_file_name, link checks
// and all.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/files/kept_files.h"
#include "host/files/memory_files.h"
#include "host/files/name_cache.h"
#include "host/files/read_cache.h"

namespace host {

class DataDir {
 public:
  // `covered` says on which filesystems the name cache may keep its
  // listings by the kernel's change notices (see name_cache.h).
  explicit DataDir(std::filesystem::path root, NameCache::Covered covered = ChangeNotices::covers);
  ~DataDir();
  DataDir(const DataDir&) = delete;
  DataDir& operator=(const DataDir&) = delete;

  const std::filesystem::path& root() const { return root_; }

  // Opens a module's file name with open(2) access flags (O_RDONLY, O_WRONLY
  // or O_RDWR, with O_CREAT, O_TRUNC, O_APPEND as the mode asks); the
  // descriptor is close-on-exec and non-blocking. Returns -1 with errno set
  // when the name names no file (ENOENT when it does not exist: without
  // O_CREAT nothing is created). `through_links` is set when the descriptor
  // came by the mapped path, which may have followed symbolic links; clear,
  // it was opened beneath the directory through none.
  int open(std::string_view name, int flags, bool& through_links);

  // Deletes the file the name maps to; 0 on success, -1 with errno set.
  int unlink(std::string_view name);

  // The name the last open() or unlink() used, as the directories spell
  // it ('/' between components); empty when it went by the mapped path,
  // whose name is not known here.
  std::string_view last_name() const { return last_name_; }
  // The name as split() wrote it: the module's components joined by '/';
  // false when it names no file.
  bool exact_name(std::string_view name, std::string& out) const;

  // Before each file routine: outside a driver call, or at the first
  // routine of one, the change notices are read, so that no descriptor is
  // kept for a name another process changed since (see kept_files.h).
  void begin_use(bool in_call);
  // The end of a driver call: the next one reads the notices again.
  void end_key() { notices_read_ = false; }
  // A descriptor kept from an earlier open of `name` with the access
  // `flags` ask for, truncated when they say O_TRUNC, and lent to the
  // caller; -1 when none is kept (errno set when one was, and failed to
  // truncate). last_name() is the file's.
  int open_kept(std::string_view name, int flags);
  // The descriptor the last open() made, about to be held by a handle
  // that has passed its checks: true when it is lent, to be given back.
  bool lend_last(int flags, int fd);
  // Whether every directory on the way to `resolved` (a name as
  // last_name() gives it) is watched: what was read of it may outlast the key.
  bool watched_path(std::string_view resolved) const;
  // A lent descriptor back from its handle: true when it is kept, false
  // when the caller is to close it.
  bool give_back(int fd) { return kept_.give_back(fd); }
  // A lent descriptor whose handle failed its checks: closed, not kept.
  void kept_drop(int fd) { kept_.drop(fd); }
  // The process is short of descriptors: the kept ones close; whether any did.
  bool close_kept();
  // See KeptFiles::age.
  void age_kept(std::chrono::steady_clock::time_point now) { kept_.age(now); }
  const KeptFiles& kept() const { return kept_; }

  // Whether `name` may be made in memory (memory_files.h): no file or
  // directory answers to it now, as the notices just read show, and every
  // directory on its way is watched. Its joined name is left in `exact`.
  bool may_make_in_memory(std::string_view name, std::string& exact);
  // Opens a file beneath the directory by a name as the directories spell
  // it, through no link: for writing out a file held in memory.
  int open_resolved(const std::string& resolved, int flags);
  // The files of this key held in memory.
  MemoryFiles& memory() { return memory_; }

  // What this key has read (see read_cache.h).
  ReadCache& reads() { return reads_; }
  // The listings matched against (see name_cache.h).
  const NameCache& names() const { return cache_; }

 private:
  // The data directory's descriptor, opened on first use (-1 while it
  // cannot be opened; tried again next time).
  int root_fd();
  // A miss may mean the data directory was deleted (and perhaps made anew)
  // under the host: true when it was, and its path opened again. When it
  // was not, what it saw of the directory is kept for the next resolve().
  bool reopen_if_gone();
  // Writes the name's components joined by '/' into exact_; false when the
  // name names no file.
  bool split(std::string_view name);
  enum class Resolved { kFound, kMissing, kLink, kError };
  // Maps exact_ component by component through the cache into resolved_.
  Resolved resolve();
  Resolved resolve_components();
  int open_beneath(const std::string& relative, int flags);
  int unlink_name(std::string_view name);
  int open_mapped(std::string_view name, int flags, bool& through_links);  // through map_file_name

  std::filesystem::path root_;
  NameCache::Covered covered_;
  int root_fd_ = -1;
  bool root_covered_ = false;      // the root's filesystem has change notices
  bool notices_read_ = false;      // in this driver call
  bool created_ = false;           // the last open() made its file
  // This process made or deleted an entry since the notices were last
  // read: a lookup that must see its own changes reads them first.
  bool own_entries_changed_ = false;
  void see_own_changes();
  bool beneath_available_ = true;  // the kernel offers openat2's resolve flags
  struct stat root_stat_ {};       // the root as reopen_if_gone last saw it
  bool root_known_ = false;        // and that look is the latest
  // Tells the kept descriptors and the kept reads of the notices the name
  // cache applies.
  class Notices : public NameCache::Observer {
   public:
    explicit Notices(DataDir& dir) : dir_(dir) {}
    void entry_changed(const std::string& dir, const ChangeNotices::Notice& notice) override;
    void all_changed() override;

   private:
    DataDir& dir_;
  };

  KeptFiles kept_;  // before cache_, which tells it of changes
  Notices notices_{*this};
  NameCache cache_;
  std::string exact_;     // the name as given, '/' between components
  std::string resolved_;  // the name as the directories spell it
  std::string dir_;       // scratch: the directory being resolved
  std::string_view last_name_;  // exact_, resolved_ or empty: see last_name()
  ReadCache reads_;
  MemoryFiles memory_;
  // The directories (as the name cache keys them) found writable, so that
  // a file held in memory could have been made there; forgotten at any
  // notice that anything may have changed unseen (a directory's mode
  // changed is one).
  std::vector<std::string> writable_;
};

}  // namespace host
