// obrix-host: `serve` runs the host on telnet, the web and SSH, `play` one
// session on this terminal, `door` one caller of another board, `check`
// looks a data directory over,
// `accounts` looks after accounts; `who`, `broadcast`, `kick`, `midnight`
// and `status` talk to a serving host.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <string>

#include "accounts_command.h"
#include "check.h"
#include "command_line.h"
#include "control_client.h"
#include "door.h"
#include "held_signals.h"
#include "play.h"
#include "serve.h"

namespace {

constexpr const char* kProgram = "obrix-host";
constexpr const char* kDefaultData = "./obrix-data";

int run_serve(const net::ServeOptions& options) { return net::serve(options); }

}  // namespace

int main(int argc, char** argv) {
  // Before anything else: `serve` and `play` take these signals over once
  // their handlers are in place; the other commands get them back at once.
  obrix::hold_signals();
  CLI::App app{"OBRIX bulletin-board host"};
  obrix_cli::add_version(app, kProgram);
  obrix_cli::add_guide(app);
  app.require_subcommand(1);

  net::ServeOptions serve;
  std::string serve_data = serve.data_dir.string();
  CLI::App* serve_command = app.add_subcommand("serve", "Run the host on telnet, the web and SSH");
  serve_command->add_option("--data", serve_data, "Data directory")
      ->type_name("DIR")
      ->capture_default_str();
  // Unset unless given: host.toml's [telnet], [web] and [ssh] come next.
  std::string bind = host::kDefaultBind, web_bind, ssh_bind;
  uint16_t port = host::kDefaultTelnetPort, web_port = host::kDefaultWebPort,
           ssh_port = host::kDefaultSshPort;
  CLI::Option* bind_option =
      serve_command
          ->add_option("--bind", bind, "Address to listen on, of all three unless set apart")
          ->type_name("ADDR")
          ->capture_default_str();
  CLI::Option* port_option = serve_command->add_option("--port", port, "Telnet port")
                                 ->type_name("PORT")
                                 ->check(obrix_cli::kNumber)
                                 ->check(CLI::Range(1, 65535))
                                 ->capture_default_str();
  CLI::Option* web_bind_option =
      serve_command
          ->add_option("--web-bind", web_bind, "Address of the web terminal (default: --bind)")
          ->type_name("ADDR");
  CLI::Option* web_port_option =
      serve_command->add_option("--web-port", web_port, "Port of the web terminal (0: none)")
          ->type_name("PORT")
          ->check(obrix_cli::kNumber)
          ->check(CLI::Range(0, 65535))
          ->capture_default_str();
  CLI::Option* ssh_bind_option =
      serve_command->add_option("--ssh-bind", ssh_bind, "Address of SSH (default: --bind)")
          ->type_name("ADDR");
  CLI::Option* ssh_port_option =
      serve_command->add_option("--ssh-port", ssh_port, "SSH port (0: no SSH)")
          ->type_name("PORT")
          ->check(obrix_cli::kNumber)
          ->check(CLI::Range(0, 65535))
          ->capture_default_str();
  serve_command->add_option("--channels", serve.channels, "Number of channels")
      ->type_name("N")
      ->check(obrix_cli::kNumber)
      ->check(CLI::Range(1, 256))
      ->capture_default_str();

  obrix::PlayOptions play;
  std::string play_data = play.data_dir.string();
  CLI::App* play_command = app.add_subcommand("play", "One session on this terminal");
  play_command->add_option("--data", play_data, "Data directory")
      ->type_name("DIR")
      ->capture_default_str();
  play_command->add_option("--user", play.user, "Account to log on as")
      ->type_name("ID")
      ->capture_default_str();

  obrix::DoorOptions door;
  std::string door_file;
  std::string door_data = door.data_dir.string();
  CLI::App* door_command = app.add_subcommand(
      "door", "One caller of another board, from its drop file, straight into HALDRIM");
  door_command->add_option("DROPFILE", door_file, "DOOR32.SYS or DOOR.SYS, in any case")
      ->required();
  door_command->add_option("--data", door_data, "Data directory")
      ->type_name("DIR")
      ->capture_default_str();

  std::string check_data = kDefaultData;
  CLI::App* check_command =
      app.add_subcommand("check", "Report every problem of a data directory; exit 0 only when there is none");
  check_command->add_option("--data", check_data, "Data directory")
      ->type_name("DIR")
      ->capture_default_str();

  CLI::App* accounts_command = app.add_subcommand("accounts", "List, delete or set the password of accounts");
  accounts_command->require_subcommand(1);
  std::string accounts_data = kDefaultData;
  std::string accounts_userid;
  CLI::App* list_command = accounts_command->add_subcommand("list", "The accounts, one user-id a line");
  CLI::App* delete_command = accounts_command->add_subcommand(
      "delete", "Remove an account; its user-id stays taken, so no new account gets its character");
  CLI::App* password_command = accounts_command->add_subcommand(
      "password", "Set a new password: typed twice without echo, or one line of standard input");
  for (CLI::App* sub : {list_command, delete_command, password_command}) {
    sub->add_option("--data", accounts_data, "Data directory")
        ->type_name("DIR")
        ->capture_default_str();
  }
  for (CLI::App* sub : {delete_command, password_command}) {
    sub->add_option("ID", accounts_userid, "The account's user-id")->required();
  }

  // The live console of a serving host.
  std::string live_data = kDefaultData;
  bool live_json = false;
  std::string live_text;
  std::string kick_reason;
  int kick_channel = -1;
  CLI::App* who_command = app.add_subcommand("who", "The channels in use on the serving host");
  who_command->add_flag("--json", live_json, "One JSON object for scripts");
  CLI::App* broadcast_command = app.add_subcommand(
      "broadcast", "Show every logged-on user \"Message from the operator: TEXT\"");
  broadcast_command->add_option("TEXT", live_text, "The message")->required();
  CLI::App* kick_command = app.add_subcommand("kick", "End one session, as a hang-up ends it");
  // One of the two, never a text guessed to be either.
  CLI::Option* kick_user =
      kick_command->add_option("USER-ID", live_text, "The user-id whose session ends");
  CLI::Option* kick_channel_option =
      kick_command->add_option("--channel", kick_channel, "The channel whose session ends");
  kick_user->excludes(kick_channel_option);
  kick_command->parse_complete_callback([kick_user, kick_channel_option] {
    if (kick_user->count() == 0 && kick_channel_option->count() == 0)
      throw CLI::RequiredError("a USER-ID or --channel N");
  });
  kick_command->add_option("--reason", kick_reason, "What the user is told");
  CLI::App* midnight_command =
      app.add_subcommand("midnight", "Run the daily event now (as SIGUSR1 does)");
  CLI::App* status_command =
      app.add_subcommand("status", "The serving host's figures since its start");
  status_command->add_flag("--json", live_json, "One JSON object for scripts");
  for (CLI::App* sub :
       {who_command, broadcast_command, kick_command, midnight_command, status_command}) {
    sub->add_option("--data", live_data, "Data directory")->capture_default_str();
  }

  if (const int status = obrix_cli::parse(app, kProgram, argc, argv); status >= 0) return status;
  if (!*serve_command && !*play_command && !*door_command) obrix::release_signals();

  try {
    if (*serve_command) {
      serve.data_dir = serve_data;
      if (bind_option->count() > 0) serve.listen.bind = bind;
      if (port_option->count() > 0) serve.listen.port = port;
      if (web_bind_option->count() > 0) serve.listen.web_bind = web_bind;
      if (web_port_option->count() > 0) serve.listen.web_port = web_port;
      if (ssh_bind_option->count() > 0) serve.listen.ssh_bind = ssh_bind;
      if (ssh_port_option->count() > 0) serve.listen.ssh_port = ssh_port;
      return run_serve(serve);
    }
    if (*door_command) {
      door.drop_file = door_file;
      door.data_dir = door_data;
      return obrix::door(door);
    }
    if (*check_command) return obrix::check(check_data);
    if (*who_command) return obrix::control(live_data, "who", {}, live_json);
    if (*broadcast_command) return obrix::control(live_data, "broadcast", {{"text", live_text}});
    if (*kick_command) {
      // A user-id may be made of digits: a channel is named by --channel
      // only, never guessed from the text.
      obrix::ControlFields fields;
      if (kick_user->count() > 0)
        fields.emplace_back("user", live_text);
      else
        fields.emplace_back("channel", std::to_string(kick_channel));
      if (!kick_reason.empty()) fields.emplace_back("reason", kick_reason);
      return obrix::control(live_data, "kick", std::move(fields));
    }
    if (*midnight_command) return obrix::control(live_data, "midnight", {});
    if (*status_command) return obrix::control(live_data, "status", {}, live_json);
    if (*list_command) return obrix::accounts_list(accounts_data);
    if (*delete_command) return obrix::accounts_delete(accounts_data, accounts_userid);
    if (*password_command) return obrix::accounts_password(accounts_data, accounts_userid);
    play.data_dir = play_data;
    return obrix::play(play);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "obrix-host: %s\n", e.what());
    return 1;
  }
}
