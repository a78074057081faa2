// The log-on and sign-up dialogue at the first prompt.
#include "host/accounts/logon.h"

#include <algorithm>
#include <chrono>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "host/catalogue/host_texts.h"
#include "host/util/userid.h"
#include "text/ascii.h"

namespace host {
namespace {

// Whom a failed log-on tried, for the console: an account (by its own
// user-id) or the operator's user-id. Other text is not shown: it may be a
// password typed at the user-id prompt, and passwords never reach the
// console.
std::string tried_for_console(std::string_view userid, bool known) {
  if (known || reserved_userid(userid)) return shown_userid(userid);
  return "a user-id no account has";
}

using obrix::trim;

// "Taken" answers a connection has before each further one waits (and the
// address's count, LogonLimits::kTakenFree, applies as well).
constexpr int kTakenFreePerConnection = 3;

// A wait in whole minutes, rounded up: a caller told "in 40 minutes" is
// never turned away again when they come back then.
long long minutes_up(std::chrono::steady_clock::duration wait) {
  // For example, a wait of 39 min 10 s gives 40 and one of 20 s gives 1. The floor of 1 matters
  // only for a wait of zero or less, which would otherwise read as "in 0 minutes".
  const auto minutes = std::chrono::ceil<std::chrono::minutes>(wait).count();
  return std::max<long long>(minutes, 1);
}

}  // namespace

// limits_ is built from options_, not from the parameter, which has been moved from by then.
// Members are initialised in the order the class declares them, so options_ must stay declared
// before limits_. A failed check() is only reported: the object is still built, and later look-ups
// try the file again.
Logon::Logon(const std::filesystem::path& data_dir, Console& console, LogonOptions options)
    : store_(data_dir, console),
      options_(std::move(options)),
      limits_(options_.failed_logons, options_.signups_per_hour) {
  // Every account line that cannot be used is named now, once.
  if (auto error = store_.check(); !error.ok()) console.report_once(error.message());
  // A null worker_ is how start(), submit_check() and tick() know the synchronous mode: each
  // password job then runs on the calling thread and its outcome is handled before the call
  // returns.
  if (!options_.synchronous)
    worker_ = std::make_unique<PasswordWorker>(options_.cost, options_.wake, options_.hashing_workers);
}

Logon::~Logon() = default;

// Assigning a fresh Conversation clears whatever an earlier caller on the same channel number
// left: attempts, "taken" answers, a held password. The deadline in send_away_late() counts from
// the time stored here.
void Logon::begin(Runtime& rt, int channel) {
  Conversation& c = conversations_[channel];
  c = Conversation{};
  c.address = rt.address(channel);
  c.opened = options_.now();
  rt.write(channel, rt.texts().text(HostText::kWelcome));
  ask_userid(rt, channel);
}

// This may come in the middle of a dialogue. The reset drops the old step and ticket, so the
// result of a check still running for this channel no longer matches anything in tick() and is
// discarded.
void Logon::sign_up(Runtime& rt, int channel) {
  if (!rt.channel_open(channel)) return;
  const auto [it, fresh] = conversations_.try_emplace(channel);
  Conversation& c = it->second;
  // The deadline still counts from the channel's opening.
  const auto opened = fresh ? options_.now() : c.opened;
  c = Conversation{};
  c.address = rt.address(channel);
  c.opened = opened;
  rt.write(channel, rt.texts().text(HostText::kWelcome));
  begin_sign_up(rt, channel, c);  // under the sign-ups' limit, as NEW is
}

void Logon::closed(Runtime& /*rt*/, int channel) {
  // A result still on its way for this channel finds no conversation and is
  // dropped.
  conversations_.erase(channel);
  changes_.erase(channel);
  change_failures_.erase(channel);
}

// Only the user-id and its known flag are cleared. The counts of attempts and of "taken" answers
// stay, so coming back to this prompt gives a caller no fresh allowance, and the opening time
// stays for the deadline.
void Logon::ask_userid(Runtime& rt, int channel) {
  Conversation& c = conversations_[channel];
  c.step = Step::kUserid;
  c.userid.clear();
  c.known = false;
  rt.set_echo(channel, Echo::kOn);
  rt.write(channel, rt.texts().text(HostText::kAskUserid));
}

void Logon::ask_new_userid(Runtime& rt, int channel) {
  conversations_[channel].step = Step::kNewUserid;
  rt.set_echo(channel, Echo::kOn);
  rt.write(channel, rt.texts().text(HostText::kAskNewUserid));
}

// Every return to this prompt wipes the first entry, so a repeat can only be compared with a
// password chosen since. Echo is masked again here because callers may arrive from a prompt with
// echo on.
void Logon::ask_new_password(Runtime& rt, int channel) {
  Conversation& c = conversations_[channel];
  c.step = Step::kNewPassword;
  c.first_password.wipe();
  rt.set_echo(channel, Echo::kMasked);
  rt.write(channel, rt.texts().text(HostText::kAskNewPassword));
}

// One line of input moves the conversation by at most one step. User-ids are trimmed, but
// passwords are taken exactly as typed, so a space at either end is part of the password. Handlers
// that may end the conversation are called last, as c must not be used after them.
void Logon::line(Runtime& rt, int channel, std::string_view text) {
  Conversation& c = conversations_[channel];
  switch (c.step) {
    case Step::kUserid: {
      const std::string_view userid = trim(text);
      if (userid.empty()) return ask_userid(rt, channel);
      if (asks_to_sign_up(userid)) return begin_sign_up(rt, channel, c);
      // One character more than the limit is kept on purpose. A 40-character entry is stored as
      // 31, which valid_userid() refuses. Cut to 30 it could match a real account the caller did
      // not type. The cut also bounds what is stored and used as a key.
      c.userid = std::string(userid.substr(0, kUseridMax + 1));
      c.step = Step::kPassword;
      rt.set_echo(channel, Echo::kMasked);
      rt.write(channel, rt.texts().text(HostText::kAskPassword));
      return;
    }
    case Step::kPassword:
      rt.set_echo(channel, Echo::kOn);
      // Enter alone: another user-id after all. No password is that short,
      // so nothing is tried and nothing counted.
      if (text.empty()) return ask_userid(rt, channel);
      return check_password(rt, channel, c, Secret(text));
    case Step::kNewUserid: {
      const std::string_view userid = trim(text);
      if (userid.empty()) return ask_userid(rt, channel);
      if (!valid_userid(userid)) {
        rt.write(channel, rt.texts().text(HostText::kBadUserid));
        return ask_new_userid(rt, channel);
      }
      // The word that asks for a sign-up has to be refused as a user-id: the first prompt tests
      // for it before anything else, so an account of that name could never log on in this
      // dialogue.
      if (asks_to_sign_up(userid) || reserved_userid(userid) || taken(rt, userid)) {
        return answer_taken(rt, channel, c);
      }
      // No cut is needed here, unlike at the first prompt, since valid_userid() has already held
      // the length to kUseridMax.
      c.userid = std::string(userid);
      return ask_new_password(rt, channel);
    }
    case Step::kNewPassword:
      // Enter alone: not this user-id after all, back to the first prompt.
      if (text.empty()) return ask_userid(rt, channel);
      if (!valid_password(text)) {
        rt.write(channel, rt.texts().text(HostText::kBadPassword));
        return ask_new_password(rt, channel);
      }
      c.first_password = Secret(text);
      c.step = Step::kNewPasswordAgain;
      rt.write(channel, rt.texts().text(HostText::kAskAgain));
      return;
    case Step::kNewPasswordAgain: {
      if (text.empty()) return ask_new_password(rt, channel);  // Enter alone: choose again
      const Secret again(text);
      if (!(again == c.first_password)) {
        rt.write(channel, rt.texts().text(HostText::kDiffer));
        return ask_new_password(rt, channel);
      }
      // Echo comes back on before the hashing starts, since made() may go straight to the log-on
      // without passing through another prompt.
      rt.set_echo(channel, Echo::kOn);
      return make_account(rt, channel, c);
    }
    case Step::kHeld:
    case Step::kWorking:
    case Step::kWaiting:
      return;  // typed while the answer is on its way: ignored
  }
}

// This only asks whether a sign-up may start; nothing is counted. The count goes up in made(),
// once the account is in the file, which is why made() has to ask the limits again.
void Logon::begin_sign_up(Runtime& rt, int channel, Conversation& c) {
  if (const auto wait = limits_.signup_wait(c.address, options_.now()); wait > wait.zero()) {
    const long long minutes = minutes_up(wait);
    rt.metrics().refused("signups_per_hour");
    rt.address_line(
        "sign-up refused", c.address,
        fmt::format("channel {}: sign-up refused: the new accounts from {} this hour are "
                    "made; the next may be made in {} minute{}",
                    channel, c.address, minutes, minutes == 1 ? "" : "s"));
    rt.write(channel, rt.texts().text(HostText::kNoMoreSignups));
    rt.write(channel, minutes == 1 ? rt.texts().text(HostText::kSignupMinute)
                                   : rt.texts().format(HostText::kSignupMinutes, minutes));
    return ask_userid(rt, channel);
  }
  ask_new_userid(rt, channel);
}

// The answer is the same text whether it is given at once or late. When it must wait, it is stored
// in the conversation and tick() writes it once answer_at has come.
void Logon::answer_taken(Runtime& rt, int channel, Conversation& c) {
  // Many "taken" answers list the accounts of the host: past a few, each
  // waits, and the console names the address (its lines limited as every
  // line a caller can cause).
  const auto now = options_.now();
  ++c.taken_answers;
  const LogonLimits::Taken from_address = limits_.taken_answer(c.address, now);
  // Two counts run side by side and the longer wait holds. A new connection starts its own count
  // at zero, but the address's count goes on, so dialling in again does not bring back quick
  // answers.
  const auto wait = std::max(from_address.wait,
                             LogonLimits::taken_wait(c.taken_answers, kTakenFreePerConnection));
  if (wait <= std::chrono::steady_clock::duration::zero()) {
    rt.write(channel, rt.texts().text(HostText::kTaken));
    return ask_new_userid(rt, channel);
  }
  rt.address_line(
      "user-id probes", c.address,
      fmt::format("channel {}: user-ids probed from {}: {} taken on this connection, {} from the "
                  "address in ten minutes; the answers are slowed",
                  channel, c.address, c.taken_answers, from_address.count));
  // In this step line() ignores input, so nothing typed ahead can start another look-up before the
  // answer is out. then_sign_up sends tick() back to the new user-id prompt instead of the first
  // one.
  c.step = Step::kWaiting;
  c.answer = rt.texts().text(HostText::kTaken);
  c.close_after = false;
  c.then_sign_up = true;
  c.answer_at = now + wait;
}

// Being online is tested as well as the file, since someone can be logged on under a user-id that
// has no account line, such as the operator.
bool Logon::taken(Runtime& rt, std::string_view userid) {
  return store_.taken(userid) || rt.user_online(userid);
}

PasswordJob Logon::verify_job(std::string& userid, bool& known, Secret password) {
  PasswordJob job{PasswordJob::Kind::kStandIn, next_ticket_++, {}, std::move(password)};
  known = false;
  if (valid_userid(userid)) {
    if (auto found = store_.find(userid)) {
      known = true;
      userid = std::move(found->userid);
      job.kind = PasswordJob::Kind::kVerify;
      job.hash = std::move(found->hash);
    }
  }
  return job;
}

// The password is never checked directly here. It is parked in the conversation as held and
// take_turns() decides when it runs, so attempts from the dialogue and from check_logon() queue
// under the same rules.
void Logon::check_password(Runtime& rt, int channel, Conversation& c, Secret password) {
  const auto now = options_.now();
  const auto wait = limits_.wait(c.userid, c.address, now);
  c.step = Step::kHeld;
  c.held = std::move(password);
  c.answer_at = now + wait;
  c.order = next_order_++;
  // The notice is written only for a wait set by the limits. An attempt that merely waits for
  // another check of the same user-id stays silent.
  if (wait > std::chrono::steady_clock::duration::zero()) {
    rt.metrics().refused("failed_logons");
    rt.write(channel, rt.texts().text(HostText::kHeld));
  }
  // This must be the last use of the conversation: in synchronous mode the check may run inside
  // this call and log the caller on, which erases c.
  take_turns(rt, now);  // checked at once when nothing holds it
}

// Works in two passes: the first picks at most one due attempt for each user-id, the second starts
// those picked. Starting them while still walking conversations_ would not do, as a synchronous
// check can erase an entry. Attempts not picked stay held and are considered again at the next
// call.
void Logon::take_turns(Runtime& rt, std::chrono::steady_clock::time_point now) {
  struct Next {
    bool stranger;  // the address has never logged on as the user-id
    int standing;
    uint64_t order;
    int channel;     // a dialog's attempt, or -1
    uint64_t check;  // a check_logon()'s
  };
  std::map<std::string, Next> next;  // by user-id key
  const auto consider = [&](const std::string& userid, const std::string& address, uint64_t order,
                            int channel, uint64_t check) {
    std::string key = LogonLimits::userid_key(userid);
    // One check at a time runs for a user-id, so the outcome of each is counted before the next
    // may start. With ten connections trying one user-id at once, one is hashed and nine stay
    // held.
    if (checking_.count(key) != 0) return;
    // The user-id's spacing holds back the addresses its guesses come
    // from, not one it has logged on from.
    const bool stranger = !limits_.known_from(userid, address);
    if (stranger && limits_.userid_wait(userid, now) > std::chrono::steady_clock::duration::zero())
      return;
    const Next candidate{stranger, limits_.standing(address, now), order, channel, check};
    const auto [it, fresh] = next.try_emplace(std::move(key), candidate);
    // Compared in order: false sorts before true, so a known address goes first, then the lower
    // standing, then the earlier arrival. For example {known, standing 5, order 90} goes before
    // {stranger, standing 0, order 12}; between two strangers of standing 0, order 12 goes before
    // order 90.
    if (!fresh && std::tie(candidate.stranger, candidate.standing, candidate.order) <
                      std::tie(it->second.stranger, it->second.standing, it->second.order)) {
      it->second = candidate;
    }
  };
  for (const auto& [channel, c] : conversations_) {
    if (c.step == Step::kHeld && c.answer_at <= now)
      consider(c.userid, c.address, c.order, channel, 0);
  }
  for (const auto& [ticket, check] : checks_) {
    if (check.step == Step::kHeld && check.due <= now)
      consider(check.userid, check.address, check.order, -1, ticket);
  }
  // Found again by number: a synchronous check may end a conversation.
  for (const auto& [key, chosen] : next) {
    if (chosen.channel >= 0) {
      const auto it = conversations_.find(chosen.channel);
      if (it != conversations_.end() && it->second.step == Step::kHeld) {
        verify(rt, chosen.channel, it->second, std::move(it->second.held));
      }
    } else {
      const auto it = checks_.find(chosen.check);
      if (it != checks_.end() && it->second.step == Step::kHeld) submit_check(rt, it->second);
    }
  }
}

// Found by job number rather than by user-id, because the conversation or check that started the
// job may be gone by now. A job that makes a new password's hash was never entered, so for it the
// search ends without effect.
void Logon::turn_over(uint64_t job) {
  for (auto it = checking_.begin(); it != checking_.end(); ++it) {
    if (it->second == job) {
      checking_.erase(it);
      return;
    }
  }
}

// verify_job() has run completely before start() begins, so start() already sees the account's own
// spelling in c.userid when it makes the key for checking_.
void Logon::verify(Runtime& rt, int channel, Conversation& c, Secret password) {
  start(rt, channel, c, verify_job(c.userid, c.known, std::move(password)));
}

void Logon::make_account(Runtime& rt, int channel, Conversation& c) {
  PasswordJob job{PasswordJob::Kind::kHash, next_ticket_++, {}, std::move(c.first_password)};
  start(rt, channel, c, std::move(job));
}

// The step, kind and ticket are recorded before the job is handed over, since they are all that
// ties the result to this conversation later. Without a worker the whole outcome is handled in
// here, and c may no longer exist on return.
void Logon::start(Runtime& rt, int channel, Conversation& c, PasswordJob job) {
  c.step = Step::kWorking;
  c.work = job.kind;
  c.ticket = job.ticket;
  // Making a new account takes no turn: it guesses at no existing password, so it neither waits
  // for checks of that user-id nor holds them up.
  if (job.kind != PasswordJob::Kind::kHash)  // a check, of an account or of a stand-in
    checking_[LogonLimits::userid_key(c.userid)] = job.ticket;
  if (worker_) {
    worker_->submit(std::move(job));
    return;
  }
  PasswordResult result = run_password_job(job, options_.cost);
  turn_over(result.ticket);
  finish(rt, channel, c, std::move(result));
}

void Logon::finish(Runtime& rt, int channel, Conversation& c, PasswordResult result) {
  if (c.work != PasswordJob::Kind::kHash) return checked(rt, channel, c, result.ok);
  made(rt, channel, c, std::move(result));
}

void Logon::checked(Runtime& rt, int channel, Conversation& c, bool ok) {
  if (!ok || !c.known) {
    ++c.attempts;
    limits_.failed(c.userid, c.address, options_.now());
    ++rt.metrics().logons_failed;
    rt.address_line(
        "log-on failed", c.address,
        fmt::format("channel {}: log-on failed for {} ({} of {} attempts)", channel,
                    tried_for_console(c.userid, c.known), c.attempts, options_.max_attempts));
    return failed(rt, c, rt.texts().text(HostText::kWrong));
  }
  // The password was right, so the limits record a success even when the log-on is then refused
  // because the user is already online. That refusal still counts as an attempt on this connection
  // and is delayed like a wrong password.
  limits_.succeeded(c.userid, c.address);
  if (rt.user_online(c.userid)) {
    ++c.attempts;
    ++rt.metrics().logons_failed;
    rt.metrics().refused("one_session_per_user");
    rt.console().line(fmt::format("channel {}: log-on refused: {} is already logged on", channel, c.userid));
    return failed(rt, c, rt.texts().text(HostText::kAlreadyLoggedOn));
  }
  ++rt.metrics().logons_ok;
  rt.console().line(fmt::format("channel {}: {} logged on", channel, c.userid));
  enter(rt, channel, c.userid);
}

// Hashing takes time, and other channels go on meanwhile, so what was true when the user-id was
// chosen is tested again here before the file is written.
void Logon::made(Runtime& rt, int channel, Conversation& c, PasswordResult result) {
  if (!result.ok) {
    rt.console().line(fmt::format("channel {}: a password could not be hashed", channel));
    rt.write(channel, rt.texts().text(HostText::kNotSaved));
    return ask_userid(rt, channel);
  }
  if (rt.user_online(c.userid)) {
    rt.write(channel, rt.texts().text(HostText::kTaken));
    return ask_new_userid(rt, channel);
  }
  // Other connections from the address may have signed up meanwhile.
  if (!limits_.signup_allowed(c.address, options_.now())) {
    rt.write(channel, rt.texts().text(HostText::kNoMoreSignups));
    return ask_userid(rt, channel);
  }
  // add() has the last word on whether the user-id is free. Its error does not say which case it
  // was, so taken() is asked afterwards to tell a lost race, where another user-id helps, from a
  // file that could not be written.
  if (auto error = store_.add(c.userid, result.hash); !error.ok()) {
    if (store_.taken(c.userid)) {  // signed up meanwhile on another channel
      rt.write(channel, rt.texts().text(HostText::kTaken));
      return ask_new_userid(rt, channel);
    }
    rt.console().line(fmt::format("channel {}: account not saved: {}", channel, error.message()));
    rt.write(channel, rt.texts().text(HostText::kNotSaved));
    return ask_userid(rt, channel);
  }
  // Counted only after the account is in the file, so a failed save uses up none of the address's
  // sign-ups.
  limits_.signed_up(c.address, options_.now());
  ++rt.metrics().signups;
  rt.console().line(fmt::format("channel {}: new account {}", channel, c.userid));
  rt.console().line(fmt::format("channel {}: {} logged on", channel, c.userid));
  enter(rt, channel, c.userid);
}

void Logon::failed(Runtime& rt, Conversation& c, std::string answer) {
  c.step = Step::kWaiting;
  c.answer = std::move(answer);
  // Callers raise c.attempts before coming here. With a maximum of 3, the third failure sets this,
  // and the connection is closed once the delayed answer has been written.
  c.close_after = c.attempts >= options_.max_attempts;
  c.then_sign_up = false;
  if (c.close_after) c.answer += rt.texts().text(HostText::kTooManyAttempts);
  // 1, 2, 4, ... times the first delay: guessing gets slower and slower.
  const int doublings = std::min(c.attempts - 1, 10);
  c.answer_at = options_.now() + options_.first_delay * (1 << std::max(doublings, 0));
}

void Logon::enter(Runtime& rt, int channel, const std::string& userid) {
  // userid usually refers to the string inside the conversation erased on the next line, so
  // without this copy log_on() would be given a destroyed string.
  const std::string id = userid;  // the conversation goes before the log-on
  conversations_.erase(channel);
  rt.log_on(channel, id);
}

// The order matters. Finished jobs come first, as they free their user-ids; take_turns() can then
// start the next attempt on them in the same tick. Delayed answers follow, and the deadline comes
// last, for conversations still there.
void Logon::tick(Runtime& rt, std::chrono::steady_clock::time_point now) {
  if (now >= next_sweep_) {
    limits_.forget_old(now);
    next_sweep_ = now + std::chrono::minutes(1);
  }
  if (worker_) {
    for (PasswordResult& result : worker_->take_results()) {
      turn_over(result.ticket);  // whether or not its caller is still there
      if (change_result(rt, result)) continue;
      bool found = false;
      for (auto& [channel, c] : conversations_) {
        // Both step and ticket must match, so a result for a conversation that was restarted
        // meanwhile is dropped. The loop has to be left right after finish(), which may have
        // erased the entry it stands on.
        if (c.step == Step::kWorking && c.ticket == result.ticket) {
          found = true;
          finish(rt, channel, c, std::move(result));  // may end this conversation
          break;
        }
      }
      if (found) continue;
      for (auto& [ticket, check] : checks_) {
        // A check has two numbers: its key in checks_, which the caller holds for cancel_check(),
        // and the job's own ticket, taken when it was submitted. Results carry the second.
        if (check.step == Step::kWorking && check.job == result.ticket) {
          checked_outside(rt, check, result.ok);
          break;
        }
      }
    }
  }
  take_turns(rt, now);
  tick_checks(now);
  // Answers that are due; collected first, since answering may end a
  // conversation.
  std::vector<int> due;
  for (const auto& [channel, c] : conversations_) {
    if (c.step == Step::kWaiting && c.answer_at <= now) due.push_back(channel);
  }
  for (int channel : due) {
    Conversation& c = conversations_[channel];
    rt.write(channel, c.answer);
    c.answer.clear();
    if (c.close_after) {
      conversations_.erase(channel);
      rt.request_close(channel);
    } else if (c.then_sign_up) {
      c.then_sign_up = false;
      ask_new_userid(rt, channel);
    } else {
      ask_userid(rt, channel);
    }
  }
  send_away_late(rt, now);
}

// A deadline of zero or less turns this off. Otherwise it applies in whatever step the
// conversation is, so neither a held attempt nor a delayed answer extends the time.
void Logon::send_away_late(Runtime& rt, std::chrono::steady_clock::time_point now) {
  if (options_.deadline <= std::chrono::seconds::zero()) return;
  std::vector<int> late;
  for (const auto& [channel, c] : conversations_) {
    if (now - c.opened >= options_.deadline) late.push_back(channel);
  }
  for (int channel : late) {
    conversations_.erase(channel);              // a check in progress for it is dropped
    if (!rt.userid(channel).empty()) continue;  // logged on by its front end (SSH)
    const std::string address = rt.address(channel);
    rt.address_line("log-on too slow", address,
                    fmt::format("channel {}: not logged on within {} s; sent away", channel,
                                options_.deadline.count()));
    rt.write(channel, rt.texts().text(HostText::kTooLate));
    rt.request_close(channel);
  }
}

// The answer reaches done through tick_checks(), on a later tick or, in synchronous mode, possibly
// before this returns; the caller may then not have the ticket yet. The -1 marks an ordinary
// log-on, not a password change.
uint64_t Logon::check_logon(Runtime& rt, std::string_view userid, Secret password, std::string_view address,
                            std::function<void(const LogonVerdict&)> done) {
  return start_check(rt, userid, std::move(password), address, std::move(done), -1);
}

// changing is the channel on which a logged-on user is changing a password, or negative for a
// log-on. It decides what checked_outside() reports and whether being online counts against the
// check.
uint64_t Logon::start_check(Runtime& rt, std::string_view userid, Secret password,
                            std::string_view address, std::function<void(const LogonVerdict&)> done,
                            int changing) {
  const uint64_t ticket = next_ticket_++;
  Check& check = checks_[ticket];
  check.changing = changing;
  // The operator's user-id is never one from outside the dialog: it is
  // checked as a user-id no account has, at the same cost and with the same
  // answer.
  const std::string_view named = trim(userid);
  // tried keeps the text for the console line of a failure, since userid is not filled in for the
  // operator's user-id. As at the prompt, one character over the limit is kept, so that an
  // overlong entry stays invalid.
  check.tried = std::string(named.substr(0, kUseridMax + 1));
  if (!reserved_userid(named)) check.userid = check.tried;
  check.address = std::string(address);
  check.password = std::move(password);
  check.done = std::move(done);
  check.order = next_order_++;
  const auto now = options_.now();
  check.due = now + limits_.wait(check.userid, check.address, now);
  take_turns(rt, now);
  // A synchronous check may be answered already.
  if (options_.synchronous) tick_checks(now);
  return ticket;
}

void Logon::cancel_check(uint64_t ticket) {
  // A result still on the worker finds no check and is dropped.
  checks_.erase(ticket);
}

// Does for a check what verify() and start() do for a conversation, with the same map of running
// checks, so a user-id tried by both routes still has one check running at a time.
void Logon::submit_check(Runtime& rt, Check& check) {
  PasswordJob job = verify_job(check.userid, check.known, std::move(check.password));
  check.step = Step::kWorking;
  check.job = job.ticket;
  checking_[LogonLimits::userid_key(check.userid)] = job.ticket;
  if (worker_) {
    worker_->submit(std::move(job));
    return;
  }
  const bool ok = run_password_job(job, options_.cost).ok;
  turn_over(job.ticket);
  checked_outside(rt, check, ok);
}

// Only the verdict is stored here; done is not called. tick() calls this while walking checks_,
// and a callback that started or cancelled a check would change the map under that loop.
void Logon::checked_outside(Runtime& rt, Check& check, bool ok) {
  const auto now = options_.now();
  check.step = Step::kWaiting;
  check.due = now;
  if (!ok || !check.known) {
    limits_.failed(check.userid, check.address, now);
    check.verdict = LogonVerdict{false, {}, rt.texts().text(HostText::kWrong)};
    // A wrong password is answered after the first delay, without the doubling of the dialogue, as
    // a check has no connection's attempts to count. The other verdicts are due at once.
    check.due = now + options_.first_delay;
    // A wrong password at a password change counts towards the limits like any other, but not as a
    // failed log-on in the metrics, since nobody was logging on.
    if (check.changing >= 0) {
      rt.console().line(fmt::format("channel {}: password change: wrong password given for {}",
                                    check.changing, shown_userid(check.userid)));
      return;
    }
    ++rt.metrics().logons_failed;
    rt.address_line(
        "log-on failed", check.address,
        fmt::format("{}: log-on failed for {}", check.address,
                    tried_for_console(check.known ? check.userid : check.tried, check.known)));
    return;
  }
  limits_.succeeded(check.userid, check.address);
  // Someone changing a password is online already, so this test is made for log-ons alone;
  // otherwise it would refuse each change.
  if (check.changing < 0 && rt.user_online(check.userid)) {
    ++rt.metrics().logons_failed;
    rt.metrics().refused("one_session_per_user");
    rt.console().line(fmt::format("{}: log-on refused: {} is already logged on", check.address, check.userid));
    check.verdict = LogonVerdict{false, {}, rt.texts().text(HostText::kAlreadyLoggedOn)};
    return;
  }
  check.verdict = LogonVerdict{true, check.userid, {}};
}

void Logon::tick_checks(std::chrono::steady_clock::time_point now) {
  std::vector<uint64_t> due;
  for (const auto& [ticket, check] : checks_) {
    if (check.step == Step::kWaiting && check.due <= now) due.push_back(ticket);
  }
  for (uint64_t ticket : due) {
    auto it = checks_.find(ticket);
    if (it == checks_.end()) continue;  // cancelled by an earlier answer's callback
    // The check is moved out and erased before its callback runs, so the callback may start or
    // cancel checks, and cancelling this same ticket does nothing. Tickets are collected
    // beforehand and looked up again for the same reason.
    Check check = std::move(it->second);
    checks_.erase(it);
    if (check.done) check.done(check.verdict);
  }
}

// Time may pass between the verdict and this call, so being online is tested again: two checks for
// one user can both succeed before either opens a channel. The log-on is counted as good only
// here, once a channel is open. Each refusal returns -1.
int Logon::open_checked(Runtime& rt, const LogonVerdict& verdict, std::string_view address) {
  if (!verdict.ok) return -1;
  if (rt.user_online(verdict.userid)) {
    rt.console().line(fmt::format("{}: log-on refused: {} is already logged on", address, verdict.userid));
    return -1;
  }
  const int channel = rt.open_channel(verdict.userid, address);
  if (channel < 0) {
    rt.console().line(fmt::format("{}: {} could not log on: every channel is taken", address, verdict.userid));
    return -1;
  }
  ++rt.metrics().logons_ok;
  rt.console().line(fmt::format("channel {}: {} logged on", channel, verdict.userid));
  return channel;
}

}  // namespace host
