#include "command_line.h"

#include <cstdio>
#include <string_view>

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
    } catch (const CLI::OptionNotFound&) {
      w.unknown = argv[i];
      break;
    }
  }
  return w;
}

}  // namespace

std::string version_line(const std::string& program) { return program + " " + OBRIX_VERSION; }

void add_version(CLI::App& app, const std::string& program) {
  app.set_version_flag("--version", version_line(program), "Show the version and exit");
}

void add_guide(CLI::App& app) { app.footer("Every command is described in docs/operator.md."); }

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
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "%s: %s (see %s --help)\n", program.c_str(), e.what(), w.path.c_str());
    return 2;
  }
  return -1;
}

}  // namespace obrix_cli
