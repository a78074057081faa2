// Loading modules: host.toml lists description files (.MDF), each names a
// shared library and its init routine; the libraries are opened with dlopen
// in the listed order and their init routines called.
#include <dlfcn.h>
#include <link.h>
#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "host/config/mdf.h"
#include "host/files/file_names.h"
#include "host/runtime/module_library.h"
#include "host/runtime/runtime_impl.h"
#include "host/util/status.h"

namespace host {

namespace {

// The directory of the running program, where the build puts the modules.
std::filesystem::path program_dir() {
  // The error-code form does not throw. When the link cannot be read the result is an empty path,
  // which module_places leaves out, so a configured module_dir still works.
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

// Backslash is refused along with slash, and "." and ".." are listed because they hold no
// separator. "chat.so" passes; "../chat.so", "sub/chat.so" and an empty name do not.
bool plain_file_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

// Links are followed, and a missing path, a directory or a failed lookup all count as no file,
// without an exception.
bool is_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

// Outside the unnamed namespace because the destructor of Impl, in another source file, closes the
// libraries through it.
void dlclose_library(void* handle) { dlclose(handle); }

namespace {

// Why the symbol that dlsym found is no routine of the library itself, or
// std::nullopt when it is one. dlsym also searches what the library links
// against: `init = "exit"` would find the C library's exit.
Status not_own_routine(void* handle, void* symbol) {
  // The dynamic linker keeps one link_map for each loaded object, so comparing the pointers tells
  // whether the symbol and the handle belong to the same library, whatever paths they were opened
  // by.
  link_map* own = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &own) != 0 || own == nullptr)
    return Status::error(std::string("cannot be checked"));
  Dl_info info{};
  link_map* found_in = nullptr;
  if (dladdr1(symbol, &info, reinterpret_cast<void**>(&found_in), RTLD_DL_LINKMAP) == 0 || found_in != own) {
    return Status::error(fmt::format(
        "is not defined in the module's library (it comes from {})",
        found_in != nullptr && found_in->l_name != nullptr && found_in->l_name[0] != '\0'
            ? found_in->l_name
            : "another object"));
  }
  // Coming from the right library is not enough: a variable named as init would pass the test
  // above and then be called as code. The symbol table entry tells a function from data.
  ElfW(Sym)* entry = nullptr;
  if (dladdr1(symbol, &info, reinterpret_cast<void**>(&entry), RTLD_DL_SYMENT) == 0 || entry == nullptr ||
      ELF64_ST_TYPE(entry->st_info) != STT_FUNC) {
    return Status::error(std::string("is no routine (not a function of the library)"));
  }
  return Status::success();
}

}  // namespace

Result<ModuleDescription> read_module_description(const std::filesystem::path& data_dir,
                                                  const std::string& mdf_name) {
  // A name that maps to nothing and one that maps to something other than a regular file give the
  // same error, so read_mdf is handed a path that was a file a moment ago.
  const auto mdf_path = map_file_name(data_dir, mdf_name);
  if (!mdf_path || !is_file(*mdf_path))
    return Status::error(
        fmt::format("{}: module description not found in {}", mdf_name, data_dir.string()));
  return read_mdf(*mdf_path);
}

std::vector<std::filesystem::path> module_places(const std::filesystem::path& module_dir,
                                                const std::filesystem::path& program_dir) {
  std::vector<std::filesystem::path> places;
  // Empty directories are skipped because joining a file name to an empty path gives a bare name,
  // which dlopen would look up on the system's library search path.
  if (!module_dir.empty()) places.push_back(module_dir);
  if (!program_dir.empty()) {
    places.push_back(program_dir);
    // The parent of the program's directory, not of the program: /opt/host/bin gives
    // /opt/host/lib/obrix.
    places.push_back(program_dir.parent_path() / "lib" / "obrix");
  }
  return places;
}

Result<std::filesystem::path> locate_module_library(const std::string& mdf_name,
                                                    const ModuleDescription& description,
                                                    const std::filesystem::path& module_dir) {
  // Must come before the joins below: joining an absolute path to a directory discards the
  // directory, and ".." would climb out of it.
  if (!plain_file_name(description.library))
    return Status::error(fmt::format("{}: library \"{}\" must be a file name, not a path", mdf_name,
                                     description.library));
  const std::vector<std::filesystem::path> places = module_places(module_dir, program_dir());
  for (const auto& place : places) {
    // The first place that has the file wins, so a copy in module_dir hides one of the same name
    // beside the program.
    if (is_file(place / description.library)) return place / description.library;
  }
  std::string where;
  for (const auto& place : places) where += (where.empty() ? "" : ", ") + place.string();
  return Status::error(fmt::format("{}: module library {} not found (looked in {})", mdf_name,
                                   description.library, where));
}

Result<OpenedLibrary> open_module_library(const std::string& mdf_name,
                                          const ModuleDescription& description,
                                          const std::filesystem::path& library,
                                          const std::vector<void*>& open) {
  // RTLD_NOW makes an unresolved function fail here, with a message, instead of at its first call.
  // RTLD_LOCAL keeps a module's symbols from resolving those of libraries loaded later, so two
  // modules may use the same names. The library's static constructors run inside this call, before
  // the init routine is checked.
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // Reading the message also clears it, so it is fetched once and kept; dlerror may return null.
    const char* why = dlerror();
    return Status::error(fmt::format("{}: cannot load {}: {}", mdf_name, library.string(),
                                     why ? why : "unknown error"));
  }
  // The same library under a second description would run its init routine
  // again on the module's one set of data.
  if (std::find(open.begin(), open.end(), handle) != open.end()) {
    dlclose(handle);  // the count dlopen just added
    return Status::error(fmt::format("{}: {} is loaded already, by another description file",
                                     mdf_name, description.library));
  }
  dlerror();
  void* symbol = dlsym(handle, description.init.c_str());
  // Both refusals are gathered in one status so that a single dlclose below serves them.
  Status error = Status::success();
  if (symbol == nullptr) {
    error = Status::error(fmt::format("{}: {} has no init routine {}", mdf_name,
                                      description.library, description.init));
  } else if (auto why = not_own_routine(handle, symbol); !why.ok()) {
    error = Status::error(fmt::format("{}:{}: init \"{}\" {}", mdf_name, description.init_line,
                                      description.init, why.message()));
  }
  if (!error.ok()) {
    dlclose(handle);
    return Status::error(error.message());
  }
  // From here the handle is the caller's; load_library puts it in libraries, which the destructor
  // closes.
  return OpenedLibrary{handle, reinterpret_cast<void (*)()>(symbol)};
}

