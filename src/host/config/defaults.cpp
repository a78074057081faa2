// A new data directory's working defaults: the embedded default files and
// the game's empty player file, each written only where nothing stands yet.
#include "host/config/defaults.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "host/config/default_files.h"
#include "host/files/data_files.h"
#include "host/files/file_names.h"
#include "host/util/replace_file.h"
#include "host/util/status.h"

namespace host {
namespace {

namespace fs = std::filesystem;

std::string reason(int error) {
  return std::generic_category().message(error);
}

// Writes bytes as target in one atomic write, so an interrupted write never
// leaves a partial default behind.
Status write_whole(const fs::path& target, std::span<const unsigned char> bytes) {
  const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const int error = replace_file(target, data, 0644);
  if (error != 0) return Status::error("cannot write " + target.string() + ": " + reason(error));
  return Status::success();
}

// Writes the file `name` (a data directory name, `/` between components)
// unless a file of that name, matched without regard to case, is there.
// Returns an error text, or std::nullopt when written or already there.
Status ensure_file(const fs::path& data_dir, std::string_view name,
                   std::span<const unsigned char> bytes, Console& console) {
  const std::optional<fs::path> target = map_file_name(data_dir, name);
  if (!target)
    return Status::error("cannot place the default file " + std::string(name) + " in " +
                         data_dir.string());
  std::error_code ec;
  if (fs::exists(*target, ec)) return Status::success();
  fs::create_directories(target->parent_path(), ec);
  if (ec)
    return Status::error("cannot create " + target->parent_path().string() + ": " + ec.message());
  if (auto error = write_whole(*target, bytes); !error.ok()) return error;
  console.line("created " + target->string());
  return Status::success();
}

}  // namespace

Status ensure_defaults(const fs::path& data_dir, Console& console) {
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  if (ec)
    return Status::error("cannot create the data directory " + data_dir.string() + ": " +
                         ec.message());
  if (!fs::is_directory(data_dir, ec))
    return Status::error("the data directory " + data_dir.string() + " is not a directory");
  for (const detail::DefaultFile& file : detail::default_files()) {
    if (auto error = ensure_file(data_dir, file.name, {file.bytes, file.size}, console);
        !error.ok())
      return error;
  }
  // The game's player file starts empty; it is no embedded file because an
  // empty file says all there is to say.
  return ensure_file(data_dir, kEmptyPlayerFile, {}, console);
}

}  // namespace host
