// obrix-player: tools for the game's player file.
//
//   obrix-player dump FILE [--record N] [--json]
//   obrix-player check FILE
//   obrix-player repair FILE
#include <CLI/CLI.hpp>

#include <iostream>

#include "command_line.h"
#include "dump.h"
#include "mend.h"

int main(int argc, char** argv) {
  constexpr const char* kProgram = "obrix-player";
  CLI::App app{"Tools for the game's player file (HALDRIM/PLAYER.DAT in the data directory)"};
  obrix_cli::add_version(app, kProgram);
  obrix_cli::add_guide(app);
  // Exactly one subcommand has to be given, which is why the end of main() can take dump for
  // granted once check and repair are ruled out.
  app.require_subcommand(1);

  // The options keep references to these variables and fill them during the parse, so they must
  // live until then.
  player_tool::DumpOptions dump;
  // The -1 is never passed on: whether --record was given is decided by the option's count, not by
  // this value.
  long long record = -1;
  CLI::App* dump_command =
      app.add_subcommand("dump", "Show the named fields of the records and the record count");
  dump_command->add_option("FILE", dump.file, "The player file")->required();
  CLI::Option* record_option =
      dump_command->add_option("--record", record, "Only record N (numbered from 0)")
          ->type_name("N")
          ->check(obrix_cli::kNumber);
  dump_command->add_flag("--json", dump.json, "One JSON document, for scripts");

  std::filesystem::path check_file;
  CLI::App* check_command = app.add_subcommand(
      "check", "Report records the Glimmerwell cannot use, and a cut-short last record; change nothing");
  check_command->add_option("FILE", check_file, "The player file")->required();

  std::filesystem::path repair_file;
  CLI::App* repair_command = app.add_subcommand(
      "repair", "Drop a cut-short last record, after copying the file to FILE.bak");
  repair_command->add_option("FILE", repair_file, "The player file")->required();

  // A status of 0 or more ends the program here with that exit code; a negative one lets it go on.
  if (const int status = obrix_cli::parse(app, kProgram, argc, argv); status >= 0) return status;
  if (*check_command) return player_tool::check_players(check_file, std::cout, std::cerr);
  if (*repair_command) return player_tool::repair_players(repair_file, std::cout, std::cerr);
  // Left empty, dump.record means all records. Counting the option's uses keeps "--record 0" apart
  // from no --record at all.
  if (record_option->count() > 0) dump.record = record;
  return player_tool::dump_players(dump, std::cout, std::cerr);
}
