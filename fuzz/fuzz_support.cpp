/*
 * Gives each fuzz target one directory per process and the file helpers to fill it, read it back
 * and compare its state before and after a run.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <system_error>

namespace obrix::fuzz {

namespace fs = std::filesystem;

namespace {

fs::path scratch_root() {
  std::error_code error;
  if (fs::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return fs::temp_directory_path();
}

// Removes the scratch directory when the process exits normally.
struct Remover {
  const fs::path& path;
  ~Remover() {
    std::error_code error;
    fs::remove_all(path, error);
  }
};

}  // namespace

const fs::path& scratch_dir(std::string_view name) {
  // Made on the first call only; a later call with another name still gets this directory.
  static const fs::path path = [&] {
    fs::path made = scratch_root() / ("obrix-" + std::string(name) + "-" + std::to_string(::getpid()));
    std::error_code error;
    // An aborted run skips destructors, so a directory left under a reused process id is cleared
    // here.
    fs::remove_all(made, error);
    fs::create_directories(made);
    return made;
  }();
  // Constructed after path, so destroyed before it, while its reference still holds.
  static const Remover remover{path};
  return path;
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes, so a failed flush also shows in the check below.
  out.close();
  FUZZ_CHECK(out.good());
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Snapshot snapshot(const fs::path& dir) {
  Snapshot files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), dir).string()] = read_file(entry.path());
  }
  return files;
}

}  // namespace obrix::fuzz