// States count from 1 and follow load order: with three modules, state 3 is modules[2], while 0,
// negative states and 4 give null. The lower bound is tested first because a negative state cast
// to size_t would become huge.
ModuleDescriptor* Runtime::Impl::module_for(int16_t state) const {
  if (state < 1 || static_cast<std::size_t>(state) > modules.size()) return nullptr;
  return modules[static_cast<std::size_t>(state) - 1];
}

Status Runtime::Impl::load_from_config() {
  auto read = read_host_config(options.data_dir);
  if (auto* error = read.error()) return Status::error(*error);
  config = std::move(read).value();
  // The first failure ends the loading. Libraries opened before it stay in libraries until the
  // runtime is destroyed.
  for (const std::string& mdf : config.modules) {
    if (auto error = load_library(mdf); !error.ok()) return error;
  }
  // Too many modules are worth a line but no error: those past the ninth are loaded all the same
  // and lack only a menu key. With eleven flagged, the menu holds nine and the count is 11, so the
  // line appears.
  if (main_menu_states().size == 9 &&
      std::count(in_main_menu.begin(), in_main_menu.end(), true) > 9)
    console->line("more than nine modules are meant for the main menu; it offers the first nine");
  return Status::success();
}

Status Runtime::Impl::load_library(const std::string& mdf_name) {
  auto read = read_module_description(options.data_dir, mdf_name);
  if (auto* error = read.error()) return Status::error(*error);
  // A reference into read, which therefore has to live to the end of this function.
  const ModuleDescription& description = read.value();
  auto located = locate_module_library(mdf_name, description, options.module_dir);
  if (auto* error = located.error()) return Status::error(*error);
  const std::filesystem::path& library = located.value();

  auto opened = open_module_library(mdf_name, description, library, libraries);
  if (auto* error = opened.error()) return Status::error(*error);
  // Recorded before the init routine runs, so the library is closed by the destructor even when
  // that routine fails.
  libraries.push_back(opened.value().handle);
  const std::size_t before = modules.size();
  auto error = run_init(opened.value().init, mdf_name);
  // One description may register several modules, and its setting goes to each of them: with two
  // loaded before and two added now, entries 2 and 3 are set. This relies on in_main_menu running
  // parallel to modules.
  for (std::size_t i = before; i < in_main_menu.size(); ++i) in_main_menu[i] = description.main_menu;
  return error;
}

// Runs one init routine, from a library or linked in, and turns whatever it throws into a status.
// No exception leaves through here, so the lines after the try block run on every path.
Status Runtime::Impl::run_init(void (*init)(), const std::string& what) {
  const std::size_t before = modules.size();
  initialising = true;
  init_error = Status::success();
  take_turn();
  enter(-1);
  try {
    init();
  } catch (const std::exception& e) {
    // An error recorded while the routine ran is the earlier cause and is kept in preference to
    // the exception.
    if (init_error.ok())
      init_error = Status::error(fmt::format("{}: init routine failed: {}", what, e.what()));
  } catch (...) {
    if (init_error.ok()) init_error = Status::error(fmt::format("{}: init routine failed", what));
  }
  initialising = false;
  deliver(-1);
  // Handing the error out leaves success behind, so it is not reported a second time.
  if (!init_error.ok()) return std::exchange(init_error, Status::success());
  if (modules.size() == before) console->line(fmt::format("{}: the init routine registered no module", what));
  return Status::success();
}

}  // namespace host
