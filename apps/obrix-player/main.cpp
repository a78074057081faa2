// obrix-player: tools for the game's player file.
//
//   obrix-player dump FILE [--record N] [--json]
#include <CLI/CLI.hpp>

#include <iostream>

#include "dump.h"

int main(int argc, char** argv) {
  CLI::App app{"Tools for the game's player file (HALDRIM/PLAYER.DAT)"};
  app.require_subcommand(1);

  player_tool::DumpOptions dump;
  long long record = -1;
  CLI::App* dump_command =
      app.add_subcommand("dump", "Show the named fields of the records and the record count");
  dump_command->add_option("FILE", dump.file, "The player file")->required();
  CLI::Option* record_option =
      dump_command->add_option("--record", record, "Only record N (numbered from 0)");
  dump_command->add_flag("--json", dump.json, "One JSON document, for scripts");

  CLI11_PARSE(app, argc, argv);
  if (record_option->count() > 0) dump.record = record;
  return player_tool::dump_players(dump, std::cout, std::cerr);
}
