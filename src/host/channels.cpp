// The channels' lifecycle: claimed, freed, hung up, and the work deferred
// until the outermost driver call returns.
#include "host/runtime_impl.h"

namespace host {

Channel* Runtime::Impl::open_channel(int ch) {
  if (!in_range(ch) || !channels[static_cast<std::size_t>(ch)].open) return nullptr;
  return &channels[static_cast<std::size_t>(ch)];
}

int Runtime::Impl::claim_channel() {
  for (std::size_t i = 0; i < channels.size(); ++i) {
    Channel& c = channels[i];
    if (c.open) continue;
    const unsigned generation = c.generation;
    c = Channel{};
    c.generation = generation;
    c.open = true;
    return static_cast<int>(i);
  }
  return -1;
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
  if (c.from_logon) call_dialog("closed", [&](LogonDialog& d) { d.closed(rt, ch); });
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

void Runtime::Impl::run_deferred() {
  // Injections for channels other than the one a call was made for.
  for (int pass = 0; pass < kMaxInjections; ++pass) {
    bool served = false;
    for (std::size_t i = 0; i < channels.size(); ++i) {
      if (channels[i].status_pending && serving(channels[i])) {
        served = true;
        settle(static_cast<int>(i));
      }
    }
    if (!served) break;
  }
  // Hang-ups asked for during a call: a dialog's closed() may ask for more.
  for (bool again = true; again;) {
    again = false;
    for (std::size_t i = 0; i < channels.size(); ++i) {
      if (channels[i].open && channels[i].hangup_pending) {
        hang_up_now(static_cast<int>(i));
        again = true;
      }
    }
  }
}

}  // namespace host
