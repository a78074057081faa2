// What every OBRIX program does with its command line: --help and
// --version, and errors an operator can act on (the unknown command named,
// a value that is not a number said so), with exit status 2.
#pragma once

#include <CLI/CLI.hpp>

#include <filesystem>
#include <string>

namespace obrix_cli {

// "obrix-host 1.0": the program's name and the build's version.
std::string version_line(const std::string& program);

// Gives app --version (--help is CLI11's own) and the help that names each
// option's value plainly (set it with type_name("PORT"); integers show as
// N), with its range and default; call it before adding commands.
void add_version(CLI::App& app, const std::string& program);
// A --help footer that names the guides: in share/doc/obrix beside the
// program's directory when a package installed them there
// (/usr/share/doc/obrix for /usr/bin), else in the source tree's docs.
void add_guide(CLI::App& app);
// That directory for a program in program_dir.
std::string guide_dir(const std::filesystem::path& program_dir);

// A check for an option that takes an integer: "abc" is refused as not a
// number before any range check runs.
extern const CLI::Validator kNumber;

// Parses the command line. Returns -1 when the program should go on, else
// the exit status to return at once (0 after --help or --version, 2 after
// an error, which is written to standard error as "program: reason"; an
// unknown option with the nearest one, "did you mean --port?").
int parse(CLI::App& app, const std::string& program, int argc, char** argv);

}  // namespace obrix_cli
