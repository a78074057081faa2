// Mapping DOS-style module file names onto the data directory.
#include "host/files/file_names.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "text/ascii.h"

namespace host {
namespace fs = std::filesystem;

namespace {

using obrix::same_folded;

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

}  // namespace

bool join_components(std::string_view name, std::string& out) {
  out.clear();
  if (name.empty() || name.find('\0') != std::string_view::npos) return false;
  if (is_separator(name.front())) return false;          // absolute
  if (name.size() >= 2 && name[1] == ':') return false;  // drive letter
  std::size_t start = 0;
  while (true) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    const std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    out.append(part);
    if (end == name.size()) return true;
    out.push_back('/');
    start = end + 1;
  }
}

namespace {

// The name's components, or nothing when one of them names no file.
std::optional<std::vector<std::string>> split_name(std::string_view name) {
  std::string joined;
  if (!join_components(name, joined)) return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = joined.find('/', start);
    parts.push_back(joined.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

struct Entry {
  std::string name;
  bool symlink;
};

// The entry of dir that matches component without regard to case. An exact
// match wins; among several case variants the smallest name is taken, so the
// choice does not depend on the order the directory lists them in.
std::optional<Entry> match_entry(const fs::path& dir, std::string_view component) {
  std::error_code ec;
  const fs::file_status exact = fs::symlink_status(dir / component, ec);
  if (!ec && exact.type() != fs::file_type::not_found) {
    return Entry{std::string(component), fs::is_symlink(exact)};
  }
  std::optional<Entry> best;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    std::string entry = it->path().filename().string();
    if (same_folded(entry, component) && (!best || entry < best->name)) {
      best = Entry{std::move(entry), it->is_symlink(ec)};
    }
  }
  return best;
}

// True when path, with every symbolic link in it resolved, lies inside dir.
bool stays_inside(const fs::path& dir, const fs::path& path) {
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(dir, ec);
  if (ec) return false;
  const fs::path resolved = fs::weakly_canonical(path, ec);
  if (ec) return false;
  auto [r, p] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
  if (r != root.end()) return false;
  // A link that points nowhere is not resolved above; creating the file
  // through it could land anywhere.
  const fs::file_status link = fs::symlink_status(path, ec);
  if (!ec && fs::is_symlink(link) && !fs::exists(fs::status(path, ec))) return false;
  return true;
}

}  // namespace

std::optional<fs::path> map_file_name(const fs::path& data_dir, std::string_view name) {
  const auto parts = split_name(name);
  if (!parts) return std::nullopt;
  fs::path path = data_dir;
  bool exists = true;    // the path so far names something that exists
  bool symlink = false;  // and has a symbolic link in it
  for (const std::string& part : *parts) {
    std::optional<Entry> entry;
    if (exists) entry = match_entry(path, part);
    if (entry) {
      path /= entry->name;
      symlink = symlink || entry->symlink;
    } else {
      exists = false;
      path /= part;
    }
  }
  // Resolving links costs a system call per component of the whole path, so
  // it is done only when the name went through one.
  if (symlink && !stays_inside(data_dir, path)) return std::nullopt;
  return path;
}

bool names_entry(std::string_view joined, std::string_view dir, std::string_view entry) {
  const std::size_t slash = joined.rfind('/');
  const std::string_view in =
      slash == std::string_view::npos ? std::string_view{} : joined.substr(0, slash);
  const std::string_view base = slash == std::string_view::npos ? joined : joined.substr(slash + 1);
  return in == dir && obrix::same_folded(base, entry);
}

}  // namespace host
