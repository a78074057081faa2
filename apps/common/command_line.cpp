#include "command_line.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <string_view>
#include <vector>

namespace obrix_cli {
namespace {

// An integer in decimal: digits, with a minus sign before them or not.
bool is_integer(std::string_view text) {
  if (text.starts_with('-')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string subcommand_names(const CLI::App& app) {  // "a, b or c"
  const auto subs = app.get_subcommands([](const CLI::App*) { return true; });
  std::string names;
  for (std::size_t i = 0; i < subs.size(); ++i) {
    if (i > 0) names += i + 1 == subs.size() ? " or " : ", ";
    names += subs[i]->get_name();
  }
  return names;
}

// Where the words of the command line lead among the subcommands: the
// deepest one named, and the first word that names none where one is
// wanted (nullptr when there is none). Options and their values come only
// after the last subcommand's name, so the first plain word decides.
struct Walk {
  CLI::App* at;
  std::string path;  // "obrix-host accounts"
  const char* unknown = nullptr;
  int options = 1;  // where the options of `at` begin
};

Walk walk(CLI::App& app, const std::string& program, int argc, char** argv) {
  Walk w{&app, program};
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word.empty() || word.front() == '-') break;
    if (w.at->get_subcommands([](const CLI::App*) { return true; }).empty()) break;
    try {
      w.at = w.at->get_subcommand(std::string(word));
      w.path += " " + std::string(word);
      w.options = i + 1;
    } catch (const CLI::OptionNotFound&) {
      w.unknown = argv[i];
      break;
    }
  }
  return w;
}

// The option of `at` or of a command above it that `name` ("--port") names.
const CLI::Option* find_option(const CLI::App* at, const std::string& name) {
  for (; at != nullptr; at = at->get_parent()) {
    if (const CLI::Option* option = at->get_option_no_throw(name)) return option;
  }
  return nullptr;
}

// The first word from `first` on that looks like an option and names none
// ("--prot" of "--prot=23"); empty when every one does.
std::string unknown_option(const CLI::App* at, int first, int argc, char** argv) {
  for (int i = first; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") break;
    if (word.size() < 2 || word.front() != '-') continue;
    const std::string name = word.substr(0, word.find('='));
    const CLI::Option* option = find_option(at, name);
    if (option == nullptr) return name;
    // Its value is the next word unless it came after "=".
    if (option->get_type_size() != 0 && name.size() == word.size()) ++i;
  }
  return {};
}

// Edits (insertions, deletions, changes, swaps of two neighbours) that turn
// a into b.
std::size_t distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] =
          std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// The long options of `at`, "--port" and so on, in the order of its help.
std::vector<std::string> long_options(const CLI::App* at) {
  std::vector<std::string> names;
  for (const CLI::Option* option : at->get_options()) {
    // A hidden option (a test's) is named nowhere.
    if (option->get_group().empty()) continue;
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  }
  return names;
}

// The option meant by `unknown`: the nearest by a few edits, or one that
// begins the word or that the word begins ("--data-dir": --data); empty
// when none is near enough.
std::string nearest_option(const CLI::App* at, const std::string& unknown) {
  std::string best;
  std::size_t best_distance = 3;  // at most two edits
  for (const std::string& name : long_options(at)) {
    const std::size_t d = distance(unknown, name);
    if (d < best_distance) {
      best = name;
      best_distance = d;
    }
  }
  if (!best.empty()) return best;
  for (const std::string& name : long_options(at)) {
    if (name == "--help") continue;
    if (unknown.starts_with(name) || (unknown.size() > 3 && name.starts_with(unknown))) return name;
  }
  return {};
}

std::string joined(const std::vector<std::string>& names) {  // "a, b, c"
  std::string all;
  for (const std::string& name : names) all += (all.empty() ? "" : ", ") + name;
  return all;
}

// --help as an operator reads it: each option's value named plainly
// ("--port PORT", not its C++ type and checks), the allowed range and the
// default after the description.
class PlainFormatter : public CLI::Formatter {
 public:
  std::string make_option_opts(const CLI::Option* option) const override {
    if (option->get_type_size() == 0 || option->get_positional()) return {};
    return " " + value_name(option);
  }

