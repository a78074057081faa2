/*
 * Builds one runtime on first use and replays single visits on it. The first call to world() fills
 * the scratch directory, then loads two modules in a fixed order; play_visit reuses that runtime
 * and must leave no channel open, since the next visit again expects channel 0. Data files persist
 * between visits, so callers rewrite those they depend on.
 */
#include "visit_world.h"

#include "fuzz_support.h"
#include "host/api.h"
#include "host/hand_over.h"
#include "host/util/console.h"
#include "module/frame.h"
#include "visit/messages.h"

namespace obrix::fuzz {
namespace {

namespace fs = std::filesystem;

host::ModuleDescriptor game_descriptor{};
int16_t game_input() { return 1; }
void game_init() {
  game_descriptor = {};
  host::copy_bounded(game_descriptor.name, "Game", sizeof game_descriptor.name);
  game_descriptor.input = game_input;
  host::add_module(&game_descriptor);
}

}  // namespace

std::string game_list_entry() { return "GAME\n" + std::to_string(kGameState) + "\n`2Game\n"; }

World& world() {
  static host::Console console(false);
  static World made = [] {
    const fs::path& dir = scratch_dir("visit");
    fs::create_directories(dir / "GAME");
    std::string catalogue = "[options]\n2 = true\n[messages]\n";
    // Each letter in values becomes one placeholder: number 8 with values "sd" gives 8 = "<8 %s
    // %d>".
    for (const auto& entry : obrix::kMessageEntries) {
      catalogue += std::to_string(entry.number) + " = \"<" + std::to_string(entry.number);
      for (const char* v = entry.values; *v != '\0'; ++v) catalogue += *v == 'd' ? " %d" : " %s";
      catalogue += ">\"\n";
    }
    write_file(dir / "obrix.mcv", catalogue);
    write_file(dir / "OBRIX.MDF", "name = \"Glimmerwell\"\nlibrary = \"OBRIX.so\"\ninit = \"_INIT__QELTA\"\n");
    write_file(dir / host::kModuleList, game_list_entry());
    // Static because World keeps only a pointer to it, which must outlive this lambda.
    static host::Runtime rt({.data_dir = dir, .channels = 2, .module_dir = {}, .console = &console});
    // Load order must match kGameState and kObrixState: the game first, then the Glimmerwell.
    FUZZ_CHECK(rt.load_linked(&game_init).ok());
    FUZZ_CHECK(rt.load_linked(&_INIT__QELTA).ok());
    FUZZ_CHECK(rt.module_names().size() == 2);
    return World{dir, &rt};
  }();
  return made;
}

std::string obrix_list_entry() {
  // Read once and cached; the first call must come before an input overwrites the list, or the
  // prefix check fails.
  static const std::string entry = [] {
    const World& w = world();
    const std::string list = read_file(w.dir / host::kModuleList);
    FUZZ_CHECK(list.starts_with(game_list_entry()));
    return list.substr(game_list_entry().size());
  }();
  return entry;
}

std::string play_visit(std::string_view userid, std::string_view keys) {
  host::Runtime& rt = *world().rt;
  rt.random().seed_exactly(1);
  const int channel = rt.open_channel(userid);
  FUZZ_CHECK(channel == 0);
  std::string shown = rt.take_output(channel);
  rt.move_channel(channel, kObrixState, 0);
  shown += rt.take_output(channel);
  for (char k : keys) {
    // Keys left after the channel closes or asks to close are dropped.
    if (!rt.channel_open(channel) || rt.wants_close(channel)) break;
    rt.receive(channel, std::string_view(&k, 1));
    shown += rt.take_output(channel);
  }
  rt.hang_up(channel);
  FUZZ_CHECK(rt.open_channels() == 0);
  return shown;
}

}  // namespace obrix::fuzz
