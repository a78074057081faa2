/*
 * Turns one JSON request from the operator into one JSON answer. answer() parses the line, finds
 * the command's row in kCommands, refuses members that row does not list, and calls its handler
 * with a Request made for that one call. Handlers read live state through the server and its
 * runtime, while account changes go through store_. Those that act on callers walk sessions(), a
 * separate list sorted by channel that shares ownership of the connections, so ending one cannot
 * disturb the walk. Handlers report a refusal by returning control_error(), and answer() turns
 * standard exceptions into the same kind of answer.
 */
#include "net/control/control_commands.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "host/control/json.h"
#include "host/control/notice.h"
#include "host/util/metrics.h"
#include "host/util/userid.h"
#include "net/connection.h"
#include "net/control/control_socket.h"
#include "net/server.h"

namespace net {
namespace {

using host::control::FlatObject;
using host::control::Json;
using host::control::text_of;
using host::control::write_answer;

// Formats in the host's own time zone. localtime_r fills the caller's tm instead of a shared
// static one, and with a four-digit year the text takes 19 characters, well within the buffer.
std::string local_time(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string ok_text(const std::string& text) {
  return write_answer({{"ok", true}, {"text", text}});
}

// A channel number as the operator writes it: decimal digits only.
std::optional<int> channel_number(std::string_view text) {
  int number = 0;
  // from_chars would accept a leading minus for an int, so the first character has to be a digit:
  // "-3" stops here, and so does an empty text.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The whole text must be used up: "12a" stops at the "a" and is refused, while "007" is read as
  // 7. A number too large for an int comes back as an error, not as a wrapped value.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

// A hash string as the account file holds them: libsodium's Argon2id form,
// nothing that could break a line.
bool plausible_hash(std::string_view hash) {
  // rfind with position 0 only tries the very start, so this is a prefix test. Lengths of exactly
  // 20 and 200 pass.
  if (hash.size() < 20 || hash.size() > 200 || hash.rfind("$argon2id$", 0) != 0) return false;
  // Refuses spaces, control characters and DEL. Bytes outside ASCII fail as well: they are
  // negative where char is signed and above 127 where it is not.
  return std::all_of(hash.begin(), hash.end(), [](char c) { return c > 32 && c < 127; });
}

// The shared pointer keeps the connection alive for as long as the list exists, even if the server
// lets go of it meanwhile.
struct Session {
  std::shared_ptr<Connection> connection;
  int channel;
};

// The connections that hold a channel, by channel.
std::vector<Session> sessions(Server& server) {
  std::vector<Session> out;
  for (auto& connection : server.connections()) {
    const int channel = connection->channel();
    // Both sides must agree: the connection holds the channel and the runtime has it open. Callers
    // go on to ask the runtime about the channel by number.
    if (connection->holds_channel() && server.runtime().channel_open(channel))
      out.push_back({connection, channel});
  }
  // The order shows in the listing of who(), and it also decides a kick by user-id: the matching
  // session on the lowest channel is the one ended.
  std::sort(out.begin(), out.end(),
            [](const Session& a, const Session& b) { return a.channel < b.channel; });
  return out;
}

}  // namespace

// Refers to the object parsed in answer() and does not copy it, so a Request, and each view taken
// from its members, must not be kept after the handler returns.
struct ControlCommands::Request {
  const FlatObject& members;
  bool text;  // "format": "text": the lines the operator reads
  // The steady clock measures durations and the system clock gives times of day; the two cannot be
  // subtracted from each other.
  std::chrono::steady_clock::time_point now_steady;
  std::chrono::system_clock::time_point now;
};

// A row's list says which members a request may carry, not which it must; each handler checks for
// what it needs. A new command needs a row here and a handler of the same signature. Names must
// stay distinct, since the search in answer() runs to the end and a later row would win.
const ControlCommands::Command ControlCommands::kCommands[] = {
    {"who", {}, &ControlCommands::who},
    {"broadcast", {"text"}, &ControlCommands::broadcast},
    {"kick", {"user", "channel", "reason"}, &ControlCommands::kick},
    {"delete", {"user"}, &ControlCommands::delete_account},
    {"password", {"user", "hash"}, &ControlCommands::password},
    {"midnight", {}, &ControlCommands::midnight},
    {"status", {}, &ControlCommands::status},
};

// The server is held by reference and has to outlive this object. The account store writes to the
// console of the server's runtime, so the same holds for that.
ControlCommands::ControlCommands(Server& server, const std::filesystem::path& data_dir,
                                 std::string version)
    : server_(server), store_(data_dir, server.runtime().console()), version_(std::move(version)) {}

std::string ControlCommands::answer(std::string_view request) {
  try {
    auto parsed = host::control::parse_flat(request);
    if (!parsed.ok()) return control_error("a bad request: " + parsed.message());
    const FlatObject& members = *parsed;
    const std::string_view name = text_of(members, "command");
    const Command* command = nullptr;
    for (const Command& row : kCommands) {
      if (row.name == name) command = &row;
    }
    if (command == nullptr)
      return control_error(name.empty() ? "a request names its \"command\""
                                        : fmt::format("no command \"{}\"", host::printable(name)));
    // A member the command does not know is an error and is not passed over, so a misspelt name
    // cannot quietly change what a command does. A "who" carrying "user" gets: who takes no
    // "user".
    for (const auto& [member, value] : members) {
      if (member == "command" || member == "format") continue;
      if (std::find(command->arguments.begin(), command->arguments.end(), member) ==
          command->arguments.end())
        return control_error(
            fmt::format("{} takes no \"{}\"", command->name, host::printable(member)));
    }
    // Tested after the request has been checked, so a malformed request still gets its own error
    // during shutdown, but no handler starts once the server is stopping.
    if (server_.stopping()) return control_error("the host is shutting down");
    const Request req{members, text_of(members, "format") == "text",
                      std::chrono::steady_clock::now(), std::chrono::system_clock::now()};
    // The row holds a pointer to a member function, so it is called on this object. The handler
    // has returned its finished string before the parsed members go away.
    return (this->*command->handler)(req);
  } catch (const std::exception& e) {
    // No exception leaves the loop's handler: the operator hears of it.
    return control_error(std::string("the host could not answer: ") + e.what());
  }
}

// Builds the JSON entries and the text lines in the same pass over the sessions, so both forms
// describe the same moment; the request's format only picks which of them is returned.
std::string ControlCommands::who(const Request& req) {
  host::Runtime& rt = server_.runtime();
  Json channels = Json::array();
  std::string lines = fmt::format("{:>3}  {:<30}  {:<6}  {:<24}  {:<16}  {:>6}  {}\n", "ch",
                                  "user-id", "kind", "address", "where", "idle", "on since");
  for (const Session& s : sessions(server_)) {
    // Empty until the caller has logged on. Such a session is still listed, as "logging on",
    // because it occupies a channel.
    std::string userid = rt.userid(s.channel);
    const std::string where = rt.where(s.channel);
    // last_input() is on the loop's clock, as idle log-off is.
    const auto idle = std::chrono::duration_cast<std::chrono::seconds>(
        server_.clock().now() - s.connection->last_input());
    const std::string since = local_time(rt.since(s.channel));
    // An empty text means there is no page, and then its time is not converted or shown.
    const host::Runtime::Page page = rt.last_page(s.channel);
    const std::string paged_at = page.text.empty()
                                     ? std::string()
                                     : local_time(std::chrono::system_clock::from_time_t(page.at));
    Json entry = {{"channel", s.channel},
                  {"userid", userid.empty() ? "logging on" : userid},
                  {"kind", std::string(s.connection->kind())},
                  {"address", std::string(s.connection->address())},
                  {"where", where},
                  {"idle_seconds", static_cast<int64_t>(idle.count())},
                  {"since", since}};
    // The user's last page to the operator, when there is one.
    if (!page.text.empty()) {
      entry["page"] = page.text;
      entry["paged_at"] = paged_at;
    }
    channels.push_back(std::move(entry));
    // The idle column is five wide plus the "s", which matches the six of its heading.
    lines += fmt::format("{:>3}  {:<30}  {:<6}  {:<24}  {:<16}  {:>5}s  {}\n", s.channel,
                         userid.empty() ? "logging on" : userid, s.connection->kind(),
                         s.connection->address(), where, idle.count(), since);
    if (!page.text.empty())
      lines += fmt::format("     paged the operator at {}: {}\n", paged_at,
                           host::control::plain_text(page.text));
  }
  if (req.text) return ok_text(lines);
  return write_answer({{"ok", true}, {"channels", std::move(channels)}});
}

// Sends one message to each session that has logged on, and reports how many that was both on the
// console and in the answer. With nobody on, that is still a success, with a count of 0.
std::string ControlCommands::broadcast(const Request& req) {
  host::Runtime& rt = server_.runtime();
  const std::string_view words = text_of(req.members, "text");
  // Tested on the plain form, so a text of which plain_text() leaves nothing is refused like a
  // missing one. The length limit below applies to the words as sent, not to the message built
  // from them.
  if (host::control::plain_text(words).empty()) return control_error("broadcast needs a text");
  if (words.size() > host::control::kNoticeMax)
    return control_error("a broadcast is at most 1000 characters");
  const std::string message = host::control::operator_message(words);
  int told = 0;
  for (const Session& s : sessions(server_)) {
    if (rt.userid(s.channel).empty()) continue;  // not logged on yet
    rt.notice(s.channel, message);
    s.connection->deliver();
    ++told;
  }
  rt.console().line(
      fmt::format("the operator's message went to {} user{}", told, told == 1 ? "" : "s"));
  return ok_text(fmt::format("told {} user{}\n", told, told == 1 ? "" : "s"));
}

namespace {

// The reason a kicked user is told: the request's, or the default.
std::string_view reason_of(const FlatObject& members) {
  // Returns a view either into the request or of the static default, so the result is good for as
  // long as the handler runs. A reason that plain_text() reduces to nothing counts as none given.
  const std::string_view reason = text_of(members, "reason");
  return host::control::plain_text(reason).empty() ? ControlCommands::kDefaultReason : reason;
}

}  // namespace

// Shared by kick() and delete_account(). The line it returns is not yet an answer: the caller
// wraps it with ok_text(), alone or with further lines after it.
std::string ControlCommands::end_session(const std::shared_ptr<Connection>& connection, int channel,
                                         std::string_view reason) {
  const std::string said = host::control::wrap(host::control::plain_text(reason));
  connection->close_after("\n" + said, "ended by the operator");
  server_.runtime().console().line(fmt::format("channel {}: ended by the operator", channel));
  return fmt::format("channel {} ended\n", channel);
}

std::string ControlCommands::kick(const Request& req) {
  host::Runtime& rt = server_.runtime();
  const auto user = req.members.find("user");
  const auto channel = req.members.find("channel");
  // Each side is true when that member is absent, so they are equal when both are given or both
  // are missing, and either is refused. With only "user" given this compares false with true and
  // goes on.
  if ((user == req.members.end()) == (channel == req.members.end()))
    return control_error("kick names either a \"user\" or a \"channel\"");
  if (text_of(req.members, "reason").size() > host::control::kNoticeMax)
    return control_error("a reason is at most 1000 characters");
  const std::string_view reason = reason_of(req.members);
  if (user != req.members.end()) {
    const std::string_view userid = text_of(req.members, "user");
    if (userid.empty()) return control_error("kick needs a user-id");
    for (const Session& s : sessions(server_)) {
      const std::string on = rt.userid(s.channel);
      // Sessions not yet logged on have no user-id and are passed over. The first match returns,
      // so one kick ends one session.
      if (!on.empty() && host::same_userid(on, userid))
        return ok_text(end_session(s.connection, s.channel, reason));
    }
    return control_error(fmt::format("no session of \"{}\"", userid));
  }
  const std::string_view shown = text_of(req.members, "channel");
  const std::optional<int> number = channel_number(shown);
  if (!number) return control_error(fmt::format("\"{}\" is no channel number", shown));
  // No user-id is looked at here, so a kick by channel also reaches a session that is still
  // logging on, which a kick by user cannot.
  for (const Session& s : sessions(server_)) {
    if (s.channel == *number) return ok_text(end_session(s.connection, s.channel, reason));
  }
  return control_error(fmt::format("no session on channel {}", *number));
}

std::string ControlCommands::delete_account(const Request& req) {
  host::Runtime& rt = server_.runtime();
  const std::string target(text_of(req.members, "user"));
  if (target.empty()) return control_error("delete needs a user-id");
  // Looked up before anything is touched, so a mistyped user-id ends no session.
  const std::optional<host::AccountStore::Found> account = store_.find(target);
  if (!account) return control_error(fmt::format("no account \"{}\" that can log on", target));
  std::string said;
  for (const Session& s : sessions(server_)) {
    const std::string on = rt.userid(s.channel);
    if (!on.empty() && host::same_userid(on, target)) {
      said = end_session(s.connection, s.channel, kDefaultReason);
      break;
    }
  }
  // Uses the user-id as the store returned it, not as the operator typed it, and the messages
  // below do the same.
  if (auto error = store_.retire(account->userid); !error.ok())
    return control_error(error.message());
  rt.console().line(fmt::format("account {} deleted by the operator", account->userid));
  // Appended, so when a session was ended the operator first reads that line, such as "channel 4
  // ended", and then this one.
  said += fmt::format(
      "account \"{}\" deleted; its user-id stays taken, so no new account gets its character\n",
      account->userid);
  return ok_text(said);
}

std::string ControlCommands::password(const Request& req) {
  host::Runtime& rt = server_.runtime();
  const std::string user(text_of(req.members, "user"));
  const std::string_view hash = text_of(req.members, "hash");
  // The request carries a finished hash, never a password to be hashed here. Its form is checked
  // before the account is looked up, so a plain password sent by mistake stops here and does not
  // reach the store.
  if (!plausible_hash(hash))
    return control_error("the password's hash is not an Argon2id hash string");
  const auto account = store_.find(user);
  if (!account) return control_error(fmt::format("no account \"{}\" that can log on", user));
  if (auto error = store_.set_hash(account->userid, hash); !error.ok())
    return control_error(error.message());
  rt.console().line(fmt::format("the password of {} was changed by the operator", account->userid));
  return ok_text(fmt::format("password of \"{}\" changed\n", account->userid));
}

std::string ControlCommands::midnight(const Request& /*req*/) {
  // Runs within the request, so the answer is made only after the event has returned; if it throws
  // a standard exception, answer() reports that instead.
  server_.midnight();
  return ok_text("the daily event ran\n");
}

std::string ControlCommands::status(const Request& req) {
  host::Runtime& rt = server_.runtime();
  const host::Metrics& m = rt.metrics();
  // Taken from the steady clock, so setting the system clock does not change the uptime.
  const auto uptime =
      std::chrono::duration_cast<std::chrono::seconds>(req.now_steady - m.started).count();
  const int channels = host::channel_count;
  const int in_use = rt.open_channels();
  // Starts the three kinds at 0 so that they appear even with nobody connected. Another kind adds
  // its own entry, which the JSON answer includes and the text form does not. All connections are
  // counted, with or without a channel.
  std::map<std::string, int64_t> kinds{{"telnet", 0}, {"web", 0}, {"ssh", 0}};
  for (const auto& connection : server_.connections()) ++kinds[std::string(connection->kind())];
  // Worked back from the present: at 12:01:30 with an uptime of 90 seconds it gives 12:00:00.
  // After a change of the system clock, the start is therefore told by the new setting.
  const std::string started = local_time(req.now - std::chrono::seconds(uptime));
  if (!req.text) {
    Json connections = Json::object();
    for (const auto& [kind, count] : kinds) connections[kind] = count;
    Json limits = Json::object();
    for (const auto& [limit, count] : m.limit_refusals) limits[limit] = static_cast<int64_t>(count);
    Json errors = Json::array();
    for (const std::string& problem : rt.console().problems()) errors.push_back(problem);
    return write_answer({{"ok", true},
                         {"version", version_},
                         {"uptime_seconds", int64_t{uptime}},
                         {"started", started},
                         {"channels", channels},
                         {"channels_in_use", in_use},
                         {"channels_free", channels - in_use},
                         {"connections", std::move(connections)},
                         {"keys", static_cast<int64_t>(m.keys)},
                         {"logons", static_cast<int64_t>(m.logons_ok)},
                         {"failed_logons", static_cast<int64_t>(m.logons_failed)},
                         {"signups", static_cast<int64_t>(m.signups)},
                         {"saves_failed", static_cast<int64_t>(m.saves_failed)},
                         {"limits_hit", std::move(limits)},
                         {"recent_errors", std::move(errors)}});
  }
  std::string lines = fmt::format("version         {}\nup              {} s (since {})\n", version_,
                                  uptime, started);
  lines += fmt::format("channels        {} in use, {} free\n", in_use, channels - in_use);
  lines += fmt::format("connections     telnet {}, web {}, ssh {}\n", kinds["telnet"], kinds["web"],
                       kinds["ssh"]);
  lines += fmt::format("keys            {}\nlog-ons         {} ({} failed)\nsign-ups        {}\n",
                       m.keys, m.logons_ok, m.logons_failed, m.signups);
  lines += fmt::format("failed saves    {}\n", m.saves_failed);
  std::string limits;
  // The separator goes in front of each item but the first, giving the form "a 2, b 1".
  for (const auto& [limit, count] : m.limit_refusals)
    limits += fmt::format("{}{} {}", limits.empty() ? "" : ", ", limit, count);
  lines += fmt::format("limits hit      {}\n", limits.empty() ? "none" : limits);
  // The label is one space short of the column of values; the " none" below supplies it, and
  // otherwise the problems follow on lines of their own.
  lines += "recent errors  ";
  if (rt.console().problems().empty())
    lines += " none\n";
  else
    lines += "\n";
  for (const std::string& problem : rt.console().problems())
    lines += "  " + host::printable(problem) + "\n";
  return ok_text(lines);
}

}  // namespace net
