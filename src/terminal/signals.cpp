#include "terminal/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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
// half-written record.
struct HeldTerminal {
  volatile sig_atomic_t held = 0;
  TerminalRestore restore;
};
HeldTerminal heldTerminals[2];  // in the order they are given back: console, frame

constexpr int kFatalSignals[] = {SIGINT, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction previousFatalActions[std::size(kFatalSignals)];
bool fatalHandlersInstalled = false;

void GiveBack(HeldTerminal& terminal) {
  if (!terminal.held) return;
  terminal.held = 0;
  const TerminalRestore& restore = terminal.restore;
  if (restore.outputFd >= 0 && !restore.bytes.empty()) {
    [[maybe_unused]] ssize_t ignored =
        write(restore.outputFd, restore.bytes.data(), restore.bytes.size());
  }
  // TCSANOW: a terminal that takes no output must not hold the program here.
  if (restore.modesFd >= 0) tcsetattr(restore.modesFd, TCSANOW, &restore.modes);
}

void OnFatalSignal(int signalNumber) {
  for (HeldTerminal& terminal : heldTerminals) GiveBack(terminal);
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    if (kFatalSignals[i] != signalNumber) continue;
    sigaction(signalNumber, &previousFatalActions[i], nullptr);
  }
  raise(signalNumber);  // taken by the earlier action once this handler returns
}

void InstallFatalHandlers() {
  if (fatalHandlersInstalled) return;
  struct sigaction action {};
  action.sa_handler = OnFatalSignal;
  sigemptyset(&action.sa_mask);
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
  terminal.held = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  terminal.restore = restore;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  terminal.held = 1;
}

void ReleaseTerminal(TerminalHolder holder) { HeldBy(holder).held = 0; }

}  // namespace platform::signals
