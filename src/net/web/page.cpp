/*
 * Looks up the embedded page's files by request path and picks a Content-Type from a name's
 * ending.
 */
#include <algorithm>

#include "net/web/page_files.h"

namespace net::web {

const PageFile* find_page_file(std::string_view path) {
  // "/app.js?v=2" ends up as "app.js", matched exactly, case included; "/" is replaced before the
  // size test that would turn it away.
  path = path.substr(0, path.find('?'));
  if (path == "/") path = "/index.html";
  if (path.size() < 2 || path[0] != '/') return nullptr;
  path.remove_prefix(1);
  const auto files = page_files();
  const auto found = std::find_if(files.begin(), files.end(), [path](const PageFile& f) { return f.name == path; });
  return found == files.end() ? nullptr : &*found;
}

std::string_view content_type(std::string_view name) {
  const auto ends_with = [name](std::string_view tail) { return name.ends_with(tail); };
  if (ends_with(".html")) return "text/html; charset=utf-8";
  if (ends_with(".js")) return "text/javascript; charset=utf-8";
  if (ends_with(".css")) return "text/css; charset=utf-8";
  return "application/octet-stream";
}

}  // namespace net::web
