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

std::string subcommand_names(const CLI::App& app) {
  std::string names;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    if (!names.empty()) names += ", ";
    names += sub->get_name();
  }
  return names;
}

// The first word that would be taken for a subcommand of `app` but names
// none; nullptr when there is none. Options and their values come before
// it only for apps without subcommands, so the first plain word decides.
const char* unknown_subcommand(CLI::App& app, int argc, char** argv) {
  CLI::App* at = &app;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word.empty() || word.front() == '-') return nullptr;
    if (at->get_subcommands([](const CLI::App*) { return true; }).empty()) return nullptr;
    CLI::App* next = nullptr;
    try {
      next = at->get_subcommand(std::string(word));
    } catch (const CLI::OptionNotFound&) {
      return argv[i];
    }
    at = next;
  }
  return nullptr;
}

}  // namespace

std::string version_line(const std::string& program) { return program + " " + OBRIX_VERSION; }

void add_version(CLI::App& app, const std::string& program) {
  app.set_version_flag("--version", version_line(program), "Show the version and exit");
  app.footer("Every command is described in docs/operator.md.");
}

const CLI::Validator kNumber(
    [](std::string& value) -> std::string {
      return is_integer(value) ? std::string() : "\"" + value + "\" is not a number";
    },
    "NUMBER");

int parse(CLI::App& app, const std::string& program, int argc, char** argv) {
  if (const char* unknown = unknown_subcommand(app, argc, argv)) {
    std::fprintf(stderr, "%s: unknown command \"%s\"; the commands are %s (see %s --help)\n",
                 program.c_str(), unknown, subcommand_names(app).c_str(), program.c_str());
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
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "%s: %s (see %s --help)\n", program.c_str(), e.what(), program.c_str());
    return 2;
  }
  return -1;
}

}  // namespace obrix_cli
