// A module's catalogue against what the module shows.
#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "check/columns.h"
#include "check/pieces.h"
#include "host/catalogue/catalogue.h"
#include "host/catalogue/format.h"
#include "host/catalogue/host_texts.h"
#include "host/catalogue/shipped.h"
#include "host/files/data_files.h"
#include "host/files/file_names.h"

namespace check::detail {
namespace {

namespace fs = std::filesystem;

// Joins the kinds for a report: 's' reads as a text, any other character as an integer. For "sds"
// the result is "a text, an integer and a text"; the last pair is joined by "and", so "sd" has no
// comma.
std::string describe_values(std::string_view values) {
  if (values.empty()) return "no values";
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += i + 1 == values.size() ? " and " : ", ";
    out += values[i] == 's' ? "a text" : "an integer";
  }
  return out;
}

// One dummy value for each kind, in order, so that a message can be formatted without real data.
// Only the kinds matter here; widths are worked out separately by widest_columns.
std::vector<host::FormatValue> sample_values(std::string_view values) {
  std::vector<host::FormatValue> out;
  for (const char kind : values) out.push_back(kind == 's' ? host::FormatValue("x") : host::FormatValue(1));
  return out;
}

// Gives "file:line" for a message the catalogue has a line for, and the bare file name otherwise,
// so a report can be written either way.
std::string at_line(const host::Catalogue& catalogue, int number) {
  const auto line = catalogue.lines.find(number);
  return line != catalogue.lines.end() ? fmt::format("{}:{}", catalogue.file_name, line->second)
                                       : catalogue.file_name;
}

// Each line of a message against the terminal's width; a prompt's last
// line with its longest answer beside it.
void check_widths(const host::Catalogue& catalogue, const KnownModule& module, int number,
                  const std::string& text, int answer, Problems& out) {
  std::size_t start = 0;
  for (int line = 1;; ++line) {
    // No further newline makes this the last piece. A text that ends in a newline still gets one
    // more, empty piece after it.
    const std::size_t end = text.find('\n', start);
    const std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    auto columns = widest_columns(piece, module.widest_text);
    // The error is tested first because the branches below read value(), which exists only when
    // the measuring succeeded.
    if (auto* why = columns.error()) {
      out.push_back(fmt::format("{}: message {}, line {} of its text: {}", at_line(catalogue, number), number,
                                line, *why));
    } else if (end == std::string::npos && answer > 0 && !piece.empty() &&
               columns.value() + static_cast<std::size_t>(answer) > kMaxColumns) {
      // Only the last line shares its row with the answer: 70 columns and an answer of 15 need 85.
      // An empty last piece is exempt. A prompt too wide even without its answer is reported here,
      // and so only once.
      out.push_back(fmt::format(
          "{}: message {}, line {} of its text: {} columns wide, and its answer of up to {} "
          "beside it would pass column {}",
          at_line(catalogue, number), number, line, columns.value(), answer, kMaxColumns));
    } else if (columns.value() > kMaxColumns) {
      out.push_back(
          fmt::format("{}: message {}, line {} of its text: {} columns wide, more than {} "
                      "(a name counts as {})",
                      at_line(catalogue, number), number, line, columns.value(), kMaxColumns,
                      module.widest_text));
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

}  // namespace

// Adds its findings to out and leaves what is already there. A catalogue that is absent or does
// not load ends the check after one problem, since no message could be looked up.
void check_catalogue(const fs::path& data_dir, const KnownModule& module, Problems& out) {
  const std::string name(module.catalogue);
  const auto path = host::map_file_name(data_dir, name);
  std::error_code ec;
  // With the error code passed in, exists does not throw; a path that cannot be examined counts as
  // not found.
  if (!path || !fs::exists(*path, ec)) {
    out.push_back(fmt::format("{}: not found: {} shows none of its messages", name, module.shown_as));
    return;
  }
  auto loaded = host::load_catalogue(*path, name);
  if (auto* error = loaded.error()) {
    out.push_back(*error);
    return;
  }
  const host::Catalogue& catalogue = loaded.value();
  // Null when nothing is shipped under this name, hence the test before its messages are searched.
  const host::Catalogue* shipped = host::shipped_catalogue(name);
  for (const Expected& message : module.messages) {
    const auto text = catalogue.messages.find(message.number);
    if (text == catalogue.messages.end()) {
      // The host shows the shipped text where there is one.
      const bool stands_in = shipped != nullptr && shipped->messages.contains(message.number);
      out.push_back(fmt::format("{}: message {} is missing: {} shows it, with {}{}", name,
                                message.number, module.shown_as, describe_values(message.values),
                                stands_in ? "; the shipped text is shown in its place" : ""));
      // The catalogue has no text to format or measure, and the shipped one is not measured in its
      // place.
      continue;
    }
    const auto values = sample_values(message.values);
    std::string problem;
    // The formatted text is dropped; the call is made for problem, which stays empty when the text
    // and the values agree.
    host::format_values(text->second, values, &problem);
    if (!problem.empty()) {
      out.push_back(fmt::format("{}: message {} is shown with {}: {}", at_line(catalogue, message.number),
                                message.number, describe_values(message.values), problem));
    }
    // Runs even after a formatting problem, so one message can yield both kinds of report.
    check_widths(catalogue, module, message.number, text->second, message.answer, out);
  }
  // What the module does not show still has to fit, should it ever be shown.
  for (const auto& entry : catalogue.messages) {
    const int number = entry.first;
    const bool expected =
        std::any_of(module.messages.begin(), module.messages.end(),
                    [number](const Expected& message) { return message.number == number; });
    // Expected messages were measured above, and a second pass would report them twice. The 0
    // stands for no answer, which leaves just the plain width test.
    if (!expected) check_widths(catalogue, module, number, entry.second, 0, out);
  }
  for (const auto& [number, what] : module.options) {
    // Options are checked for presence only; their contents are not looked at.
    if (!catalogue.options.contains(number)) {
      out.push_back(fmt::format("{}: option {} is missing ({})", name, number, what));
    }
  }
}

void check_host_catalogue(const fs::path& data_dir, Problems& out) {
  // Without one the host shows the shipped texts (and lays the file when it
  // starts): nothing to report.
  const auto path = host::map_file_name(data_dir, host::kHostCatalogueFile);
  std::error_code ec;
  if (!path || !fs::exists(*path, ec)) return;
  // The host is described as if it were a module, its messages filled in from its own text
  // entries, so that check_catalogue serves both.
  KnownModule module{"",    "the host", host::kHostCatalogueFile, {}, {},
                     false, {},         host::kUseridColumns};
  for (const host::HostTextEntry& entry : host::host_text_entries())
    module.messages.push_back(Expected{static_cast<int>(entry.id), entry.values, entry.answer});
  check_catalogue(data_dir, module, out);
}

}  // namespace check::detail
