// What the fuzz targets share: checks that stop the run with a reason, a
// scratch data directory (on tmpfs when the machine has one, so that a
// flushed write costs nothing) and whole-file reads and writes.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace obrix::fuzz {

[[noreturn]] inline void failed(const char* check, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: does not hold: %s\n", file, line, check);
  std::abort();
}

// Holds for every input, or the target stops: a broken property is a find
// just as a crash is.
#define FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::obrix::fuzz::failed(#condition, __FILE__, __LINE__))

// A fresh directory for this process, removed when it exits.
const std::filesystem::path& scratch_dir(std::string_view name);

void write_file(const std::filesystem::path& path, std::string_view bytes);
// The whole file; empty when it does not exist.
std::string read_file(const std::filesystem::path& path);

// Every regular file under dir (relative name -> contents): a directory
// left as it was compares equal.
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshot(const std::filesystem::path& dir);

}  // namespace obrix::fuzz
