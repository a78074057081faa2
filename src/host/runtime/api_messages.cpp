// Message files as modules see them: open, select, close, options and the
// numbered messages, formatted onto the modules' output buffer.
#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "host/catalogue/format.h"
#include "host/catalogue/shipped.h"
#include "host/files/file_names.h"
#include "host/runtime/runtime_impl.h"

namespace host {

namespace {

bool owned(const Runtime::Impl& rt, const Catalogue* file) {
  return std::any_of(rt.catalogues.begin(), rt.catalogues.end(),
                     [&](const auto& c) { return c.get() == file; });
}

// The selected file, or nullptr with the problem reported; `asking` says
// what was asked for, and is only made when there is something to report.
template <class Asking>
const Catalogue* selected_file(Runtime::Impl& rt, Asking&& asking) {
  if (rt.selected == nullptr) rt.console->report_once(fmt::format("{} with no message file selected", asking()));
  return rt.selected;
}

}  // namespace

Catalogue* Runtime::Impl::load_message_file(const char* name) {
  auto file = std::make_unique<Catalogue>();
  file->file_name = name != nullptr ? name : "";
  const auto path = map_file_name(options.data_dir, file->file_name);
  std::error_code ec;
  if (!path || !std::filesystem::exists(*path, ec)) {
    console->report_once(fmt::format("{}: message file not found; its messages are missing", file->file_name));
  } else {
    auto loaded = load_catalogue(*path, file->file_name);
    if (auto* error = loaded.error()) {
      // At start-up a catalogue that does not load stops the host.
      if (initialising) {
        if (init_error.ok()) init_error = Status::error(*error);
      } else {
        console->report_once(*error);
      }
    } else {
      *file = std::move(loaded).value();
      // A catalogue written before a message existed still shows it.
      fill_from_shipped(*file, *console);
    }
  }
  catalogues.push_back(std::move(file));
  return catalogues.back().get();
}

MessageFile open_message_file(const char* name) {
  Runtime::Impl* rt = active_runtime();
  return rt != nullptr ? rt->load_message_file(name) : nullptr;
}

void select_message_file(MessageFile file) {
  Runtime::Impl* rt = active_runtime();
  if (rt == nullptr) return;
  if (file != nullptr && !owned(*rt, file)) {
    rt->console->report_once("a message file that is not open was selected; ignored");
    return;
  }
  rt->selected = file;
}

void close_message_file(MessageFile file) {
  Runtime::Impl* rt = active_runtime();
  if (rt == nullptr || file == nullptr) return;
  // A file closed twice, or never opened, is left alone.
  std::erase_if(rt->catalogues, [&](const auto& c) { return c.get() == file; });
  if (rt->selected == file) rt->selected = nullptr;
}

int16_t option_yes_no(int16_t option) {
  Runtime::Impl* rt = active_runtime();
  if (rt == nullptr) return 0;
  const Catalogue* file = selected_file(*rt, [&] { return fmt::format("option {} asked for", option); });
  if (file == nullptr) return 0;
  const auto it = file->options.find(option);
  if (it == file->options.end()) {
    rt->console->report_once(fmt::format("{}: option {} is missing", file->file_name, option));
    return 0;
  }
  return it->second ? 1 : 0;
}

void print_message_values(int16_t number, std::span<const FormatValue> values) {
  Runtime::Impl* rt = active_runtime();
  if (rt == nullptr) return;
  const Catalogue* file = selected_file(*rt, [&] { return fmt::format("message {} printed", number); });
  if (file == nullptr) return;
  const auto it = file->messages.find(number);
  if (it == file->messages.end()) {
    rt->console->report_once(fmt::format("{}: message {} is missing", file->file_name, number));
    return;
  }
  std::string problem;  // stays empty, and unallocated, unless there is one
  append_formatted(rt->output, it->second, values, &problem);
  if (!problem.empty())
    rt->console->report_once(fmt::format("{}: message {}: {}", file->file_name, number, problem));
}

void print_text_values(const char* format, std::span<const FormatValue> values) {
  Runtime::Impl* rt = active_runtime();
  if (rt == nullptr || format == nullptr) return;
  std::string problem;
  append_formatted(rt->output, format, values, &problem);
  if (!problem.empty()) rt->console->report_once(fmt::format("text \"{}\": {}", format, problem));
}

}  // namespace host
