#include "held_signals.h"

#include <pthread.h>

#include <initializer_list>

namespace obrix {

sigset_t held_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) sigaddset(&set, number);
  return set;
}

void hold_signals() {
  const sigset_t set = held_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void release_signals() {
  const sigset_t set = held_signals();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace obrix

namespace {

// Run by the dynamic loader before any library's or this program's own
// initialisers, and so before main: the few milliseconds those take are
// no window for a signal to end the host in.
void hold_from_the_start(int, char**, char**) {
  obrix::hold_signals();
}
[[gnu::section(".preinit_array"),
  gnu::used]] void (*const hold_entry)(int, char**, char**) = hold_from_the_start;

}  // namespace
