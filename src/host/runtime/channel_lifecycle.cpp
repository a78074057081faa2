// The channels' lifecycle: claimed, freed, hung up, and the work deferred
// until the outermost driver call returns.
#include <algorithm>

#include "host/runtime/runtime_impl.h"

namespace host {

Channel* Runtime::Impl::open_channel(int ch) {
  if (!in_range(ch) || !channels[static_cast<std::size_t>(ch)].open) return nullptr;
  return &channels[static_cast<std::size_t>(ch)];
}

int Runtime::Impl::claim_channel() {
  for (std::size_t i = 0; i < channels.size(); ++i) {
    if (claim(static_cast<int>(i))) return static_cast<int>(i);
  }
  return -1;
}

bool Runtime::Impl::claim(int ch) {
  if (!in_range(ch)) return false;
  Channel& c = channels[static_cast<std::size_t>(ch)];
  if (c.open) return false;
  const unsigned generation = c.generation;
  c = Channel{};
  c.generation = generation;
  c.open = true;
  c.since = std::chrono::system_clock::now();
  return true;
}

void Runtime::Impl::free_channel(int ch) {
  Channel& c = channels[static_cast<std::size_t>(ch)];
  const unsigned generation = c.generation + 1;
  c = Channel{};
  c.generation = generation;
}

void Runtime::Impl::hang_up_now(int ch) {
  Channel& c = channels[static_cast<std::size_t>(ch)];
  c.interceptor = nullptr;
  c.hangup_pending = true;  // no more input routine calls for it
  // After the shutdown the modules have closed their files: no more calls.
  if (!shut_down) {
    if (ModuleDescriptor* m = module_for(c.user.state)) call_event(ch, m->hangup, "hang-up");
    if (c.account.userid[0] != '\0') session_ends(ch);
  }
  if (c.from_logon || c.dialog_heard)
    call_dialog("closed", [&](LogonDialog& d) { d.closed(rt, ch); });
  free_channel(ch);
}

void Runtime::Impl::session_begins(int ch) {
  for (ModuleDescriptor* m : modules) {
    if (!serving(channels[static_cast<std::size_t>(ch)])) return;
    call_event(ch, m->logon, "log-on");
  }
}

void Runtime::Impl::session_ends(int ch) {
  for (ModuleDescriptor* m : modules) call_event(ch, m->logoff, "log-off");
}

void Runtime::Impl::defer_status(int ch) {
  Channel& c = channels[static_cast<std::size_t>(ch)];
  c.status_pending = true;
  if (c.status_queued) return;
  c.status_queued = true;
  status_queue.push_back(ch);
}

void Runtime::Impl::defer_hang_up(int ch) {
  Channel& c = channels[static_cast<std::size_t>(ch)];
  if (c.hangup_pending) return;  // queued already
  c.hangup_pending = true;
  hang_up_queue.push_back(ch);
}

void Runtime::Impl::run_deferred() {
  // Injections for channels other than the one a call was made for; those
  // the calls served here inject come in the next pass. Served in channel
  // order, as a scan of the channels would.
  for (int pass = 0; pass < kMaxInjections && !status_queue.empty(); ++pass) {
    deferred_batch.swap(status_queue);
    std::sort(deferred_batch.begin(), deferred_batch.end());
    for (const int ch : deferred_batch) {
      Channel& c = channels[static_cast<std::size_t>(ch)];
      c.status_queued = false;
      if (c.status_pending && serving(c)) settle(ch);
    }
    deferred_batch.clear();
  }
  // Hang-ups asked for during a call: a dialog's closed() may ask for more.
  while (!hang_up_queue.empty()) {
    deferred_batch.swap(hang_up_queue);
    std::sort(deferred_batch.begin(), deferred_batch.end());
    for (const int ch : deferred_batch) {
      const Channel& c = channels[static_cast<std::size_t>(ch)];
      if (c.open && c.hangup_pending) hang_up_now(ch);
    }
    deferred_batch.clear();
  }
}

}  // namespace host
