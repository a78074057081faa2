/*
 * Drives the log-on and sign-up dialog as one small state machine per channel, kept in a map by
 * channel number. Typed lines move a conversation from step to step until a password has to be
 * checked or hashed; that job goes to the worker thread, or runs at once when there is no worker.
 * Results come back through tick(), matched by ticket, and end in a log-on, a fresh prompt or a
 * delayed refusal. Lines typed while a job runs or a refusal is pending are ignored. Failed
 * attempts add up until the conversation ends or is started over.
 */
#include "host/logon.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace host {
namespace {

constexpr std::string_view kGreeting = "\nWelcome to OBRIX.\n\n";
constexpr std::string_view kAskUserid = "User-id (or NEW to sign up): ";
constexpr std::string_view kAskPassword = "Password: ";
constexpr std::string_view kWrong = "Wrong user-id or password.\n";
constexpr std::string_view kTooMany = "Too many failed attempts; goodbye.\n";
constexpr std::string_view kInUse = "That user-id is already logged on.\n";
// The limits in these texts are written out by hand, while valid_userid and valid_password do the
// checking, so a change to either must be repeated here.
constexpr std::string_view kAskNewUserid =
    "Choose a user-id (up to 30 letters, digits, spaces, - or _; Enter: back): ";
constexpr std::string_view kBadUserid =
    "A user-id has 1 to 30 letters, digits, spaces, - and _, and no space at either end.\n";
constexpr std::string_view kTaken = "That user-id is taken.\n";
constexpr std::string_view kAskNewPassword = "Choose a password (6 to 64 characters): ";
constexpr std::string_view kBadPassword = "A password has 6 to 64 characters.\n";
constexpr std::string_view kAskAgain = "The same password again: ";
constexpr std::string_view kDiffer = "The two passwords differ.\n";
constexpr std::string_view kNotSaved = "Your account could not be saved; please try again later.\n";

// Strips spaces only, not tabs. The result points into the caller's text, so whatever must outlive
// the call is copied into a std::string.
std::string_view trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

// The hash is made from options_.cost, the member, because the parameter has already been moved
// from. This relies on options_ being declared before stand_in_hash_.
Logon::Logon(const std::filesystem::path& data_dir, Console& console, LogonOptions options)
    : store_(data_dir, console), options_(std::move(options)), stand_in_hash_(stand_in_hash(options_.cost)) {
  if (!options_.synchronous) worker_ = std::make_unique<PasswordWorker>(options_.cost, options_.wake);
}

Logon::~Logon() = default;

void Logon::begin(Runtime& rt, int channel) {
  // A fresh Conversation also sets the failed attempts back to zero.
  conversations_[channel] = Conversation{};
  rt.write(channel, kGreeting);
  ask_userid(rt, channel);
}

void Logon::sign_up(Runtime& rt, int channel) {
  // Without this check, a channel that is not open would get an entry in the map.
  if (!rt.channel_open(channel)) return;
  conversations_[channel] = Conversation{};
  rt.write(channel, kGreeting);
  ask_new_userid(rt, channel);
}

void Logon::closed(Runtime& /*rt*/, int channel) {
  // A result still on its way for this channel finds no conversation and is
  // dropped.
  conversations_.erase(channel);
}

void Logon::ask_userid(Runtime& rt, int channel) {
  Conversation& c = conversations_[channel];
  c.step = Step::kUserid;
  c.userid.clear();
  c.known = false;
  rt.set_echo(channel, Echo::kOn);
  rt.write(channel, kAskUserid);
}

void Logon::ask_new_userid(Runtime& rt, int channel) {
  conversations_[channel].step = Step::kNewUserid;
  rt.set_echo(channel, Echo::kOn);
  rt.write(channel, kAskNewUserid);
}

void Logon::ask_new_password(Runtime& rt, int channel) {
  Conversation& c = conversations_[channel];
  c.step = Step::kNewPassword;
  c.first_password.wipe();
  rt.set_echo(channel, Echo::kMasked);
  rt.write(channel, kAskNewPassword);
}

void Logon::line(Runtime& rt, int channel, std::string_view text) {
  // References into a std::map survive changes to other entries, so c stays good through the ask_
  // calls, which look up the same channel again.
  Conversation& c = conversations_[channel];
  switch (c.step) {
    case Step::kUserid: {
      const std::string_view userid = trim(text);
      if (userid.empty()) return ask_userid(rt, channel);
      if (same_userid(userid, "new")) return ask_new_userid(rt, channel);
      // Kept one character over the limit: an overlong entry stays too long to be valid instead of
      // matching the account named by its first kUseridMax characters, and a huge line is not
      // stored.
      c.userid = std::string(userid.substr(0, kUseridMax + 1));
      c.step = Step::kPassword;
      rt.set_echo(channel, Echo::kMasked);
      rt.write(channel, kAskPassword);
      return;
    }
    case Step::kPassword:
      rt.set_echo(channel, Echo::kOn);
      // Passwords are not trimmed, here or at sign-up, so spaces at either end count.
      return check_password(rt, channel, c, Secret(text));
    case Step::kNewUserid: {
      const std::string_view userid = trim(text);
      if (userid.empty()) return ask_userid(rt, channel);
      if (!valid_userid(userid)) {
        rt.write(channel, kBadUserid);
        return ask_new_userid(rt, channel);
      }
      // "new" is refused as a user-id because the first prompt takes it as the wish to sign up, so
      // its owner could never log on.
      if (same_userid(userid, "new") || taken(rt, userid)) {
        rt.write(channel, kTaken);
        return ask_new_userid(rt, channel);
      }
      c.userid = std::string(userid);
      return ask_new_password(rt, channel);
    }
    case Step::kNewPassword:
      if (!valid_password(text)) {
        rt.write(channel, kBadPassword);
        return ask_new_password(rt, channel);
      }
      c.first_password = Secret(text);
      c.step = Step::kNewPasswordAgain;
      // Echo is still masked from ask_new_password.
      rt.write(channel, kAskAgain);
      return;
    case Step::kNewPasswordAgain: {
      const Secret again(text);
      if (!(again == c.first_password)) {
        rt.write(channel, kDiffer);
        return ask_new_password(rt, channel);
      }
      rt.set_echo(channel, Echo::kOn);
      return make_account(rt, channel, c);
    }
    case Step::kWorking:
    case Step::kWaiting:
      return;  // typed while the answer is on its way: ignored
  }
}

bool Logon::taken(Runtime& rt, std::string_view userid) {
  return store_.find(userid).has_value() || rt.user_online(userid);
}

void Logon::check_password(Runtime& rt, int channel, Conversation& c, Secret password) {
  PasswordJob job{PasswordJob::Kind::kVerify, next_ticket_++, stand_in_hash_, std::move(password)};
  c.known = false;
  if (valid_userid(c.userid)) {
    if (auto found = store_.find(c.userid)) {
      c.known = true;
      c.userid = std::move(found->userid);
      job.hash = std::move(found->hash);
    }
  }
  start(rt, channel, c, std::move(job));
}

void Logon::make_account(Runtime& rt, int channel, Conversation& c) {
  PasswordJob job{PasswordJob::Kind::kHash, next_ticket_++, {}, std::move(c.first_password)};
  start(rt, channel, c, std::move(job));
}

// The conversation is filled in before the job is handed over, since the move empties the job and
// finish() reads c.work. Without a worker the conversation may already be gone on return, so
// callers must not touch c afterwards.
void Logon::start(Runtime& rt, int channel, Conversation& c, PasswordJob job) {
  c.step = Step::kWorking;
  c.work = job.kind;
  c.ticket = job.ticket;
  if (worker_) {
    worker_->submit(std::move(job));
    return;
  }
  finish(rt, channel, c, run_password_job(job, options_.cost));
}

void Logon::finish(Runtime& rt, int channel, Conversation& c, PasswordResult result) {
  if (c.work == PasswordJob::Kind::kVerify) return checked(rt, channel, c, result.ok);
  made(rt, channel, c, std::move(result));
}

void Logon::checked(Runtime& rt, int channel, Conversation& c, bool ok) {
  if (!ok || !c.known) {
    ++c.attempts;
    rt.console().line(fmt::format("channel {}: log-on failed ({} of {} attempts)", channel, c.attempts,
                                  options_.max_attempts));
    return failed(c, std::string(kWrong));
  }
  if (rt.user_online(c.userid)) {
    ++c.attempts;
    rt.console().line(fmt::format("channel {}: log-on refused: {} is already logged on", channel, c.userid));
    return failed(c, std::string(kInUse));
  }
  rt.console().line(fmt::format("channel {}: {} logged on", channel, c.userid));
  enter(rt, channel, c.userid);
}

void Logon::made(Runtime& rt, int channel, Conversation& c, PasswordResult result) {
  if (!result.ok) {
    rt.console().line(fmt::format("channel {}: a password could not be hashed", channel));
    rt.write(channel, kNotSaved);
    return ask_userid(rt, channel);
  }
  // The user-id was free when it was chosen, but other channels have been served since, so it is
  // looked at again.
  if (rt.user_online(c.userid)) {
    rt.write(channel, kTaken);
    return ask_new_userid(rt, channel);
  }
  if (auto error = store_.add(c.userid, result.hash)) {
    if (store_.find(c.userid)) {  // signed up meanwhile on another channel
      rt.write(channel, kTaken);
      return ask_new_userid(rt, channel);
    }
    rt.console().line(fmt::format("channel {}: account not saved: {}", channel, *error));
    rt.write(channel, kNotSaved);
    return ask_userid(rt, channel);
  }
  rt.console().line(fmt::format("channel {}: new account {}", channel, c.userid));
  rt.console().line(fmt::format("channel {}: {} logged on", channel, c.userid));
  enter(rt, channel, c.userid);
}

void Logon::failed(Conversation& c, std::string answer) {
  c.step = Step::kWaiting;
  c.answer = std::move(answer);
  // The last refusal is delayed like the others; tick() closes the channel after writing it.
  c.close_after = c.attempts >= options_.max_attempts;
  if (c.close_after) c.answer += kTooMany;
  // 1, 2, 4, ... times the first delay: guessing gets slower and slower.
  const int doublings = std::min(c.attempts - 1, 10);
  c.answer_at = options_.now() + options_.first_delay * (1 << std::max(doublings, 0));
}

void Logon::enter(Runtime& rt, int channel, const std::string& userid) {
  // The userid passed in belongs to the conversation erased next, hence the copy.
  const std::string id = userid;  // the conversation goes before the log-on
  conversations_.erase(channel);
  rt.log_on(channel, id);
}

void Logon::tick(Runtime& rt, std::chrono::steady_clock::time_point now) {
  if (worker_) {
    for (PasswordResult& result : worker_->take_results()) {
      for (auto& [channel, c] : conversations_) {
        // Tickets are not reused, so a late result cannot reach a newer conversation on the same
        // channel number.
        if (c.step == Step::kWorking && c.ticket == result.ticket) {
          finish(rt, channel, c, std::move(result));  // may end this conversation
          // Leaving the loop here is required: finish() may have erased the entry the iterator
          // stands on.
          break;
        }
      }
    }
  }
  // Answers that are due; collected first, since answering may end a
  // conversation.
  std::vector<int> due;
  for (const auto& [channel, c] : conversations_) {
    // answer_at comes from options_.now(), so the caller's now must be on the same clock.
    if (c.step == Step::kWaiting && c.answer_at <= now) due.push_back(channel);
  }
  for (int channel : due) {
    Conversation& c = conversations_[channel];
    rt.write(channel, c.answer);
    c.answer.clear();
    if (c.close_after) {
      conversations_.erase(channel);
      rt.request_close(channel);
    } else {
      // The attempts are kept, so the next failure waits longer.
      ask_userid(rt, channel);
    }
  }
}

}  // namespace host
