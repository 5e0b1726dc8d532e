#include "terminal/signals.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <iterator>

namespace platform::signals {

namespace {

// Written by the handlers, so lock-free atomics and plain ints only.
std::atomic<unsigned> pendingSignals{0};
int wakePipe[2] = {-1, -1};
bool installed = false;
static_assert(std::atomic<unsigned>::is_always_lock_free);

unsigned BitOf(int signalNumber) {
  switch (signalNumber) {
    case SIGWINCH: return kWindowResized | kFrameWindowResized;
    case SIGHUP: return kHangUp;
    case SIGTERM: return kTerminate;
    case SIGCHLD: return kChildChanged;
    default: return 0;
  }
}

void OnSignal(int signalNumber) {
  const int savedErrno = errno;
  pendingSignals.fetch_or(BitOf(signalNumber));
  if (wakePipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = write(wakePipe[1], &byte, 1);  // a full pipe wakes anyway
  }
  errno = savedErrno;
}

// A holder's terminal, as the fatal handler reads it: `held` is cleared
// before the fields change and set after, so the handler never reads a
// half-written record. The handler may run on any thread (a fault is taken
// where it happens), so `held` is an atomic, not a volatile flag.
struct HeldTerminal {
  std::atomic<int> held{0};
  TerminalRestore restore;
};
static_assert(std::atomic<int>::is_always_lock_free);
HeldTerminal heldTerminals[2];  // in the order they are given back: console, frame

constexpr int kFatalSignals[] = {SIGINT, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction previousFatalActions[std::size(kFatalSignals)];
bool fatalHandlersInstalled = false;

// The terminals are given back once, by the first thread that takes a fatal
// signal; another that takes one meanwhile waits (a futex: no lock can be
// taken in a handler) until they are back, since its signal's action may
// end the process at once.
enum : int { kNotGivenBack, kGivingBack, kGivenBack };
std::atomic<int> givingBack{kNotGivenBack};

void GiveBack(HeldTerminal& terminal) {
  if (terminal.held.exchange(0, std::memory_order_acquire) == 0) return;
  const TerminalRestore& restore = terminal.restore;
  if (restore.outputFd >= 0 && !restore.bytes.empty()) {
    [[maybe_unused]] ssize_t ignored =
        write(restore.outputFd, restore.bytes.data(), restore.bytes.size());
  }
  // TCSANOW: a terminal that takes no output must not hold the program here.
  if (restore.modesFd >= 0) tcsetattr(restore.modesFd, TCSANOW, &restore.modes);
}

void GiveBackOnce() {
  int expected = kNotGivenBack;
  if (givingBack.compare_exchange_strong(expected, kGivingBack)) {
    for (HeldTerminal& terminal : heldTerminals) GiveBack(terminal);
    givingBack.store(kGivenBack);
    syscall(SYS_futex, &givingBack, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
    return;
  }
  while (givingBack.load() == kGivingBack) {
    syscall(SYS_futex, &givingBack, FUTEX_WAIT_PRIVATE, kGivingBack, nullptr, nullptr, 0);
  }
}

// Runs on the thread that took the signal: for a fault, the faulting one.
// Only async-signal-safe calls from here on.
void OnFatalSignal(int signalNumber) {
  const int savedErrno = errno;
  GiveBackOnce();
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    if (kFatalSignals[i] != signalNumber) continue;
    sigaction(signalNumber, &previousFatalActions[i], nullptr);
  }
  raise(signalNumber);  // taken by the earlier action once this handler returns
  errno = savedErrno;
}

void InstallFatalHandlers() {
  if (fatalHandlersInstalled) return;
  struct sigaction action {};
  action.sa_handler = OnFatalSignal;
  // A second fatal signal on the same thread does not break into the first
  // one's giving back (it would wait for itself).
  sigemptyset(&action.sa_mask);
  for (int signalNumber : kFatalSignals) sigaddset(&action.sa_mask, signalNumber);
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    sigaction(kFatalSignals[i], nullptr, &previousFatalActions[i]);
    if (previousFatalActions[i].sa_handler == SIG_IGN) continue;  // ignored stays ignored
    sigaction(kFatalSignals[i], &action, nullptr);
  }
  fatalHandlersInstalled = true;
}

HeldTerminal& HeldBy(TerminalHolder holder) {
  return heldTerminals[holder == TerminalHolder::kConsole ? 0 : 1];
}

void DrainPipe() {
  char buffer[64];
  while (read(wakePipe[0], buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

void InstallHandlers() {
  if (installed) return;
  if (pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) wakePipe[0] = wakePipe[1] = -1;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signalNumber : {SIGWINCH, SIGHUP, SIGTERM}) sigaction(signalNumber, &action, nullptr);
  action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  sigaction(SIGCHLD, &action, nullptr);
  installed = true;
}

int WakeFd() {
  InstallHandlers();
  return wakePipe[0];
}

unsigned TakePending(unsigned mask) {
  if (wakePipe[0] >= 0) DrainPipe();
  return pendingSignals.fetch_and(~mask) & mask;
}

unsigned PeekPending(unsigned mask) { return pendingSignals.load() & mask; }

void HoldTerminal(TerminalHolder holder, const TerminalRestore& restore) {
  InstallFatalHandlers();
  HeldTerminal& terminal = HeldBy(holder);
  terminal.held.store(0);
  terminal.restore = restore;
  terminal.held.store(1, std::memory_order_release);
}

void ReleaseTerminal(TerminalHolder holder) { HeldBy(holder).held.store(0); }

void SetUpHelperThread(const char* name) {
  sigset_t loopSignals;
  sigemptyset(&loopSignals);
  for (int signalNumber : {SIGWINCH, SIGHUP, SIGTERM, SIGCHLD, SIGINT, SIGQUIT}) {
    sigaddset(&loopSignals, signalNumber);
  }
  pthread_sigmask(SIG_BLOCK, &loopSignals, nullptr);
  pthread_setname_np(pthread_self(), name);
}

}  // namespace platform::signals
