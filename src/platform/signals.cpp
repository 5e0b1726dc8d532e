/*
 * Turns signals into pending bits and a readable pipe. OnSignal sets the bits first and then
 * writes a byte, so a woken reader finds them; readers poll WakeFd and collect their own bits with
 * TakePending.
 */
#include "platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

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
  // The interrupted code may be about to read errno, which write can change.
  const int savedErrno = errno;
  pendingSignals.fetch_or(BitOf(signalNumber));
  if (wakePipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = write(wakePipe[1], &byte, 1);  // a full pipe wakes anyway
  }
  errno = savedErrno;
}

void DrainPipe() {
  char buffer[64];
  while (read(wakePipe[0], buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

void InstallHandlers() {
  if (installed) return;
  // Both ends are non-blocking: the handler cannot hang on a full pipe, and DrainPipe stops when
  // it is empty.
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
  // Drained before the bits are taken: a signal arriving in between costs at most a spare wake-up.
  if (wakePipe[0] >= 0) DrainPipe();
  // After SIGWINCH sets 1 and 16, a mask of 1 returns 1 and leaves 16.
  return pendingSignals.fetch_and(~mask) & mask;
}

unsigned PeekPending(unsigned mask) { return pendingSignals.load() & mask; }

}  // namespace platform::signals
