// Tells whether anything wrote a file after a point in a test, even when the
// bytes written equal the bytes that were there: the file's modification
// time is set a day back, and any write moves it forward again.
#pragma once

#include <chrono>
#include <filesystem>
#include <utility>

namespace obrix::test {

class WriteWatch {
 public:
  explicit WriteWatch(std::filesystem::path path) : path_(std::move(path)) {
    mark_ = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    std::filesystem::last_write_time(path_, mark_);
  }
  bool written() const { return std::filesystem::last_write_time(path_) != mark_; }

 private:
  std::filesystem::path path_;
  std::filesystem::file_time_type mark_;
};

}  // namespace obrix::test
