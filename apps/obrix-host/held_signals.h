// The signals the host acts on (SIGINT, SIGTERM, SIGHUP, SIGUSR1) are
// held back from the first line of main until whatever handles them is in
// place: one that came earlier would end the process with its default
// action. A held signal is not lost; it arrives when released.
#pragma once

#include <signal.h>

namespace obrix {

// The signals held back, for the code that takes them over.
sigset_t held_signals();
// Blocks them in the calling thread and in every thread it starts later.
void hold_signals();
// Unblocks them in the calling thread: any that came meanwhile arrive now.
void release_signals();

}  // namespace obrix
