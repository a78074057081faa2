#include "check/data_check.h"

#include <dlfcn.h>

#include <set>
#include <system_error>
#include <variant>

#include <fmt/format.h>

#include "check/parts.h"
#include "host/host_config.h"
#include "host/module_library.h"

namespace check {
namespace {

namespace fs = std::filesystem;
using detail::Listed;
using detail::Problems;

// Opens the library the way start-up does and looks its init routine up,
// without calling it: a module's start-up writes into the data directory.
void check_library(const std::string& mdf, const host::ModuleDescription& description,
                   const fs::path& module_dir, Problems& out) {
  auto located = host::locate_module_library(mdf, description, module_dir);
  if (auto* error = std::get_if<std::string>(&located)) {
    out.push_back(*error);
    return;
  }
  const fs::path& library = std::get<fs::path>(located);
  void* handle = dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    out.push_back(fmt::format("{}: cannot load {}: {}", mdf, library.string(), why ? why : "unknown error"));
    return;
  }
  dlerror();
  if (dlsym(handle, description.init.c_str()) == nullptr)
    out.push_back(fmt::format("{}: {} has no init routine {}", mdf, description.library, description.init));
  dlclose(handle);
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
  if (auto* error = std::get_if<std::string>(&config)) {
    out.push_back(*error);
  } else {
    for (const std::string& mdf : std::get<host::HostConfig>(config).modules) {
      auto read = host::read_module_description(data_dir, mdf);
      if (auto* error = std::get_if<std::string>(&read)) {
        out.push_back(*error);
        listed.push_back(Listed{mdf, {}, nullptr});
        continue;
      }
      const auto& description = std::get<host::ModuleDescription>(read);
      check_library(mdf, description, module_dir, out);
      listed.push_back(Listed{mdf, description, detail::known_module(description.init)});
    }
    std::set<std::string_view> catalogues;  // a module listed twice opens its file once per load
    for (const Listed& module : listed) {
      if (module.known != nullptr && catalogues.insert(module.known->catalogue).second)
        detail::check_catalogue(data_dir, *module.known, out);
    }
    detail::check_module_list(data_dir, listed, out);
  }
  detail::check_player_file(data_dir, out);
  detail::check_hand_over_files(data_dir, out);
  detail::check_accounts(data_dir, out);
  return out;
}

}  // namespace check
