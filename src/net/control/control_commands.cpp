#include "net/control/control_commands.h"

#include <algorithm>
#include <chrono>
#include <ctime>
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
using host::control::JsonWriter;
using host::control::text_of;

std::string local_time(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string ok_text(const std::string& text) {
  JsonWriter out;
  out.begin_object().field("ok", true).field("text", text).end_object();
  return out.str();
}

// A hash string as the account file holds them: libsodium's Argon2id form,
// nothing that could break a line.
bool plausible_hash(std::string_view hash) {
  if (hash.size() < 20 || hash.size() > 200 || hash.rfind("$argon2id$", 0) != 0) return false;
  return std::all_of(hash.begin(), hash.end(), [](char c) { return c > 32 && c < 127; });
}

struct Session {
  std::shared_ptr<Connection> connection;
  int channel;
};

// The connections that hold a channel, by channel.
std::vector<Session> sessions(Server& server) {
  std::vector<Session> out;
  for (auto& connection : server.connections()) {
    const int channel = connection->channel();
    if (connection->holds_channel() && server.runtime().channel_open(channel))
      out.push_back({connection, channel});
  }
  std::sort(out.begin(), out.end(),
            [](const Session& a, const Session& b) { return a.channel < b.channel; });
  return out;
}

}  // namespace

ControlCommands::ControlCommands(Server& server, const std::filesystem::path& data_dir,
                                 std::string version)
    : server_(server), store_(data_dir, server.runtime().console()), version_(std::move(version)) {}

