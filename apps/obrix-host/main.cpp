// obrix-host: `serve` runs the host on telnet, the web and SSH, `play` one
// session on this terminal, `door` one caller of another board, `check`
// looks a data directory over,
// `accounts` looks after accounts; `who`, `broadcast`, `kick`, `midnight`
// and `status` talk to a serving host.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "accounts_command.h"
#include "check.h"
#include "command_line.h"
#include "control_client.h"
#include "door.h"
#include "held_signals.h"
#include "host/config/defaults.h"
#include "net/front_ends/front_ends.h"
#include "play.h"
#include "serve.h"

namespace {

constexpr const char* kProgram = "obrix-host";
constexpr const char* kDefaultData = host::kDefaultDataDir;

int run_serve(const net::ServeOptions& options) {
  return net::serve(options);
}

}  // namespace

// Builds the whole command tree first, with each option bound by reference to a local here, then
// parses once and runs the one subcommand that was chosen. The locals have to outlive the parse,
// which writes into them. The return value is the process's exit status.
int main(int argc, char** argv) {
  // Before anything else: `serve` and `play` take these signals over once
  // their handlers are in place; the other commands get them back at once.
  obrix::hold_signals();
  CLI::App app{"OBRIX bulletin-board host"};
  obrix_cli::add_version(app, kProgram);
  obrix_cli::add_guide(app);
  // Exactly one subcommand must be given; the dispatch at the end relies on this, since its last
  // case tests nothing.
  app.require_subcommand(1);

  // One data directory, whichever command is given.
  std::string data_dir = kDefaultData;
  // Every subcommand's --data writes the same `data_dir`, which works because one run has one
  // subcommand. With `typed` false the help keeps CLI11's own type label instead of DIR.
  auto add_data = [&data_dir](CLI::App* command, bool typed = true) {
    CLI::Option* option = command->add_option("--data", data_dir, "Data directory");
    if (typed) option->type_name("DIR");
    option->capture_default_str();
  };

  net::ServeOptions serve;
  CLI::App* serve_command = app.add_subcommand("serve", "Run the host on telnet, the web and SSH");
  add_data(serve_command);
  // Each front end's address and port, by the table of front ends; unset
  // unless given: host.toml's tables come next.
  struct ListenOptions {
    std::string bind = host::kDefaultBind;
    uint16_t port = 0;
    CLI::Option* bind_option = nullptr;
    CLI::Option* port_option = nullptr;
  };
  // The parser keeps references to each entry's `bind` and `port`. A std::map leaves its entries
  // in place as more are inserted; a vector that grew would leave those references dangling.
  std::map<std::string, ListenOptions> listen_options;
  for (const net::FrontEnd& front : net::front_ends()) {
    ListenOptions& given = listen_options[front.listener.table];
    // Set before the option is added, because capture_default_str records the value held at that
    // moment for the help text.
    given.port = front.listener.default_port;
    given.bind_option =
        serve_command->add_option(front.listener.bind_option, given.bind, front.bind_help)
            ->type_name("ADDR");
    // Only the front end that owns the general bind option shows a default address in the help.
    // The others also start from kDefaultBind, but that value is not used unless their option is
    // given.
    if (std::string_view(front.listener.bind_option) == host::kBindOption)
      given.bind_option->capture_default_str();
    // Port 0 is accepted only for a front end that may be off: there 0 to 65535 pass, for the
    // others 1 to 65535.
    given.port_option =
        serve_command->add_option(front.listener.port_option, given.port, front.port_help)
            ->type_name("PORT")
            ->check(obrix_cli::kNumber)
            ->check(CLI::Range(front.may_be_off ? 0 : 1, 65535))
            ->capture_default_str();
  }
  // CLI::Range takes both bounds as one type, hence the conversion of kMaxChannels to int.
  serve_command->add_option("--channels", serve.channels, "Number of channels")
      ->type_name("N")
      ->check(obrix_cli::kNumber)
      ->check(CLI::Range(1, int{host::kMaxChannels}))
      ->capture_default_str();

  obrix::PlayOptions play;
  CLI::App* play_command = app.add_subcommand("play", "One session on this terminal");
  add_data(play_command);
  play_command->add_option("--user", play.user, "Account to log on as")
      ->type_name("ID")
      ->capture_default_str();

  obrix::DoorOptions door;
  std::string door_file;
  CLI::App* door_command = app.add_subcommand(
      "door", "One caller of another board, from its drop file, straight into HALDRIM");
  door_command->add_option("DROPFILE", door_file, "DOOR32.SYS or DOOR.SYS, in any case")
      ->required();
  add_data(door_command);

  CLI::App* check_command = app.add_subcommand(
      "check", "Report every problem of a data directory; exit 0 only when there is none");
  add_data(check_command);

  CLI::App* accounts_command =
      app.add_subcommand("accounts", "List, delete, set the password of or edit accounts");
  // `accounts` alone is a usage error, so the dispatch can test its four subcommands directly and
  // needs no case for `accounts` itself.
  accounts_command->require_subcommand(1);
  std::string accounts_userid;
  CLI::App* list_command =
      accounts_command->add_subcommand("list", "The accounts, one user-id a line");
  CLI::App* delete_command = accounts_command->add_subcommand(
      "delete", "Remove an account; its user-id stays taken, so no new account gets its character");
  CLI::App* password_command = accounts_command->add_subcommand(
      "password", "Set a new password: typed twice without echo, or one line of standard input");
  CLI::App* edit_command = accounts_command->add_subcommand(
      "edit", "Edit the accounts file in $VISUAL or $EDITOR, checked before it is put in place");
  // The option belongs to the inner subcommands, so it follows them: `accounts list --data DIR`.
  for (CLI::App* sub : {list_command, delete_command, password_command, edit_command}) add_data(sub);
  for (CLI::App* sub : {delete_command, password_command}) {
    sub->add_option("ID", accounts_userid, "The account's user-id")->required();
  }

  // The live console of a serving host.
  bool live_json = false;
  // Holds the message for `broadcast` and the user-id for `kick`; the two cannot be given in one
  // run.
  std::string live_text;
  std::string kick_reason;
  // The -1 is not sent to a host: `kick` reads this only when no user-id was given, and then the
  // parse has already insisted on --channel.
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
  // Refuses both together; the callback below refuses neither, so after the parse exactly one of
  // the two is set.
  kick_user->excludes(kick_channel_option);
  // Throwing here, while the parse is still running, makes the omission a usage error before any
  // host is contacted. The option pointers are captured by value and stay valid because the app
  // owns the options.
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
    add_data(sub, false);
  }

  // The loop's clock run faster, for the end-to-end tests of idle log-off
  // and a door caller's time (net/loop_clock.h); not in --help.
  for (auto [command, speed] :
       {std::pair{serve_command, &serve.clock_speed}, std::pair{play_command, &play.clock_speed},
        std::pair{door_command, &door.clock_speed}}) {
    command->add_option("--test-clock-speed", *speed)->check(CLI::Range(1, 3600))->group("");
  }

  // A status of 0 or more means the run ends here with that exit status; a negative one means a
  // subcommand is ready to run.
  if (const int status = obrix_cli::parse(app, kProgram, argc, argv); status >= 0) return status;
  // This has to wait for the parse, which tells the command. `door` keeps the signals held as
  // well, until its server catches them. For the other commands, a signal that arrived during the
  // parse is delivered at this call.
  if (!*serve_command && !*play_command && !*door_command) obrix::release_signals();

  try {
    if (*serve_command) {
      serve.data_dir = data_dir;
      for (const net::FrontEnd& front : net::front_ends()) {
        // Whether an option was given is read from its count, not its value, since the values
        // already hold defaults. Without the option the field is left unset, so host.toml can
        // decide.
        const ListenOptions& given = listen_options[front.listener.table];
        host::ListenerFlags::Own& own = serve.listen.own[front.listener.table];
        if (given.bind_option->count() > 0) {
          // The general bind option goes into the shared address, any other into its own front
          // end's entry.
          if (std::string_view(front.listener.bind_option) == host::kBindOption)
            serve.listen.bind = given.bind;
          else
            own.bind = given.bind;
        }
        // An explicit 0 has a count of 1 and is passed on, unlike a port left out.
        if (given.port_option->count() > 0) own.port = given.port;
      }
      return run_serve(serve);
    }
    if (*door_command) {
      door.drop_file = door_file;
      door.data_dir = data_dir;
      return obrix::door(door);
    }
    if (*check_command) return obrix::check(data_dir);
    if (*who_command) return obrix::control(data_dir, "who", {}, live_json);
    if (*broadcast_command) return obrix::control(data_dir, "broadcast", {{"text", live_text}});
    if (*kick_command) {
      // A user-id may be made of digits: a channel is named by --channel
      // only, never guessed from the text.
      obrix::ControlFields fields;
      // `kick 12` sends user "12", while `kick --channel 12` sends channel "12", as text because a
      // request's fields are all strings.
      if (kick_user->count() > 0)
        fields.emplace_back("user", live_text);
      else
        fields.emplace_back("channel", std::to_string(kick_channel));
      // An empty --reason is treated as none given.
      if (!kick_reason.empty()) fields.emplace_back("reason", kick_reason);
      return obrix::control(data_dir, "kick", std::move(fields));
    }
    if (*midnight_command) return obrix::control(data_dir, "midnight", {});
    if (*status_command) return obrix::control(data_dir, "status", {}, live_json);
    if (*list_command) return obrix::accounts_list(data_dir);
    if (*delete_command) return obrix::accounts_delete(data_dir, accounts_userid);
    if (*password_command) return obrix::accounts_password(data_dir, accounts_userid);
    if (*edit_command) return obrix::accounts_edit(data_dir);
    // What is left is `play`, as every other subcommand has returned above. A new subcommand needs
    // its own case before this line, or it would start a session on this terminal.
    play.data_dir = data_dir;
    return obrix::play(play);
  } catch (const std::exception& e) {
    // An exception from any command ends as one line on standard error and exit status 1, instead
    // of terminating the process.
    std::fprintf(stderr, "obrix-host: %s\n", e.what());
    return 1;
  }
}
