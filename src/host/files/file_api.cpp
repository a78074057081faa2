// The file routines of api.h on descriptors of files in the data directory:
// positioned reads and writes (pread, pwrite), one open and one close per
// use, and the text-mode reading that module files expect. Handles are kept
// for reuse, so an open costs no allocation.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "host/api.h"
#include "host/files/data_dir.h"
#include "host/files/file_names.h"
#include "host/files/file_ops.h"
#include "host/util/address_lines.h"
#include "host/util/metrics.h"
#include "host/util/services.h"
#include "host/util/write_all.h"

namespace host {

// Reads for text mode and lines go through the buffer; a binary read with
// nothing buffered goes straight into the caller's memory, and writes are
// never buffered (each file_write is written, or fails, when it is made).
struct FileHandle {
  static constexpr std::size_t kBufferSize = 4096;

  int fd = -1;
  bool text = false;           // reading drops a carriage return before a line feed
  bool append = false;         // every write goes to the end of the file
  bool position_known = true;  // false after an append write, until asked for
  bool failed = false;         // a read failed; like ferror, it stays set
  bool at_end = false;   // a read found the end; like feof, it stays set until a write or seek
  off_t pos = 0;         // where the next read or write takes place
  off_t buffer_pos = 0;  // the file offset of buffer[0]
  std::size_t buffer_len = 0;  // bytes of the file in buffer
  std::string name;            // as the module gave it, for console lines
  // A reading handle's entry in the key's read cache; a handle opened from
  // it has no descriptor (fd -1) until it reads beyond what the entry holds.
  std::shared_ptr<ReadCache::File> cached;
  bool lent = false;  // fd is the data directory's, kept after the close
  int flags = 0;      // of the open, for a file held in memory written out
  // A handle on a file held in memory (fd -1): reads and writes go there.
  std::shared_ptr<MemoryFiles::File> memory;
  bool writes = false;     // opened with write access
  std::string written_as;  // its name in the directory, "" when not known
  char buffer[kBufferSize];
};

static_assert(FileHandle::kBufferSize == ReadCache::kChunk, "a refill is one chunk");

namespace {

struct Mode {
  int flags;  // for open(2)
  bool text;
  // Every read and write at a position (pread, pwrite): binary and not
  // appending.
  bool in_place() const { return !text && (flags & O_APPEND) == 0; }
  // A text handle that reads at a position: its first read, made at the
  // open, shows whether the descriptor is a file's (see file_open).
  bool text_reading() const {
    return text && (flags & O_APPEND) == 0 && (flags & O_ACCMODE) != O_WRONLY;
  }
};

// Accepts the fopen modes: r, w or a, then at most one each of '+', 'b' and
// 't' in any order ('b' and 't' not both). Anything else is refused rather
// than passed on, as the C library would take letters like 'x' or 'e' as
// its own extensions.
std::optional<Mode> parse_mode(const char* mode) {
  if (mode == nullptr) return std::nullopt;
  Mode m{};
  switch (mode[0]) {
    case 'r':
      m.flags = O_RDONLY;
      break;
    case 'w':
      m.flags = O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case 'a':
      m.flags = O_WRONLY | O_CREAT | O_APPEND;
      break;
    default:
      return std::nullopt;
  }
  bool plus = false, binary = false, text = false;
  for (const char* c = mode + 1; *c != '\0'; ++c) {
    bool* seen = *c == '+' ? &plus : *c == 'b' ? &binary : *c == 't' ? &text : nullptr;
    if (seen == nullptr || *seen) return std::nullopt;
    *seen = true;
  }
  if (binary && text) return std::nullopt;
  if (plus) m.flags = (m.flags & ~(O_RDONLY | O_WRONLY)) | O_RDWR;
  m.text = !binary;
  return m;
}

// The data directory of the living runtime, as the file routines reach it.
DataDir* data_dir() {
  detail::Services* services = detail::services();
  if (services == nullptr) return nullptr;
  if (!services->files || services->files->root().native() != services->data_dir.native()) {
    services->files = std::make_shared<DataDir>(services->data_dir);
  }
  return services->files.get();
}

// The key's read cache while a driver call is in progress and the host's
// own file operations are in use (a test's layer must see every open).
ReadCache* call_reads(DataDir& dir) {
  const detail::Services* services = detail::services();
  if (services == nullptr || !services->in_call || detail::installed_file_ops() != nullptr)
    return nullptr;
  return &dir.reads();
}

// This process changed, or is about to change, the file `written_as`
// ("": a file whose name is not known): no read of this key may serve it.
void changing(std::string_view written_as) {
  DataDir* dir = data_dir();
  ReadCache* reads = dir != nullptr ? call_reads(*dir) : nullptr;
  if (reads == nullptr) return;
  if (written_as.empty()) {
    reads->drop_all();
  } else {
    reads->changed(written_as);
  }
}

// Closed handles, kept for the next open: modules open a file or two at a
// time and close it within the same call.
constexpr std::size_t kSpareHandles = 4;
std::vector<std::unique_ptr<FileHandle>>& spare_handles() {
  static std::vector<std::unique_ptr<FileHandle>> spares;
  return spares;
}

FileHandle* new_handle() {
  auto& spares = spare_handles();
  if (spares.empty()) return new FileHandle;
  FileHandle* handle = spares.back().release();
  spares.pop_back();
  return handle;
}

// A handle for a file just opened (fd -1: one served from this key's
// reads), at its start.
FileHandle* start_handle(int fd, const char* name, bool text, bool append, bool writes) {
  FileHandle* file = new_handle();
  file->fd = fd;
  file->text = text;
  file->append = append;
  file->position_known = true;
  file->failed = false;
  file->at_end = false;
  file->pos = 0;
  file->buffer_pos = 0;
  file->buffer_len = 0;
  file->name.assign(name);  // a recycled handle keeps its string's room
  file->writes = writes;
  file->lent = false;
  file->written_as.clear();
  return file;
}

void release_handle(FileHandle* handle) {
  handle->cached.reset();
  if (handle->memory) {
    auto& open = handle->memory->handles;
    open.erase(std::remove(open.begin(), open.end(), handle), open.end());
    handle->memory.reset();
  }
  auto& spares = spare_handles();
  if (spares.size() >= kSpareHandles) {
    delete handle;
    return;
  }
  spares.emplace_back(handle);
}

// After an append the descriptor's offset is where the write ended; it is
// asked for only when a read or write at the position needs it.
bool know_position(FileHandle* file) {
  if (file->position_known) return true;
  const off_t at = ::lseek(file->fd, 0, SEEK_CUR);
  if (at < 0) return false;
  file->pos = at;
  file->position_known = true;
  return true;
}

bool buffered(const FileHandle* file) {
  return file->pos >= file->buffer_pos &&
         file->pos < file->buffer_pos + static_cast<off_t>(file->buffer_len);
}

// A handle opened from the read cache opens its file when it first reads
// beyond what the cache holds; false (failed set) when it cannot.
bool ensure_fd(FileHandle* file) {
  if (file->fd >= 0) return true;
  DataDir* dir = data_dir();
  bool through_links = false;
  const int fd = dir != nullptr ? dir->open(file->name, O_RDONLY, through_links) : -1;
  struct stat st {};
  if (fd >= 0 && through_links && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    errno = EINVAL;
  } else if (fd >= 0) {
    file->fd = fd;
    return true;
  }
  file->failed = true;
  return false;
}

// Whether the read at the position goes through the key's cache: an entry
// that was dropped (the file changed, or the key ended) is let go, and the
// handle reads its file from then on.
bool uses_cache(FileHandle* file) {
  if (!file->cached) return false;
  if (file->cached->dropped) {
    file->cached.reset();
    return false;
  }
  return file->pos / static_cast<off_t>(ReadCache::kChunk) < ReadCache::kMaxChunks;
}

// The chunk the position lies in, from the cache or read into it; nullptr
// (failed set) when it cannot be read.
const std::string* chunk_at(FileHandle* file) {
  const off_t index = file->pos / static_cast<off_t>(ReadCache::kChunk);
  if (const std::string* chunk = file->cached->chunk(index)) return chunk;
  if (!ensure_fd(file)) return nullptr;
  ssize_t n;
  do {
    n = ::pread(file->fd, file->buffer, ReadCache::kChunk,
                index * static_cast<off_t>(ReadCache::kChunk));
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    file->failed = true;
    return nullptr;
  }
  // A regular file's read stops short only at its end: a short chunk is
  // the last, and nothing is asked beyond it in this key.
  return &file->cached->keep(index, file->buffer, static_cast<std::size_t>(n));
}

// refill() through the cache: the buffer holds the whole chunk.
bool refill_cached(FileHandle* file) {
  const std::string* chunk = chunk_at(file);
  if (chunk == nullptr) return false;
  file->buffer_pos = file->pos - file->pos % static_cast<off_t>(ReadCache::kChunk);
  std::memcpy(file->buffer, chunk->data(), chunk->size());
  file->buffer_len = chunk->size();
  if (buffered(file)) return true;
  file->at_end = true;
  return false;
}

// Fills the buffer from the position; false at the end of the file or on
// an error (which sets failed). The end, once found, is not read for again
// (as stdio keeps its end-of-file mark): the lines of a list each ask past
// it, and would each cost an empty read.
bool refill(FileHandle* file) {
  file->buffer_len = 0;
  if (file->at_end) return false;
  if (!know_position(file)) {
    file->failed = true;
    return false;
  }
  if (file->memory) {
    const std::string& bytes = file->memory->bytes;
    if (file->pos >= static_cast<off_t>(bytes.size())) {
      file->at_end = true;
      return false;
    }
    const std::size_t n =
        std::min(FileHandle::kBufferSize, bytes.size() - static_cast<std::size_t>(file->pos));
    std::memcpy(file->buffer, bytes.data() + file->pos, n);
    file->buffer_pos = file->pos;
    file->buffer_len = n;
    return true;
  }
  if (uses_cache(file)) return refill_cached(file);
  if (!ensure_fd(file)) return false;
  ssize_t n;
  do {
    n = ::pread(file->fd, file->buffer, FileHandle::kBufferSize, file->pos);
  } while (n < 0 && errno == EINTR);
  if (n < 0) file->failed = true;
  if (n == 0) file->at_end = true;
  if (n <= 0) return false;
  file->buffer_pos = file->pos;
  file->buffer_len = static_cast<std::size_t>(n);
  return true;
}

int peek_byte(FileHandle* file) {
  if (!buffered(file) && !refill(file)) return EOF;
  return static_cast<unsigned char>(file->buffer[file->pos - file->buffer_pos]);
}

int next_byte(FileHandle* file) {
  const int c = peek_byte(file);
  if (c != EOF) ++file->pos;
  return c;
}

// One character as text mode reads it: a carriage return followed by a line
// feed reads as the line feed alone; the look-ahead stays unread, so a pair
// split between two calls is still seen as one.
int read_char(FileHandle* file) {
  const int c = next_byte(file);
  if (c != '\r' || !file->text) return c;
  if (peek_byte(file) != '\n') return c;
  ++file->pos;
  return '\n';
}

// Takes what the buffer holds at the position into `out`: at most `room`
// bytes and, with `to_line_end`, no further than a line feed. A carriage
// return in text mode goes through read_char, which looks ahead for the
// line feed it may stand before. Returns the bytes taken, 0 at the end of
// the file or on an error; `line_ended` tells whether a line feed ended them.
std::size_t take_run(FileHandle* file, char* out, std::size_t room, bool to_line_end,
                     bool& line_ended) {
  line_ended = false;
  if (!buffered(file) && !refill(file)) return 0;
  const auto offset = static_cast<std::size_t>(file->pos - file->buffer_pos);
  const char* run = file->buffer + offset;
  std::size_t n = std::min(file->buffer_len - offset, room);
  const auto* feed = to_line_end ? static_cast<const char*>(std::memchr(run, '\n', n)) : nullptr;
  if (feed != nullptr) n = static_cast<std::size_t>(feed - run) + 1;
  const auto* cr = file->text ? static_cast<const char*>(std::memchr(run, '\r', n)) : nullptr;
  if (cr != nullptr) n = static_cast<std::size_t>(cr - run);
  std::memcpy(out, run, n);
  file->pos += static_cast<off_t>(n);
  if (cr != nullptr) {
    const int c = read_char(file);
    out[n++] = static_cast<char>(c);
    line_ended = c == '\n';
  } else {
    line_ended = feed != nullptr;
  }
  return n;
}

// Binary reading: what the buffer holds at the position, then straight from
// the file into the caller's memory.
std::size_t read_bytes(FileHandle* file, unsigned char* bytes, std::size_t total) {
  std::size_t got = 0;
  if (buffered(file)) {
    const auto offset = static_cast<std::size_t>(file->pos - file->buffer_pos);
    got = std::min(total, file->buffer_len - offset);
    std::memcpy(bytes, file->buffer + offset, got);
    file->pos += static_cast<off_t>(got);
  }
  if (file->memory) {
    const std::string& held = file->memory->bytes;
    const auto at = static_cast<std::size_t>(file->pos);
    const std::size_t n = at < held.size() ? std::min(total - got, held.size() - at) : 0;
    std::memcpy(bytes + got, held.data() + std::min(at, held.size()), n);
    file->pos += static_cast<off_t>(n);
    return got + n;
  }
  if (got < total && !know_position(file)) {
    file->failed = true;
    return got;
  }
  while (got < total && uses_cache(file)) {
    // A chunk or more that the cache does not hold goes straight into the
    // caller's memory: a long file read in large pieces (a day's visit log)
    // would only be copied twice, and its reader reads it once.
    if (total - got >= ReadCache::kChunk &&
        file->cached->chunk(file->pos / static_cast<off_t>(ReadCache::kChunk)) == nullptr)
      break;
    const std::string* chunk = chunk_at(file);
    if (chunk == nullptr) return got;
    const off_t start = file->pos - file->pos % static_cast<off_t>(ReadCache::kChunk);
    const off_t end = start + static_cast<off_t>(chunk->size());
    if (file->pos >= end) return got;  // the file's end
    const std::size_t n = std::min(total - got, static_cast<std::size_t>(end - file->pos));
    std::memcpy(bytes + got, chunk->data() + (file->pos - start), n);
    got += n;
    file->pos += static_cast<off_t>(n);
  }
  if (got < total && !ensure_fd(file)) return got;
  while (got < total) {
    const ssize_t n = ::pread(file->fd, bytes + got, total - got, file->pos);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) file->failed = true;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
    file->pos += n;
  }
  return got;
}

// Takes out of bytes[0, n) each carriage return that stands before a line
// feed; returns the length left.
std::size_t drop_returns(unsigned char* bytes, std::size_t n) {
  unsigned char* out = bytes;
  const unsigned char* at = bytes;
  const unsigned char* const end = bytes + n;
  while (at < end) {
    const auto* cr = static_cast<const unsigned char*>(std::memchr(at, '\r', end - at));
    const unsigned char* run_end = cr != nullptr ? cr : end;
    std::memmove(out, at, static_cast<std::size_t>(run_end - at));
    out += run_end - at;
    at = run_end;
    if (cr == nullptr) break;
    if (cr + 1 < end && cr[1] == '\n')
      ++at;  // the line feed alone is kept
    else
      *out++ = *at++;
  }
  return static_cast<std::size_t>(out - bytes);
}

// Text reading: what text mode reads, a run at a time. A read of a buffer
// or more with nothing buffered goes straight into the caller's memory and
// loses its carriage returns there; one at the very end of what was read is
// left unread, for the line feed that may come after it.
std::size_t read_text(FileHandle* file, unsigned char* bytes, std::size_t total) {
  std::size_t got = 0;
  while (got < total) {
    if (!buffered(file) && total - got >= FileHandle::kBufferSize && !file->at_end) {
      const std::size_t wanted = total - got;
      std::size_t n = read_bytes(file, bytes + got, wanted);
      if (n < wanted && !file->failed) file->at_end = true;  // a short read ends the file
      if (n == 0) break;
      if (n > 1 && bytes[got + n - 1] == '\r' && !file->at_end) {
        --n;
        --file->pos;
      }
      got += drop_returns(bytes + got, n);
      continue;
    }
    bool line_ended = false;
    const std::size_t n =
        take_run(file, reinterpret_cast<char*>(bytes + got), total - got, false, line_ended);
    if (n == 0) break;
    got += n;
  }
  return got;
}

// Names a file's trouble on the console: once per kind, file and minute,
// however often a module tries again, with a count of the rest when the
// minute ends.
void report_file_trouble(std::string_view kind, const std::string& name, const std::string& text) {
  detail::Services* services = detail::services();
  if (services == nullptr || services->console == nullptr) return;
  if (services->file_lines == nullptr) {
    services->console->line(text);
    return;
  }
  services->file_lines->line(kind, name, text, std::chrono::steady_clock::now());
}

void report_failed_write(const FileHandle* file, const std::string& what) {
  if (detail::Services* services = detail::services();
      services != nullptr && services->metrics != nullptr)
    ++services->metrics->saves_failed;
  report_file_trouble("write failed", file->name, fmt::format("{}: {}", file->name, what));
}

std::string write_error(int error) {
  return error == 0 ? "nothing was written" : std::strerror(error);
}

// Appends all of bytes or none: a write that stops short (a full disk, a
// file size limit) is cut back to the length the file had before it, so
// no reader ever sees part of a record or a line. The caller learns of it
// from the count, the operator from the console.
bool append_whole(FileHandle* file, const unsigned char* bytes, std::size_t total) {
  std::size_t done = 0;
  int error = 0;
  while (done < total) {
    const ssize_t n = ::write(file->fd, bytes + done, total - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : 0;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (done == total) return true;
  // Where the file ended before: the descriptor's offset stands at the end
  // of what this append wrote, every byte of it at the end of the file.
  off_t end = 0;
  if (done == 0 || ((end = ::lseek(file->fd, 0, SEEK_CUR)) >= static_cast<off_t>(done) &&
                    ::ftruncate(file->fd, end - static_cast<off_t>(done)) == 0)) {
    report_failed_write(file, fmt::format("an append of {} bytes failed: {}; the file is as it was",
                                          total, write_error(error)));
  } else {
    report_failed_write(
        file, fmt::format("an append of {} bytes failed: {}, and the {} bytes written cannot "
                          "be taken back: {}",
                          total, write_error(error), done, std::strerror(errno)));
  }
  return false;
}

}  // namespace

namespace {

std::string open_error;  // why the last failed file_open failed

// Writes out every file held in memory, as it stands, before anything else
// of this process's reaches the disk (and at the key's end): the disk then
// goes through the very states it would have gone through had each been
// written at once, only fewer of them. Each open handle on one goes on
// with a descriptor of the file written.
void write_out_memory(DataDir& dir) {
  if (dir.memory().empty()) return;
  for (const std::shared_ptr<MemoryFiles::File>& held : dir.memory().take_all()) {
    const int fd = dir.open_resolved(held->name, O_WRONLY | O_CREAT | O_TRUNC);
    const int error = fd < 0 ? errno : write_all(fd, held->bytes.data(), held->bytes.size());
    if (fd >= 0) ::close(fd);
    const bool whole = fd >= 0 && error == 0;
    for (FileHandle* file : held->handles) {
      file->memory.reset();
      file->buffer_len = 0;
      file->fd = whole ? dir.open_resolved(held->name, file->flags & ~(O_CREAT | O_TRUNC)) : -1;
      if (file->fd < 0) file->failed = true;
      file->position_known = true;
    }
    if (!whole && !held->handles.empty()) {
      report_failed_write(held->handles.front(),
                          fmt::format("{} bytes could not be written out: {}", held->bytes.size(),
                                      write_error(error)));
    } else if (!whole) {
      report_file_trouble("write failed", held->name,
                          fmt::format("{}: {} bytes could not be written out: {}", held->name,
                                      held->bytes.size(), write_error(error)));
    }
  }
}

// Before this process changes the disk in a key: what is held in memory
// goes first.
void before_disk_change(DataDir* dir) {
  if (dir != nullptr) write_out_memory(*dir);
}

}  // namespace

OpenedFile FileOps::open(DataDir& dir, std::string_view name, std::string_view, int flags) {
  OpenedFile opened;
  opened.fd = dir.open(name, flags, opened.through_links);
  return opened;
}

FileOps& real_file_ops() {
  static FileOps ops;
  return ops;
}

void end_call_reads() {
  detail::Services* services = detail::services();
  if (services == nullptr || !services->files) return;
  write_out_memory(*services->files);
  services->files->reads().end_key();
  services->files->end_key();
}

void let_idle_files_go(std::chrono::steady_clock::time_point now) {
  detail::Services* services = detail::services();
  if (services != nullptr && services->files) services->files->age_kept(now);
}

const char* file_open_error() {
  return open_error.c_str();
}

namespace {

// A reading handle on a file this key has read already: no descriptor
// until it reads beyond what the cache holds. The file passed the open's
// checks then.
File open_cached(const char* name, const Mode& m, std::shared_ptr<ReadCache::File> cached) {
  FileHandle* file = start_handle(-1, name, m.text, false, false);
  file->cached = std::move(cached);
  return file;
}

// A handle on a file held in memory; a truncating mode empties it.
File open_memory(const char* name, const Mode& m, std::shared_ptr<MemoryFiles::File> held) {
  const bool reading = (m.flags & O_ACCMODE) == O_RDONLY;
  FileHandle* file = start_handle(-1, name, m.text, (m.flags & O_APPEND) != 0, !reading);
  if ((m.flags & O_TRUNC) != 0) held->bytes.clear();
  file->flags = m.flags;
  held->handles.push_back(file);
  file->memory = std::move(held);
  return file;
}

}  // namespace

File file_open(const char* name, const char* mode) {
  const auto m = parse_mode(mode);
  if (!m || name == nullptr) {
    open_error = "not a file name and an fopen mode";
    return nullptr;
  }
  DataDir* dir = data_dir();
  if (dir == nullptr) {
    open_error = "no data directory";
    return nullptr;
  }
  // A test's layer over the opens sees every one: nothing kept is lent
  // while it stands. Else the notices of changes since the last key first.
  FileOps* hook = detail::installed_file_ops();
  if (hook == nullptr) {
    const detail::Services* services = detail::services();
    dir->begin_use(services != nullptr && services->in_call);
  }
  ReadCache* reads = call_reads(*dir);
  const bool reading = (m->flags & O_ACCMODE) == O_RDONLY;
  static std::string exact;  // the name's key in the read cache
  // Within a key, a file made there and still held in memory; or a file
  // made anew now that nothing answers to, held in memory until the key
  // ends or something else reaches the disk first.
  if (reads != nullptr && dir->exact_name(name, exact)) {
    if (std::shared_ptr<MemoryFiles::File> held = dir->memory().find(exact))
      return open_memory(name, *m, std::move(held));
    if ((m->flags & (O_CREAT | O_TRUNC)) == (O_CREAT | O_TRUNC) &&
        dir->may_make_in_memory(name, exact))
      return open_memory(name, *m, dir->memory().make(exact));
  }
  if (!reading) before_disk_change(dir);
  if (reads != nullptr && reading && dir->exact_name(name, exact)) {
    if (std::shared_ptr<ReadCache::File> cached = reads->find(exact))
      return open_cached(name, *m, std::move(cached));
  } else {
    exact.clear();
  }
  FileOps& ops = hook != nullptr ? *hook : real_file_ops();
  OpenedFile opened;
  bool kept = false;         // a descriptor kept from an earlier open, checked then
  bool kept_failed = false;  // one was kept, and could not be truncated
  if (hook == nullptr) {
    errno = 0;
    opened.fd = dir->open_kept(name, m->flags);
    kept = opened.fd >= 0;
    kept_failed = !kept && errno != 0;
  }
  if (!kept && !kept_failed) {
    opened = ops.open(*dir, name, mode, m->flags);
    // Short of descriptors: the kept ones are given up first.
    if (opened.fd < 0 && (errno == EMFILE || errno == ENFILE) && opened.refusal.ok() &&
        dir->close_kept())
      opened = ops.open(*dir, name, mode, m->flags);
  }
  const int fd = opened.fd;
  const bool through_links = opened.through_links;
  if (fd < 0) {
    // A missing file is no trouble to report: "". Running out of
    // descriptors is the host's trouble, not the file's: the console hears.
    const int error = errno;
    open_error = !opened.refusal.ok() ? opened.refusal.message()
                 : error == ENOENT    ? ""
                                      : std::strerror(error);
    if (opened.refusal.ok() && (error == EMFILE || error == ENFILE)) {
      report_file_trouble(
          "out of descriptors", name,
          fmt::format("{} could not be opened: {} (out of descriptors)", name, open_error));
    }
    return nullptr;
  }
  // What is not a regular file (a directory, a FIFO, a device) is refused
  // here, with a reason a module can show, except where the kernel already
  // keeps it from passing for one: a binary handle that reads and writes in
  // place, opened beneath the directory through no link. A directory or a
  // FIFO fails its every pread and pwrite there (and a writing open of a
  // directory fails), the non-blocking open did not wait on a FIFO, a socket
  // does not open, and no device can be made in the directory without
  // privilege. That spares a system call on every record a game loads and
  // saves. A text handle that reads there makes its first read at once
  // instead: a directory or a FIFO fails it, and a file's lines are read
  // from that buffer, so a list or a log costs no call of its own for the
  // check. Appending handles write with write(2), which a FIFO would take;
  // a link may lead to a device anywhere.
  const bool first_read_checks = m->text_reading() && !through_links;
  if (!kept && ((!m->in_place() && !first_read_checks) || through_links)) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      open_error = "not a regular file";
      return nullptr;
    }
  }
  FileHandle* file = start_handle(fd, name, m->text, (m->flags & O_APPEND) != 0, !reading);
  if (!reading) {
    // A truncation now, or writes to come: nothing read of it may serve.
    if (!through_links) file->written_as.assign(dir->last_name());
    if (reads != nullptr) changing(file->written_as);
  } else if (reads != nullptr && !through_links && !exact.empty() && !dir->last_name().empty()) {
    file->cached = reads->add(exact, dir->last_name(), dir->watched_path(dir->last_name()));
  }
  if (first_read_checks && !refill(file) && file->failed) {
    const int error = errno;
    if (kept) {
      dir->kept_drop(fd);
    } else {
      ::close(fd);
    }
    file->fd = -1;
    if (file->cached) reads->changed(file->cached->resolved);  // it is no file to keep
    release_handle(file);
    open_error = error == EISDIR || error == ESPIPE || error == EINVAL ? "not a regular file"
                                                                       : std::strerror(error);
    return nullptr;
  }
  file->lent = kept || (hook == nullptr && !through_links && dir->lend_last(m->flags, fd));
  file->flags = m->flags;
  return file;
}

