// obrix-host: `serve` runs the telnet host, `play` one session on this
// terminal.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <string>

#include "net/serve.h"
#include "play.h"

namespace {

int run_serve(const net::ServeOptions& options) {
#ifdef OBRIX_HAVE_NET
  return net::serve(options);
#else
  (void)options;
  std::fprintf(stderr, "obrix-host: this build has no telnet front end\n");
  return 1;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"OBRIX bulletin-board host"};
  app.require_subcommand(1);

  net::ServeOptions serve;
  std::string serve_data = serve.data_dir.string();
  CLI::App* serve_command = app.add_subcommand("serve", "Run the telnet host");
  serve_command->add_option("--data", serve_data, "Data directory")->capture_default_str();
  serve_command->add_option("--bind", serve.bind, "Address to listen on")->capture_default_str();
  serve_command->add_option("--port", serve.port, "Port to listen on")
      ->check(CLI::Range(1, 65535))
      ->capture_default_str();
  serve_command->add_option("--channels", serve.channels, "Number of channels")
      ->check(CLI::Range(1, 256))
      ->capture_default_str();

  obrix::PlayOptions play;
  std::string play_data = play.data_dir.string();
  CLI::App* play_command = app.add_subcommand("play", "One session on this terminal");
  play_command->add_option("--data", play_data, "Data directory")->capture_default_str();
  play_command->add_option("--user", play.user, "Account to log on as")->capture_default_str();

  CLI11_PARSE(app, argc, argv);

  try {
    if (*serve_command) {
      serve.data_dir = serve_data;
      return run_serve(serve);
    }
    play.data_dir = play_data;
    return obrix::play(play);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "obrix-host: %s\n", e.what());
    return 1;
  }
}
