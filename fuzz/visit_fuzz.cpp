// A whole visit driven by outside input: the hand-over file, IGMLIST.DAT, the
// player file and the keys all come from the fuzzer. The player file never
// changes size, whatever happens.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "host/api.h"
#include "host/console.h"
#include "host/runtime.h"
#include "module/frame.h"
#include "module/messages.h"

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

void write(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

const fs::path& data_dir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("obrix-visit-fuzz-" + std::to_string(getpid()));
    fs::create_directories(d / "GAME");
    std::string catalogue = "[options]\n2 = true\n[messages]\n";
    for (const auto& spec : obrix::kMessageSpecs) {
      catalogue += std::to_string(spec.number) + " = \"<" + std::to_string(spec.number);
      for (const char* v = spec.values; *v != '\0'; ++v) catalogue += *v == 'd' ? " %d" : " %s";
      catalogue += ">\"\n";
    }
    write(d / "obrix.mcv", catalogue);
    write(d / "OBRIX.MDF", "name = \"Glimmerwell\"\nlibrary = \"OBRIX.so\"\ninit = \"_INIT__QELTA\"\n");
    return d;
  }();
  return dir;
}

// Splits off the next part: a length byte, then that many bytes.
std::string_view take(std::string_view& in, std::size_t scale) {
  if (in.empty()) return {};
  const std::size_t n = std::min<std::size_t>(in.size() - 1, static_cast<uint8_t>(in[0]) * scale);
  std::string_view part = in.substr(1, n);
  in.remove_prefix(n + 1);
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const fs::path& dir = data_dir();
  fs::remove(dir / "obrix.dat");
  const std::string_view hand_over = take(in, 1);
  const std::string_view igmlist = take(in, 2);
  const std::string_view players = take(in, 8);
  const std::string_view keys = in;

  host::Console console(false);
  host::Runtime rt({.data_dir = dir, .channels = 2, .module_dir = {}, .console = &console});
  if (rt.load_linked(&game_init) || rt.load_linked(&_INIT__QELTA)) std::abort();
  write(dir / "IGMLIST.DAT", igmlist);
  write(dir / "GAME" / "PLAYER.DAT", players);
  write(dir / "TEMP0.TMP", hand_over);

  const int channel = rt.open_channel("Ann");
  if (channel < 0) std::abort();
  rt.move_channel(channel, 2, 0);
  for (char k : keys) rt.receive(channel, std::string_view(&k, 1));
  (void)rt.take_output(channel);
  rt.hang_up(channel);
  rt.shutdown();
  if (fs::file_size(dir / "GAME" / "PLAYER.DAT") != players.size()) std::abort();
  return 0;
}