  std::string make_option_desc(const CLI::Option* option) const override {
    std::string text = option->get_description();
    std::vector<std::string> notes;
    // A range check describes itself as "INT in [1 - 65535]".
    static const std::regex range(R"( in \[(.+) - (.+)\])");
    std::smatch m;
    const std::string type = option->get_type_name();
    if (std::regex_search(type, m, range)) notes.push_back(m[1].str() + " to " + m[2].str());
    if (!option->get_default_str().empty()) notes.push_back("default " + option->get_default_str());
    if (!notes.empty()) text += "; " + joined(notes);
    return text;
  }

 private:
  // The name set with type_name(), or a plain word for the C++ type.
  static std::string value_name(const CLI::Option* option) {
    const std::string type = option->get_type_name();
    const std::string base = type.substr(0, type.find(':'));
    if (base == "INT" || base == "UINT") return "N";
    if (base == "FLOAT") return "NUMBER";
    return base;
  }
};

}  // namespace

std::string version_line(const std::string& program) {
  return program + " " + OBRIX_VERSION;
}

void add_version(CLI::App& app, const std::string& program) {
  // Commands added from here on take the same help formatter.
  app.formatter(std::make_shared<PlainFormatter>());
  app.set_version_flag("--version", version_line(program), "Show the version and exit");
}

std::string guide_dir(const std::filesystem::path& program_dir) {
  const std::filesystem::path installed = program_dir.parent_path() / "share" / "doc" / "obrix";
  std::error_code ec;
  if (!program_dir.empty() && std::filesystem::is_regular_file(installed / "operator.md", ec))
    return installed.string();
  return "docs";
}

void add_guide(CLI::App& app) {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::string dir = guide_dir(ec ? std::filesystem::path() : program.parent_path());
  app.footer("Every command is described in " + dir + "/operator.md (playing: " + dir +
             "/player.md; doors: " + dir + "/door.md).");
}

const CLI::Validator kNumber(
    [](std::string& value) -> std::string {
      return is_integer(value) ? std::string() : "\"" + value + "\" is not a number";
    },
    "NUMBER");

int parse(CLI::App& app, const std::string& program, int argc, char** argv) {
  const Walk w = walk(app, program, argc, argv);
  if (w.unknown != nullptr) {
    std::fprintf(stderr, "%s: unknown command \"%s\"; the commands are %s (see %s --help)\n",
                 program.c_str(), w.unknown, subcommand_names(*w.at).c_str(), w.path.c_str());
    return 2;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::RequiredError& e) {
    // A command that needs one of its own: say which there are.
    if (w.at->get_require_subcommand_min() > 0 && w.at->get_subcommands().empty()) {
      std::fprintf(stderr, "%s: which command? %s (see %s --help)\n", w.path.c_str(),
                   subcommand_names(*w.at).c_str(), w.path.c_str());
    } else {
      std::fprintf(stderr, "%s: %s (see %s --help)\n", program.c_str(), e.what(), w.path.c_str());
    }
    return 2;
  } catch (const CLI::ExtrasError& e) {
    const std::string unknown = unknown_option(w.at, w.options, argc, argv);
    if (unknown.empty()) {
      std::fprintf(stderr, "%s: %s (see %s --help)\n", program.c_str(), e.what(), w.path.c_str());
    } else if (const std::string near = nearest_option(w.at, unknown); !near.empty()) {
      std::fprintf(stderr, "%s: unknown option %s; did you mean %s? (see %s --help)\n",
                   program.c_str(), unknown.c_str(), near.c_str(), w.path.c_str());
    } else {
      std::fprintf(stderr, "%s: unknown option %s; the options are %s (see %s --help)\n",
                   program.c_str(), unknown.c_str(), joined(long_options(w.at)).c_str(),
                   w.path.c_str());
    }
    return 2;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "%s: %s (see %s --help)\n", program.c_str(), e.what(), w.path.c_str());
    return 2;
  }
  return -1;
}

}  // namespace obrix_cli
