// Changing one's password at the host's main menu: the password now, then
// the new one twice. Enter alone at any of the three goes back to the menu
// with nothing changed.
#include <fmt/format.h>

#include "host/accounts/logon.h"
#include "host/catalogue/host_texts.h"

namespace host {

// False means no change was started and nothing was written to the channel. On true, the channel's
// next lines belong to change_line() until end_change() or a forced close removes the entry.
bool Logon::change_password(Runtime& rt, int channel) {
  const std::string userid = rt.userid(channel);
  // The operator's user-id (and one whose line cannot be used) has no
  // password here to change.
  const auto found = store_.find(userid);
  if (userid.empty() || !found) return false;
  Change& change = changes_[channel];
  // Assigning a fresh Change clears whatever an earlier one left under this channel, its step and
  // ticket included.
  change = Change{};
  change.userid = found->userid;
  change.address = rt.address(channel);
  rt.write(channel, rt.texts().text(HostText::kChangeHeading));
  ask_old_password(rt, channel, change);
  return true;
}

void Logon::ask_old_password(Runtime& rt, int channel, Change& change) {
  change.step = Change::Step::kOld;
  rt.set_echo(channel, Echo::kMasked);
  rt.write(channel, rt.texts().text(HostText::kAskOldPassword));
}

// Also the way back after a rejected or mismatched entry, so the earlier first entry is wiped
// before another is asked for.
void Logon::ask_changed_password(Runtime& rt, int channel, Change& change) {
  change.step = Change::Step::kNew;
  change.first.wipe();
  rt.set_echo(channel, Echo::kMasked);
  rt.write(channel, rt.texts().text(HostText::kAskChangedPassword));
}

// Erasing the entry destroys the Change that callers hold by reference. They must return straight
// after this call, and `text` must not point into that Change.
void Logon::end_change(Runtime& rt, int channel, std::string_view text) {
  changes_.erase(channel);
  rt.write(channel, text);
  rt.back_to_menu(channel);
}

void Logon::change_line(Runtime& rt, int channel, std::string_view text) {
  const auto it = changes_.find(channel);
  if (it == changes_.end()) return rt.back_to_menu(channel);
  Change& change = it->second;
  switch (change.step) {
    case Change::Step::kOld: {
      if (text.empty()) return end_change(rt, channel, rt.texts().text(HostText::kNothingChanged));
      const auto now = options_.now();
      // This only tells the user that the answer will take a while; the password still goes on to
      // start_check() below.
      if (limits_.wait(change.userid, change.address, now) >
          std::chrono::steady_clock::duration::zero()) {
        rt.metrics().refused("failed_logons");
        rt.write(channel, rt.texts().text(HostText::kHeld));
      }
      // Step and ticket are both set before the check starts because old_checked() ignores an
      // answer unless they match, and a synchronous check answers inside start_check().
      change.step = Change::Step::kChecking;
      // The ticket is known before a synchronous check answers.
      change.ticket = next_ticket_;
      // The callback captures the channel and ticket by value, not the Change, which may be gone
      // when the answer comes. For the same reason `change` is not touched after this call.
      start_check(
          rt, change.userid, Secret(text), change.address,
          [this, &rt, channel, ticket = change.ticket](const LogonVerdict& verdict) {
            old_checked(rt, channel, ticket, verdict);
          },
          channel);
      return;
    }
    case Change::Step::kNew:
      if (text.empty()) return end_change(rt, channel, rt.texts().text(HostText::kNothingChanged));
      if (!valid_password(text)) {
        rt.write(channel, rt.texts().text(HostText::kBadPassword));
        return ask_changed_password(rt, channel, change);
      }
      change.first = Secret(text);
      change.step = Change::Step::kAgain;
      rt.write(channel, rt.texts().text(HostText::kAskChangedAgain));
      return;
    case Change::Step::kAgain: {
      if (text.empty()) return end_change(rt, channel, rt.texts().text(HostText::kNothingChanged));
      const Secret again(text);
      // A mismatch discards both entries and asks for the new password from the start; the old
      // password is not asked for again.
      if (!(again == change.first)) {
        rt.write(channel, rt.texts().text(HostText::kDiffer));
        return ask_changed_password(rt, channel, change);
      }
      return hash_changed(rt, channel, change);
    }
    case Change::Step::kChecking:
    case Change::Step::kHashing:
      return;  // typed while the answer is on its way: ignored
  }
}

void Logon::old_checked(Runtime& rt, int channel, uint64_t ticket, const LogonVerdict& verdict) {
  const auto it = changes_.find(channel);
  // An answer may arrive after its change has ended, or after another has begun on the same
  // channel. The ticket tells them apart, so an old verdict cannot unlock a newer change.
  if (it == changes_.end() || it->second.step != Change::Step::kChecking ||
      it->second.ticket != ticket)
    return;
  Change& change = it->second;
  if (verdict.ok) return ask_changed_password(rt, channel, change);
  // Counted for the channel, however many changes they were given at.
  const int failures = ++change_failures_[channel];
  rt.write(channel, rt.texts().text(HostText::kWrongOld));
  if (failures >= options_.max_attempts) {
    // As at the log-on prompt: a connection's last failed attempt ends it.
    rt.console().line(fmt::format("channel {}: {} gave a wrong password {} times; logged off",
                                  channel, change.userid, failures));
    // Erased only after the console line above has used its user-id, which lives in this entry.
    changes_.erase(it);
    rt.write(channel, rt.texts().text(HostText::kTooManyAttempts));
    rt.request_close(channel);
    return;
  }
  ask_old_password(rt, channel, change);
}

// The first entry is moved into the job, so the Change no longer holds the new password while it
// is hashed. With a worker the result comes back through change_result(), matched by ticket;
// without one it is hashed and stored here, and `change` is gone on return.
void Logon::hash_changed(Runtime& rt, int channel, Change& change) {
  rt.set_echo(channel, Echo::kOn);
  change.step = Change::Step::kHashing;
  change.ticket = next_ticket_++;
  PasswordJob job{PasswordJob::Kind::kHash, change.ticket, {}, std::move(change.first)};
  if (worker_) {
    worker_->submit(std::move(job));
    return;
  }
  store_changed(rt, channel, change, run_password_job(job, options_.cost));
}

// Returning at once matters: store_changed() ends the change and erases the entry the loop stands
// on. The result is moved from only on a match, so on false the caller still has it whole.
bool Logon::change_result(Runtime& rt, PasswordResult& result) {
  for (auto& [channel, change] : changes_) {
    if (change.step == Change::Step::kHashing && change.ticket == result.ticket) {
      store_changed(rt, channel, change, std::move(result));
      return true;
    }
  }
  return false;
}

// Each path finishes in end_change(), so the user gets back to the menu whether or not the
// password was stored. If hashing or the rewrite fails, the console gets the details and the user
// only the plain notice.
void Logon::store_changed(Runtime& rt, int channel, Change& change, PasswordResult result) {
  if (!result.ok) {
    rt.console().line(fmt::format("channel {}: a password could not be hashed", channel));
    return end_change(rt, channel, rt.texts().text(HostText::kNotChanged));
  }
  // The same rewrite of the account file as the operator's `accounts
  // password`.
  if (auto error = store_.set_hash(change.userid, result.hash); !error.ok()) {
    rt.console().line(fmt::format("channel {}: the password of {} was not changed: {}", channel,
                                  change.userid, error.message()));
    return end_change(rt, channel, rt.texts().text(HostText::kNotChanged));
  }
  // Logged before end_change(), which destroys the user-id this line prints.
  rt.console().line(fmt::format("channel {}: {} changed their password", channel, change.userid));
  end_change(rt, channel, rt.texts().text(HostText::kChanged));
}

}  // namespace host
