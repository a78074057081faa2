// The web terminal's page, embedded at build time (embed_page.cmake).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace net::web {

struct PageFile {
  const char* name;  // as served: "/" + name ("/" itself is index.html)
  const unsigned char* bytes;
  std::size_t size;
  const unsigned char* gzip_bytes;  // the same, compressed with gzip -9
  std::size_t gzip_size;
  // Each form's entity tag, quoted as the ETag field sends it: a digest of
  // the file, so a browser's copy from an older build never matches.
  const char* etag;
  const char* gzip_etag;
};

std::span<const PageFile> page_files();

// The file a request's path names (its query left off), or null.
const PageFile* find_page_file(std::string_view path);

// The Content-Type to serve a file with, from its name.
std::string_view content_type(std::string_view name);

}  // namespace net::web
