// Module description files and mdf_module_name.
#include "host/config/mdf.h"

#include <fmt/format.h>

#include "host/api.h"
#include "host/files/file_names.h"
#include "host/util/services.h"
#include "host/util/toml_file.h"

namespace host {

// Fails on the first problem found, so a caller gets either a complete description or one error
// text, never a half-filled description.
Result<ModuleDescription> read_mdf(const std::filesystem::path& path) {
  const std::string shown = path.string();
  auto parsed = detail::read_toml_file(path, shown);
  if (auto* error = parsed.error()) return Status::error(*error);
  const toml::table& root = parsed.value();

  ModuleDescription description;
  // Ties each required text key to the member it fills, so the loop below and the check for
  // missing keys work from one list.
  const std::pair<const char*, std::string*> fields[] = {
      {"name", &description.name}, {"library", &description.library}, {"init", &description.init}};
  // Unknown keys are refused: a misspelt key would otherwise leave its
  // field missing with a less helpful message.
  for (auto&& [key, node] : root) {
    std::string* field = nullptr;
    for (const auto& [name, target] : fields) {
      if (key.str() == name) field = target;
    }
    // The one optional key and the one boolean, so it stays out of `fields`; when absent, the
    // member keeps its default of true.
    if (field == nullptr && key.str() == "main_menu") {
      const toml::value<bool>* flag = node.as_boolean();
      if (flag == nullptr)
        return Status::error(
            detail::toml_error(shown, node.source(), "\"main_menu\" must be true or false"));
      description.main_menu = flag->get();
      continue;
    }
    if (field == nullptr) {
      return Status::error(
          detail::toml_error(shown, key.source(), fmt::format("unknown key \"{}\"", key.str())));
    }
    // `field` points into `description`, so comparing addresses tells which key this is.
    if (field == &description.init) description.init_line = static_cast<int>(key.source().begin.line);
    const toml::value<std::string>* text = node.as_string();
    // An embedded NUL would cut the text short wherever it is read through c_str(), as
    // mdf_module_name's result is.
    if (text == nullptr || text->get().empty() || text->get().find('\0') != std::string::npos) {
      return Status::error(detail::toml_error(
          shown, node.source(), fmt::format("\"{}\" must be a non-empty text", key.str())));
    }
    *field = text->get();
  }
  // Empty can only mean absent here, since the loop refused empty values. A file with just `name`
  // and `library` ends in: the key "init" is missing.
  for (const auto& [name, target] : fields) {
    if (target->empty())
      return Status::error(fmt::format("{}: the key \"{}\" is missing", shown, name));
  }
  return description;
}

// Returns "" on any failure, never null. The text lives in one static string, so the next call
// overwrites it and a caller that keeps the name must copy it.
const char* mdf_module_name(const char* mdf_file) {
  static std::string name;
  name.clear();
  detail::Services* services = detail::services();
  if (services == nullptr || mdf_file == nullptr) return name.c_str();
  const auto path = map_file_name(services->data_dir, mdf_file);
  if (!path) {
    if (services->console)
      services->console->report_once(
          fmt::format("{}: names no file in the data directory", mdf_file));
    return name.c_str();
  }
  auto description = read_mdf(*path);
  if (auto* error = description.error()) {
    // The file is read anew on each call, so a broken one fails every time; report_once keeps the
    // same error from filling the console.
    if (services->console) services->console->report_once(*error);
    return name.c_str();
  }
  name = description.value().name;
  return name.c_str();
}

}  // namespace host
