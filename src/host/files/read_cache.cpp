// One key's cache of the files read in it.
#include "host/files/read_cache.h"

#include <algorithm>

#include "host/files/file_names.h"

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

std::shared_ptr<ReadCache::File> ReadCache::add(std::string_view exact, std::string_view resolved,
                                                bool lasting) {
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
  f->lasting = lasting;
  files_.push_back(f);
  return f;
}

void ReadCache::drop(std::size_t i) {
  files_[i]->dropped = true;
  // A handle still open holds its entry; it reads the file itself from
  // now on, and the entry goes with the handle.
  if (files_[i].use_count() == 1 && spare_.size() < kSpareFiles)
    spare_.push_back(std::move(files_[i]));
  files_[i] = std::move(files_.back());
  files_.pop_back();
}

void ReadCache::changed(std::string_view resolved) {
  for (std::size_t i = 0; i < files_.size();) {
    if (files_[i]->resolved != resolved) {
      ++i;
      continue;
    }
    drop(i);
  }
  if (std::find(written_.begin(), written_.end(), resolved) == written_.end())
    written_.emplace_back(resolved);
}

void ReadCache::drop_all() {
  unknown_written_ = true;
  all_changed();
}

void ReadCache::all_changed() {
  while (!files_.empty()) drop(files_.size() - 1);
}

void ReadCache::end_key() {
  for (std::size_t i = 0; i < files_.size();) {
    const File& f = *files_[i];
    const bool written = unknown_written_ ||
                         std::find(written_.begin(), written_.end(), f.resolved) != written_.end();
    if (!f.lasting || written) {
      drop(i);
    } else {
      ++i;
    }
  }
  // The oldest first: entries are added at the end, and a drop moves the
  // last one into the gap, so age is only roughly kept; enough for a bound.
  while (files_.size() > kMostLasting) drop(0);
  written_.clear();
  unknown_written_ = false;
}

void ReadCache::entry_changed(std::string_view dir, std::string_view entry) {
  for (std::size_t i = 0; i < files_.size();) {
    if (names_entry(files_[i]->resolved, dir, entry)) {
      drop(i);
    } else {
      ++i;
    }
  }
}

}  // namespace host
