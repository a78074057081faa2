// The files of one key held in memory, by name without regard to case.
#include "host/files/memory_files.h"

#include "text/ascii.h"

namespace host {

std::shared_ptr<MemoryFiles::File> MemoryFiles::find(std::string_view exact) const {
  for (const auto& f : files_) {
    if (obrix::same_folded(f->name, exact)) return f;
  }
  return nullptr;
}

std::shared_ptr<MemoryFiles::File> MemoryFiles::make(std::string_view exact) {
  auto f = std::make_shared<File>();
  f->name.assign(exact);
  files_.push_back(f);
  return f;
}

bool MemoryFiles::remove(std::string_view exact) {
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (obrix::same_folded(files_[i]->name, exact)) {
      files_.erase(files_.begin() + static_cast<long>(i));
      return true;
    }
  }
  return false;
}

}  // namespace host
