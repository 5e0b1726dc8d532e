// The signals the terminal layer and the resident frame react to, turned
// into something poll() can wait on: each signal sets a bit in a pending
// set and writes one byte to a self-pipe. And the fatal signals, which end
// the program at once: their handler first gives the terminal back. The
// pending set, the pipe and the terminals to give back are the one piece of
// process-wide state of the platform layer.
#pragma once

#include <termios.h>

#include <string_view>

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
// resize while it is attached and only looks at the stop signals, the
// resident frame takes the rest), so a reader calls TakePending before
// every poll, not only when the pipe wakes it.
unsigned TakePending(unsigned mask);
// The pending signals among `mask`, left pending.
unsigned PeekPending(unsigned mask);

// What a fatal signal (SIGINT, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE,
// SIGILL) gives back before the signal's own action (the default, or what
// handled it before, a sanitizer say) goes on. Each holder of the terminal
// leaves its own: the console while its window is up, the resident frame
// for as long as the shell runs behind it. The console's is given back
// first, since its saved modes are the frame's raw ones.
enum class TerminalHolder { kConsole, kFrame };
struct TerminalRestore {
  int outputFd = -1;
  std::string_view bytes;  // written first; must outlive the holding (a literal)
  int modesFd = -1;        // -1: no modes to set back
  termios modes{};
};
// From now on a fatal signal gives `restore` back (installs the handlers
// once; they stay, and do nothing for a holder that has let go).
void HoldTerminal(TerminalHolder holder, const TerminalRestore& restore);
void ReleaseTerminal(TerminalHolder holder);

// Called first on a thread of the program's own: it blocks the signals the
// main thread waits for (SIGWINCH, SIGHUP, SIGTERM, SIGCHLD, and SIGINT and
// SIGQUIT, which the main thread ends the program for), so that they reach
// the main thread and wake its poll. The faults stay open: one on this
// thread runs the fatal handler here, and the terminal is given back. The
// thread takes `name` (at most 15 characters; seen in /proc/PID/task/*/comm).
void SetUpHelperThread(const char* name);

}  // namespace platform::signals
