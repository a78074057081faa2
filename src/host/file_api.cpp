// The file routines of api.h: stdio streams on names mapped into the data
// directory, with the text-mode reading that module files expect.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <limits>
#include <optional>
#include <string>

#include "host/api.h"
#include "host/context.h"
#include "host/files.h"

namespace host {

struct FileHandle {
  std::FILE* stream;
  bool text;  // reading drops a carriage return that stands before a line feed
};

namespace {

struct Mode {
  int flags;          // for open(2)
  std::string stdio;  // for fdopen, without 't' or 'b'
  bool text;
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
  m.stdio = std::string(1, mode[0]) + (plus ? "+" : "");
  m.text = !binary;
  return m;
}

// Opens a regular file only: a directory or a device under a module's name
// is no file to it, and a FIFO would block the host. O_NONBLOCK keeps the
// open itself from blocking and changes nothing for a regular file.
std::FILE* open_regular(const std::filesystem::path& path, const Mode& mode) {
  const int fd = ::open(path.c_str(), mode.flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* stream = ::fdopen(fd, mode.stdio.c_str());
  if (stream == nullptr) ::close(fd);
  return stream;
}

std::optional<std::filesystem::path> mapped(const char* name) {
  const detail::Services* services = detail::services();
  if (services == nullptr || name == nullptr) return std::nullopt;
  return map_file_name(services->data_dir, name);
}

// One character as text mode reads it: a carriage return followed by a line
// feed reads as the line feed alone. The look-ahead goes back into the
// stream, so a pair split between two calls is still seen as one.
int read_char(FileHandle* file) {
  const int c = std::getc(file->stream);
  if (c != '\r' || !file->text) return c;
  const int next = std::getc(file->stream);
  if (next == '\n') return '\n';
  if (next != EOF) std::ungetc(next, file->stream);
  return c;
}

}  // namespace

File file_open(const char* name, const char* mode) {
  const auto m = parse_mode(mode);
  if (!m || name == nullptr || detail::open_fails_for_test(name, mode)) return nullptr;
  const auto path = mapped(name);
  if (!path) return nullptr;
  std::FILE* stream = open_regular(*path, *m);
  if (stream == nullptr) return nullptr;
  return new FileHandle{stream, m->text};
}

char* file_read_line(char* buffer, int size, File file) {
  if (buffer == nullptr || file == nullptr || size < 1) return nullptr;
  if (size == 1) {  // room for the terminator only: no line can be read
    buffer[0] = '\0';
    return nullptr;
  }
  int length = 0;
  while (length < size - 1) {
    const int c = read_char(file);
    if (c == EOF) break;
    buffer[length++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (length == 0 || std::ferror(file->stream)) return nullptr;
  buffer[length] = '\0';
  return buffer;
}

std::size_t file_read(void* buffer, std::size_t size, std::size_t count, File file) {
  if (buffer == nullptr || file == nullptr || size == 0 || count == 0) return 0;
  if (count > std::numeric_limits<std::size_t>::max() / size) return 0;
  if (!file->text) return std::fread(buffer, size, count, file->stream);
  auto* bytes = static_cast<unsigned char*>(buffer);
  const std::size_t total = size * count;
  std::size_t got = 0;
  while (got < total) {
    const int c = read_char(file);
    if (c == EOF) break;
    bytes[got++] = static_cast<unsigned char>(c);
  }
  return got / size;
}

std::size_t file_write(const void* buffer, std::size_t size, std::size_t count, File file) {
  if (buffer == nullptr || file == nullptr || size == 0 || count == 0) return 0;
  return std::fwrite(buffer, size, count, file->stream);
}

int file_seek(File file, int32_t offset) {
  if (file == nullptr || offset < 0) return -1;
  return std::fseek(file->stream, offset, SEEK_SET) == 0 ? 0 : -1;
}

int file_close(File file) {
  if (file == nullptr) return EOF;
  const int result = std::fclose(file->stream);
  delete file;
  return result;
}

int delete_file(const char* name) {
  const auto path = mapped(name);
  if (!path) return -1;
  return ::unlink(path->c_str()) == 0 ? 0 : -1;
}

int remove_file(const char* name) {
  return delete_file(name);
}

}  // namespace host
