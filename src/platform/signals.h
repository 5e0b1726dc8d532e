// The signals the terminal layer and the resident frame react to, turned
// into something poll() can wait on: each signal sets a bit in a pending
// set and writes one byte to a self-pipe. The pending set and the pipe are
// the one piece of process-wide state of the platform layer.
#pragma once

namespace platform::signals {

// Bits of the pending set. SIGWINCH sets two bits, one for each reader,
// so that a resize during a pop-up reaches the resident frame too.
enum : unsigned {
  kWindowResized = 1u << 0,       // SIGWINCH, the console's (taken while attached)
  kHangUp = 1u << 1,              // SIGHUP: the terminal was closed
  kTerminate = 1u << 2,           // SIGTERM
  kChildChanged = 1u << 3,        // SIGCHLD (the resident frame's shell)
  kFrameWindowResized = 1u << 4,  // SIGWINCH, the resident frame's
};
// A signal that asks the program to end: the closing runs, then it ends.
constexpr unsigned kStopSignals = kHangUp | kTerminate;

// Installs the handlers for SIGWINCH, SIGHUP, SIGTERM and SIGCHLD
// (sigaction with SA_RESTART, so file reads and writes elsewhere are not cut
// short; poll() still returns on every signal). Safe to call again.
void InstallHandlers();

// The read end of the self-pipe: it becomes readable when a signal comes.
// Poll it together with the input you wait on. Installs the handlers.
int WakeFd();

// The pending signals among `mask`, cleared; the pipe is emptied. Signals
// outside `mask` stay pending for their own reader (the console takes the
// resize and stop signals while it is attached, the resident frame the
// rest), so a reader calls TakePending before every poll, not only when
// the pipe wakes it.
unsigned TakePending(unsigned mask);
// The pending signals among `mask`, left pending.
unsigned PeekPending(unsigned mask);

}  // namespace platform::signals
