// Loading a message catalogue:
//
//   [options]
//   2 = true                 # option number = yes or no
//   [messages]
//   8 = "`2What will you do, %s`2? "
//
// Every text is checked for conversions the formatter refuses and has its
// colour codes translated here, once, so that formatting a message later
// cannot fail in a way the operator was not told about at start-up.
#include "host/catalogue/catalogue.h"

#include <string_view>

#include <fmt/format.h>

#include "host/catalogue/format.h"
#include "host/util/toml_file.h"
#include "text/colour.h"

namespace host {
namespace {

using detail::toml_error;

// colour_translate cuts its result before a sequence that would take it past
// 999 characters, and no sequence is longer than 7: a result longer than
// this may have been cut.
constexpr std::size_t kLongestSafeLine = 999 - 7;
// The longest message, colours translated: a screenful many times over. One
// far longer would make every connection that is shown it look like a
// client that reads nothing, and be cut off.
constexpr std::size_t kLongestMessage = 16 * 1024;

// A catalogue key: decimal digits naming a number from 0 to 32767.
std::optional<int> key_number(std::string_view key) {
  if (key.empty() || key.size() > 5) return std::nullopt;
  int number = 0;
  for (const char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  if (number > 32767) return std::nullopt;
  return number;
}

// Translates colour codes line by line: a translation is limited in length,
// a screen-long text is not, and no code spans a line end.
std::optional<std::string> translate_lines(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  while (true) {
    const std::size_t end = text.find('\n', at);
    const std::string line = obrix::colour_translate(text.substr(at, end - at));
    if (line.size() > kLongestSafeLine) return std::nullopt;
    out += line;
    if (end == std::string_view::npos) break;
    out += '\n';
    at = end + 1;
  }
  return out;
}

// The problems found in a file, by line; the earliest is the one reported,
// as a reader of the file would meet it. (Tables list their keys in key
// order, not in the file's.)
class Problems {
 public:
  explicit Problems(const std::string& file_name) : file_name_(file_name) {}
  void add(const toml::source_region& where, const std::string& reason) {
    if (first_.ok() || where.begin.line < line_) {
      first_ = Status::error(toml_error(file_name_, where, reason));
      line_ = where.begin.line;
    }
  }
  const Status& first() const { return first_; }

 private:
  const std::string& file_name_;
  Status first_ = Status::success();
  toml::source_index line_ = 0;
};

// Numbered entries of one table: the key's number and its node, each number
// once. "7" and "007" are the same number; the later of the two is refused.
template <class Load>
void load_numbered(const toml::table& table, const char* what, Problems& problems, Load load) {
  std::map<int, toml::source_region> seen;
  for (auto&& [key, node] : table) {
    const auto number = key_number(key.str());
    if (!number) {
      problems.add(key.source(),
                   fmt::format("{} key \"{}\" is not a number from 0 to 32767", what, key.str()));
      continue;
    }
    if (auto [at, fresh] = seen.emplace(*number, key.source()); !fresh) {
      const bool later = key.source().begin.line > at->second.begin.line;
      problems.add(later ? key.source() : at->second,
                   fmt::format("{} {} is given twice", what, *number));
      continue;
    }
    load(*number, node);
  }
}

void load_messages(const toml::table& table, Problems& problems, Catalogue& catalogue) {
  load_numbered(table, "message", problems, [&](int number, const toml::node& node) {
    const toml::value<std::string>* text = node.as_string();
    if (text == nullptr) {
      return problems.add(node.source(), fmt::format("message {} is not a text", number));
    }
    if (text->get().find('\0') != std::string::npos) {
      return problems.add(node.source(), fmt::format("message {} holds a NUL", number));
    }
    auto translated = translate_lines(text->get());
    if (!translated) {
      return problems.add(node.source(),
                          fmt::format("message {} has a line longer than {} characters once "
                                      "colours are translated",
                                      number, kLongestSafeLine));
    }
    if (translated->size() > kLongestMessage) {
      return problems.add(node.source(), fmt::format("message {} is {} bytes long; a message holds at most {}",
                                                     number, translated->size(), kLongestMessage));
    }
    if (auto reason = check_format(*translated); !reason.ok()) {
      return problems.add(node.source(), fmt::format("message {}: {}", number, reason.message()));
    }
    catalogue.messages.emplace(number, std::move(*translated));
    catalogue.lines.emplace(number, static_cast<int>(node.source().begin.line));
  });
}

void load_options(const toml::table& table, Problems& problems, Catalogue& catalogue) {
  load_numbered(table, "option", problems, [&](int number, const toml::node& node) {
    const toml::value<bool>* yes = node.as_boolean();
    if (yes == nullptr) {
      return problems.add(node.source(), fmt::format("option {} is not true or false", number));
    }
    catalogue.options.emplace(number, yes->get());
  });
}

}  // namespace

namespace {

Result<Catalogue> from_parsed(Result<toml::table> parsed, const std::string& file_name) {
  if (auto* error = parsed.error()) return Status::error(*error);
  const toml::table& root = parsed.value();

  Catalogue catalogue;
  catalogue.file_name = file_name;
  Problems problems(file_name);
  for (auto&& [key, node] : root) {
    const toml::table* table = node.as_table();
    if (key.str() == "messages" && table != nullptr) {
      load_messages(*table, problems, catalogue);
    } else if (key.str() == "options" && table != nullptr) {
      load_options(*table, problems, catalogue);
    } else if (table != nullptr) {
      problems.add(key.source(), fmt::format("unknown table [{}]", key.str()));
    } else {
      problems.add(key.source(), fmt::format("\"{}\" is not one of the tables [options] and "
                                             "[messages]",
                                             key.str()));
    }
  }
  if (!problems.first().ok()) return Status::error(problems.first().message());
  return catalogue;
}

}  // namespace

Result<Catalogue> load_catalogue(const std::filesystem::path& path, const std::string& file_name) {
  return from_parsed(detail::read_toml_file(path, file_name), file_name);
}

Result<Catalogue> parse_catalogue(std::string_view text, const std::string& file_name) {
  return from_parsed(detail::parse_toml_text(text, file_name), file_name);
}

}  // namespace host