char* file_read_line(char* buffer, int size, File file) {
  if (buffer == nullptr || file == nullptr || size < 1) return nullptr;
  if (size == 1) {  // room for the terminator only: no line can be read
    buffer[0] = '\0';
    return nullptr;
  }
  // What the buffer holds is taken a run at a time, up to the line feed.
  const auto room = static_cast<std::size_t>(size - 1);
  std::size_t length = 0;
  while (length < room) {
    bool line_ended = false;
    const std::size_t n = take_run(file, buffer + length, room - length, true, line_ended);
    if (n == 0) break;
    length += n;
    if (line_ended) break;
  }
  if (length == 0 || file->failed) return nullptr;
  buffer[length] = '\0';
  return buffer;
}

std::size_t file_read(void* buffer, std::size_t size, std::size_t count, File file) {
  if (buffer == nullptr || file == nullptr || size == 0 || count == 0) return 0;
  if (count > std::numeric_limits<std::size_t>::max() / size) return 0;
  auto* bytes = static_cast<unsigned char*>(buffer);
  const std::size_t total = size * count;
  if (!file->text) return read_bytes(file, bytes, total) / size;
  return read_text(file, bytes, total) / size;
}

std::size_t file_write(const void* buffer, std::size_t size, std::size_t count, File file) {
  if (buffer == nullptr || file == nullptr || size == 0 || count == 0) return 0;
  if (count > std::numeric_limits<std::size_t>::max() / size) return 0;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  const std::size_t total = size * count;
  file->buffer_len = 0;  // what was read ahead may be written over now
  file->at_end = false;  // and the file may be longer than it was
  if (file->memory) {
    std::string& held = file->memory->bytes;
    if (file->append) file->pos = static_cast<off_t>(held.size());
    const auto at = static_cast<std::size_t>(file->pos);
    if (held.size() < at + total) held.resize(at + total);
    held.replace(at, total, reinterpret_cast<const char*>(bytes), total);
    file->pos += static_cast<off_t>(total);
    return count;
  }
  before_disk_change(data_dir());
  if (file->writes) changing(file->written_as);  // a reader opened since may have kept it
  if (file->append) {
    file->position_known = false;
    return append_whole(file, bytes, total) ? count : 0;
  }
  if (!know_position(file)) return 0;
  std::size_t done = 0;
  int error = 0;
  while (done < total) {
    const ssize_t n = ::pwrite(file->fd, bytes + done, total - done, file->pos);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : 0;
      break;
    }
    done += static_cast<std::size_t>(n);
    file->pos += n;
  }
  if (done < total) {
    report_failed_write(
        file, fmt::format("a write of {} bytes at offset {} failed after {}: {}", total,
                          file->pos - static_cast<off_t>(done), done, write_error(error)));
  }
  return done / size;
}

int file_seek(File file, int32_t offset) {
  if (file == nullptr || offset < 0) return -1;
  file->pos = offset;
  file->position_known = true;
  file->at_end = false;
  return 0;
}

int file_close(File file) {
  if (file == nullptr) return EOF;
  int result = 0;
  if (file->fd >= 0) {
    DataDir* dir = file->lent ? data_dir() : nullptr;
    if (dir == nullptr || !dir->give_back(file->fd)) result = ::close(file->fd);
  }
  file->fd = -1;
  release_handle(file);
  return result == 0 ? 0 : EOF;
}

int delete_file(const char* name) {
  DataDir* dir = data_dir();
  if (dir == nullptr || name == nullptr) return -1;
  const detail::Services* services = detail::services();
  dir->begin_use(services != nullptr && services->in_call);
  static std::string exact;
  if (dir->exact_name(name, exact) && dir->memory().remove(exact)) return 0;
  before_disk_change(dir);
  if (dir->unlink(name) != 0) return -1;
  changing(dir->last_name());
  return 0;
}

int remove_file(const char* name) {
  return delete_file(name);
}

}  // namespace host
