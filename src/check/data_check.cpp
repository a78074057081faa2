#include "check/data_check.h"

#include <dlfcn.h>

#include <set>
#include <system_error>

#include <fmt/format.h>

#include "check/pieces.h"
#include "host/config/host_config.h"
#include "host/runtime/module_library.h"

namespace check {
namespace {

namespace fs = std::filesystem;
using detail::Listed;
using detail::Problems;

// Opens the library the way start-up does and looks its init routine up,
// without calling it: a module's start-up writes into the data directory.
// `open` holds what was opened so far, so that a library listed twice is
// found, and is closed by the caller.
void check_library(const std::string& mdf, const host::ModuleDescription& description,
                   const fs::path& module_dir, std::vector<void*>& open, Problems& out) {
  auto located = host::locate_module_library(mdf, description, module_dir);
  if (auto* error = located.error()) {
    out.push_back(*error);
    return;
  }
  auto opened = host::open_module_library(mdf, description, located.value(), open);
  if (auto* error = opened.error()) {
    out.push_back(*error);
    return;
  }
  open.push_back(opened.value().handle);
}

}  // namespace

std::vector<std::string> check_data_dir(const fs::path& data_dir, const fs::path& module_dir) {
  Problems out;
  std::error_code ec;
  if (!fs::is_directory(data_dir, ec)) {
    out.push_back(fmt::format("{}: {}", data_dir.string(),
                              fs::exists(data_dir, ec) ? "not a directory" : "no such data directory"));
    return out;
  }

  auto config = host::read_host_config(data_dir);
  std::vector<Listed> listed;
  if (auto* error = config.error()) {
    out.push_back(*error);
  } else {
    std::vector<void*> open;
    for (const std::string& mdf : config.value().modules) {
      auto read = host::read_module_description(data_dir, mdf);
      if (auto* error = read.error()) {
        out.push_back(*error);
        listed.push_back(Listed{mdf, {}, nullptr});
        continue;
      }
      const auto& description = read.value();
      check_library(mdf, description, module_dir, open, out);
      listed.push_back(Listed{mdf, description, detail::known_module(description.init)});
    }
    for (auto it = open.rbegin(); it != open.rend(); ++it) dlclose(*it);
    std::set<std::string_view> catalogues;  // a module listed twice opens its file once per load
    for (const Listed& module : listed) {
      if (module.known != nullptr && catalogues.insert(module.known->catalogue).second)
        detail::check_catalogue(data_dir, *module.known, out);
    }
    detail::check_module_list(data_dir, listed, out);
  }
  detail::check_host_catalogue(data_dir, out);
  detail::check_player_file(data_dir, out);
  detail::check_hand_over_files(data_dir, out);
  detail::check_accounts(data_dir, out);
  return out;
}

}  // namespace check
