// One key's cache of the files read in it.
#include "host/files/read_cache.h"

namespace host {
namespace {

// Entries kept for reuse between keys (their chunks' room with them).
constexpr std::size_t kSpareFiles = 8;

}  // namespace

const std::string* ReadCache::File::chunk(off_t index) const {
  for (std::size_t i = 0; i < used_; ++i) {
    if (chunks_[i].index == index) return &chunks_[i].bytes;
  }
  return nullptr;
}

const std::string& ReadCache::File::keep(off_t index, const char* bytes, std::size_t length) {
  if (used_ == chunks_.size()) chunks_.emplace_back();
  Chunk& c = chunks_[used_++];
  c.index = index;
  c.bytes.assign(bytes, length);
  return c.bytes;
}

std::shared_ptr<ReadCache::File> ReadCache::find(std::string_view exact) const {
  for (const auto& f : files_) {
    if (f->exact == exact) return f;
  }
  return nullptr;
}

std::shared_ptr<ReadCache::File> ReadCache::add(std::string_view exact, std::string_view resolved) {
  std::shared_ptr<File> f;
  if (!spare_.empty()) {
    f = std::move(spare_.back());
    spare_.pop_back();
    f->used_ = 0;
    f->dropped = false;
  } else {
    f = std::make_shared<File>();
  }
  f->exact.assign(exact);
  f->resolved.assign(resolved);
  files_.push_back(f);
  return f;
}

void ReadCache::changed(std::string_view resolved) {
  for (std::size_t i = 0; i < files_.size();) {
    if (files_[i]->resolved != resolved) {
      ++i;
      continue;
    }
    files_[i]->dropped = true;
    if (files_[i].use_count() == 1 && spare_.size() < kSpareFiles)
      spare_.push_back(std::move(files_[i]));
    files_[i] = std::move(files_.back());
    files_.pop_back();
  }
}

void ReadCache::drop_all() {
  for (auto& f : files_) {
    f->dropped = true;
    // A handle still open holds its entry; it reads the file itself from
    // now on, and the entry goes with the handle.
    if (f.use_count() == 1 && spare_.size() < kSpareFiles) spare_.push_back(std::move(f));
  }
  files_.clear();
}

}  // namespace host