std::string ControlCommands::answer(std::string_view request) {
  auto parsed = host::control::parse_flat(request);
  if (auto* error = std::get_if<std::string>(&parsed))
    return control_error("a bad request: " + *error);
  const FlatObject& req = std::get<FlatObject>(parsed);
  const std::string_view command = text_of(req, "command");
  const bool text = text_of(req, "format") == "text";
  host::Runtime& rt = server_.runtime();
  const auto now_steady = std::chrono::steady_clock::now();
  const auto now = std::chrono::system_clock::now();
  if (server_.stopping()) return control_error("the host is shutting down");

  if (command == "who") {
    JsonWriter out;
    out.begin_object().field("ok", true).begin_array("channels");
    std::string lines = fmt::format("{:>3}  {:<30}  {:<6}  {:<24}  {:<16}  {:>6}  {}\n", "ch",
                                    "user-id", "kind", "address", "where", "idle", "on since");
    for (const Session& s : sessions(server_)) {
      std::string userid = rt.userid(s.channel);
      const std::string where = rt.where(s.channel);
      const auto idle =
          std::chrono::duration_cast<std::chrono::seconds>(now_steady - s.connection->last_input());
      const std::string since = local_time(rt.since(s.channel));
      const host::Runtime::Page page = rt.last_page(s.channel);
      const std::string paged_at =
          page.text.empty() ? std::string()
                            : local_time(std::chrono::system_clock::from_time_t(page.at));
      out.begin_object()
          .field("channel", int64_t{s.channel})
          .field("userid", userid.empty() ? "logging on" : userid)
          .field("kind", s.connection->kind())
          .field("address", s.connection->address())
          .field("where", where)
          .field("idle_seconds", static_cast<int64_t>(idle.count()))
          .field("since", since);
      // The user's last page to the operator, when there is one.
      if (!page.text.empty()) out.field("page", page.text).field("paged_at", paged_at);
      out.end_object();
      lines += fmt::format("{:>3}  {:<30}  {:<6}  {:<24}  {:<16}  {:>5}s  {}\n", s.channel,
                           userid.empty() ? "logging on" : userid, s.connection->kind(),
                           s.connection->address(), where, idle.count(), since);
      if (!page.text.empty())
        lines += fmt::format("     paged the operator at {}: {}\n", paged_at,
                             host::control::plain_text(page.text));
    }
    out.end_array().end_object();
    return text ? ok_text(lines) : out.str();
  }

  if (command == "broadcast") {
    const std::string_view words = text_of(req, "text");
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

  if (command == "kick" || command == "delete") {
    const std::string target(text_of(req, command == "kick" ? "target" : "user"));
    if (target.empty())
      return control_error(
          fmt::format("{} needs a user-id{}", command, command == "kick" ? " or a channel" : ""));
    std::string_view reason = text_of(req, "reason");
    if (reason.size() > host::control::kNoticeMax)
      return control_error("a reason is at most 1000 characters");
    if (host::control::plain_text(reason).empty()) reason = kDefaultReason;
    std::optional<host::AccountStore::Found> account;
    if (command == "delete") {
      account = store_.find(target);
      if (!account) return control_error(fmt::format("no account \"{}\" that can log on", target));
    }
    std::optional<Session> found;
    for (const Session& s : sessions(server_)) {
      const std::string userid = rt.userid(s.channel);
      const bool by_channel = command == "kick" && target == std::to_string(s.channel);
      if (by_channel || (!userid.empty() && host::same_userid(userid, target))) found = s;
    }
    if (found) {
      const std::string said = host::control::wrap(host::control::plain_text(reason));
      found->connection->close_after("\n" + said, "ended by the operator");
      rt.console().line(fmt::format("channel {}: ended by the operator", found->channel));
    } else if (command == "kick") {
      return control_error(fmt::format("no session of \"{}\"", target));
    }
    std::string said = found ? fmt::format("channel {} ended\n", found->channel) : std::string();
    if (command == "delete") {
      if (auto error = store_.retire(account->userid); !error.ok())
        return control_error(error.message());
      rt.console().line(fmt::format("account {} deleted by the operator", account->userid));
      said += fmt::format(
          "account \"{}\" deleted; its user-id stays taken, so no new account gets its character\n",
          account->userid);
    }
    return ok_text(said);
  }

  if (command == "password") {
    const std::string user(text_of(req, "user"));
    const std::string_view hash = text_of(req, "hash");
    if (!plausible_hash(hash))
      return control_error("the password's hash is not an Argon2id hash string");
    const auto account = store_.find(user);
    if (!account) return control_error(fmt::format("no account \"{}\" that can log on", user));
    if (auto error = store_.set_hash(account->userid, hash); !error.ok())
      return control_error(error.message());
    rt.console().line(
        fmt::format("the password of {} was changed by the operator", account->userid));
    return ok_text(fmt::format("password of \"{}\" changed\n", account->userid));
  }

  if (command == "midnight") {
    server_.midnight();
    return ok_text("the daily event ran\n");
  }

  if (command == "status") {
    const host::Metrics& m = rt.metrics();
    const auto uptime =
        std::chrono::duration_cast<std::chrono::seconds>(now_steady - m.started).count();
    const int channels = host::channel_count;
    const int in_use = rt.open_channels();
    std::map<std::string, int64_t> kinds{{"telnet", 0}, {"web", 0}, {"ssh", 0}};
    for (const auto& connection : server_.connections()) ++kinds[std::string(connection->kind())];
    JsonWriter out;
    out.begin_object()
        .field("ok", true)
        .field("version", version_)
        .field("uptime_seconds", int64_t{uptime});
    out.field("started", local_time(now - std::chrono::seconds(uptime)));
    out.field("channels", int64_t{channels}).field("channels_in_use", int64_t{in_use});
    out.field("channels_free", int64_t{channels - in_use});
    out.object_in("connections");
    for (const auto& [kind, count] : kinds) out.field(kind, count);
    out.end_object();
    out.field("keys", static_cast<int64_t>(m.keys))
        .field("logons", static_cast<int64_t>(m.logons_ok));
    out.field("failed_logons", static_cast<int64_t>(m.logons_failed))
        .field("signups", static_cast<int64_t>(m.signups));
    out.field("saves_failed", static_cast<int64_t>(m.saves_failed));
    out.object_in("limits_hit");
    for (const auto& [limit, count] : m.limit_refusals)
      out.field(limit, static_cast<int64_t>(count));
    out.end_object();
    out.begin_array("recent_errors");
    for (const std::string& problem : rt.console().problems()) out.value(problem);
    out.end_array().end_object();
    if (!text) return out.str();
    std::string lines =
        fmt::format("version         {}\nup              {} s (since {})\n", version_, uptime,
                    local_time(now - std::chrono::seconds(uptime)));
    lines += fmt::format("channels        {} in use, {} free\n", in_use, channels - in_use);
    lines += fmt::format("connections     telnet {}, web {}, ssh {}\n", kinds["telnet"],
                         kinds["web"], kinds["ssh"]);
    lines += fmt::format("keys            {}\nlog-ons         {} ({} failed)\nsign-ups        {}\n",
                         m.keys, m.logons_ok, m.logons_failed, m.signups);
    lines += fmt::format("failed saves    {}\n", m.saves_failed);
    std::string limits;
    for (const auto& [limit, count] : m.limit_refusals)
      limits += fmt::format("{}{} {}", limits.empty() ? "" : ", ", limit, count);
    lines += fmt::format("limits hit      {}\n", limits.empty() ? "none" : limits);
    lines += "recent errors  ";
    if (rt.console().problems().empty())
      lines += " none\n";
    else
      lines += "\n";
    for (const std::string& problem : rt.console().problems())
      lines += "  " + host::printable(problem) + "\n";
    return ok_text(lines);
  }

  return control_error(command.empty()
                           ? "a request names its \"command\""
                           : fmt::format("no command \"{}\"", host::printable(command)));
}

}  // namespace net
