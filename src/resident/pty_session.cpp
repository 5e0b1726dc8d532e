#include "resident/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "terminal/signals.h"
#include "terminal/terminal_io.h"

namespace platform {

namespace {

// Typed bytes the shell has not taken yet beyond which the terminal's
// input waits (a huge paste into a program that reads nothing).
constexpr size_t kToShellLimit = 1 << 20;
// The shell's output the terminal has not taken yet beyond which the shell
// is not read.
constexpr size_t kToTerminalLimit = 256 << 10;
// How long a pop-up waits for an escape sequence to be completed.
constexpr int kSafePointWaitMs = 100;
// At the shell's end, what it wrote last is still passed on, up to this.
constexpr size_t kFinalOutputLimit = 4 << 20;

SleepEnd EndOf(SleepEnd::Kind kind) {
  SleepEnd end;
  end.kind = kind;
  return end;
}

int ExitStatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

}  // namespace

std::unique_ptr<ShellSession> ShellSession::Start(const std::string& shell, const termios* modes,
                                                  winsize size,
                                                  const std::vector<std::string>& environment) {
  int masterFd = -1, slaveFd = -1;
  termios copy{};
  if (modes) copy = *modes;
  if (openpty(&masterFd, &slaveFd, nullptr, modes ? &copy : nullptr, &size) != 0) return nullptr;
  UniqueFd master(masterFd);
  UniqueFd slave(slaveFd);
  fcntl(masterFd, F_SETFD, FD_CLOEXEC);
  fcntl(masterFd, F_SETFL, fcntl(masterFd, F_GETFL) | O_NONBLOCK);

  // Everything the child needs is made before the fork: it only execs.
  const size_t slash = shell.rfind('/');
  const std::string name = slash == std::string::npos ? shell : shell.substr(slash + 1);
  char* const arguments[] = {const_cast<char*>(name.c_str()), nullptr};
  std::vector<char*> entries;
  for (const std::string& entry : environment) entries.push_back(const_cast<char*>(entry.c_str()));
  entries.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return nullptr;
  if (pid == 0) {
    // The child only execs: no destructor of ours runs here.
    setsid();
    ioctl(slaveFd, TIOCSCTTY, 0);
    dup2(slaveFd, STDIN_FILENO);
    dup2(slaveFd, STDOUT_FILENO);
    dup2(slaveFd, STDERR_FILENO);
    if (slaveFd > STDERR_FILENO) close(slaveFd);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    for (int signalNumber : {SIGPIPE, SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD, SIGHUP,
                             SIGTERM, SIGWINCH}) {
      sigaction(signalNumber, &defaults, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(shell.c_str(), arguments, entries.data());
    _exit(127);
  }
  return std::unique_ptr<ShellSession>(new ShellSession(std::move(master), pid));
}

void ShellSession::SetSize(winsize size) { ioctl(master_.Get(), TIOCSWINSZ, &size); }

bool ShellSession::ShellInForeground() const { return tcgetpgrp(master_.Get()) == pid_; }

std::optional<int> ShellSession::Ended() {
  if (status_) return status_;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_ && (WIFEXITED(status) || WIFSIGNALED(status))) {
    status_ = ExitStatusOf(status);
  }
  return status_;
}

PassThrough::PassThrough(ShellSession& shell, int terminalIn, int terminalOut, winsize size,
                         Trace* trace)
    : shell_(shell), terminalIn_(terminalIn), terminalOut_(terminalOut), size_(size),
      trace_(trace) {
  // A description of its own: O_NONBLOCK on the shared one would reach the
  // user's login shell too.
  if (const char* name = ttyname(terminalOut)) {
    outputFd_.Reset(open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  }
}

PassThrough::~PassThrough() { FlushToTerminal(); }

void PassThrough::Attend(HotKeyFilter* hotKey, ShadowScreen* shadow, RendezvousSocket* rendezvous) {
  hotKey_ = hotKey;
  shadow_ = shadow;
  rendezvous_ = rendezvous;
  // Terminals mark pastes only while the shell has asked for it; the
  // shadow knows once it has parsed what was passed through.
  pasteMode_ = nullptr;
  if (shadow_) pasteMode_ = [shadow] { return shadow->Drain().paste; };
}

void PassThrough::PassOutput(std::string_view bytes) {
  if (bytes.empty()) return;
  if (shadow_) shadow_->Append(bytes);
  SendToTerminal(bytes);
}

void PassThrough::SendToTerminal(std::string_view bytes) {
  if (bytes.empty()) return;
  if (!outputFd_.IsOpen()) {
    if (WriteAll(terminalOut_, bytes) == WriteEnd::kGone) terminalGone_ = true;
    return;
  }
  toTerminal_.Append(bytes);
  WriteToTerminal();
}

void PassThrough::WriteToTerminal() {
  if (terminalGone_) {
    toTerminal_.Clear();
    return;
  }
  if (SendWhatFits(outputFd_.Get(), toTerminal_) == SendEnd::kFailed) terminalGone_ = true;
}

// Before anything else writes to the terminal, the shell's output is all there.
void PassThrough::FlushToTerminal() {
  while (!toTerminal_.Empty() && !terminalGone_) {
    pollfd out{outputFd_.Get(), POLLOUT, 0};
    if (poll(&out, 1, -1) < 0 && errno != EINTR) break;
    if (out.revents & (POLLERR | POLLHUP | POLLNVAL)) terminalGone_ = true;
    WriteToTerminal();
  }
}

void PassThrough::SendToShell(std::string_view bytes) {
  toShell_.Append(bytes);
  WriteToShell();
}

// A failure drops what is left: the shell's side is gone.
void PassThrough::WriteToShell() { SendWhatFits(shell_.MasterFd(), toShell_); }

void PassThrough::CheckTerminalSize() {
  winsize size{};
  if (ioctl(terminalOut_, TIOCGWINSZ, &size) != 0 && ioctl(terminalIn_, TIOCGWINSZ, &size) != 0)
    return;
  if (size.ws_row == 0 || size.ws_col == 0) return;
  if (size.ws_row == size_.ws_row && size.ws_col == size_.ws_col) return;
  size_ = size;
  if (trace_) {
    TraceEvent(trace_, "resize",
               "rows=" + std::to_string(size_.ws_row) + " columns=" + std::to_string(size_.ws_col));
  }
  shell_.SetSize(size_);
  if (shadow_) shadow_->Resize(size_.ws_row, size_.ws_col);
}

void PassThrough::DrainOutput() {
  size_t passed = 0;
  while (!masterClosed_ && passed < kFinalOutputLimit) {
    const ssize_t n = read(shell_.MasterFd(), readBuffer_.data(), readBuffer_.size());
    if (n <= 0) return;
    PassOutput(std::string_view(readBuffer_.data(), static_cast<size_t>(n)));
    passed += static_cast<size_t>(n);
  }
}

SleepEnd PassThrough::Run() {
  SleepEnd end = PassUntilEvent();
  FlushToTerminal();
  return end;
}

SleepEnd PassThrough::PassUntilEvent() {
  if (!heldOutput_.empty()) {
    const std::string held = std::move(heldOutput_);
    heldOutput_.clear();
    PassOutput(held);
  }
  CheckTerminalSize();  // it may have changed while the window was up
  WriteToShell();
  std::vector<pollfd> fds;
  // Signals are looked at first: while the window was up the console
  // emptied the wake pipe, and what it left pending is ours.
  bool signalled = true;
  for (;;) {
    const unsigned taken =
        signalled ? signals::TakePending(signals::kFrameWindowResized | signals::kChildChanged |
                                         signals::kStopSignals)
                  : 0;
    signalled = false;
    if (taken & signals::kFrameWindowResized) CheckTerminalSize();
    if ((taken & signals::kChildChanged) || masterClosed_) {
      if (const std::optional<int> status = shell_.Ended()) {
        DrainOutput();
        SleepEnd end = EndOf(SleepEnd::Kind::kShellEnded);
        end.exitStatus = *status;
        return end;
      }
    }
    if ((taken & signals::kHangUp) || terminalGone_) return EndOf(SleepEnd::Kind::kHangUp);
    if (taken & signals::kTerminate) return EndOf(SleepEnd::Kind::kTerminate);

    const bool shadowFull = shadow_ && shadow_->Full() && shadow_->WantRoom();
    const bool terminalBusy = toTerminal_.Size() >= kToTerminalLimit;
    fds.clear();
    fds.push_back({signals::WakeFd(), POLLIN, 0});
    const short inputEvents = toShell_.Size() < kToShellLimit ? POLLIN : 0;
    fds.push_back({terminalIn_, inputEvents, 0});
    short masterEvents = 0;
    if (!masterClosed_ && !shadowFull && !terminalBusy) masterEvents |= POLLIN;
    if (!masterClosed_ && !toShell_.Empty()) masterEvents |= POLLOUT;
    fds.push_back({masterClosed_ ? -1 : shell_.MasterFd(), masterEvents, 0});
    fds.push_back({shadowFull ? shadow_->RoomFd() : -1, POLLIN, 0});
    fds.push_back({toTerminal_.Empty() ? -1 : outputFd_.Get(), POLLOUT, 0});
    if (rendezvous_) rendezvous_->AddPollFds(fds);

    if (poll(fds.data(), fds.size(), -1) < 0) {
      signalled = true;  // a signal came: looked at next time round
      continue;
    }
    signalled = fds[0].revents != 0;

    const short master = fds[2].revents;
    if (master & POLLIN) {
      const ssize_t n = read(shell_.MasterFd(), readBuffer_.data(), readBuffer_.size());
      if (n > 0) {
        PassOutput(std::string_view(readBuffer_.data(), static_cast<size_t>(n)));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        masterClosed_ = true;  // nothing holds the shell's terminal: its end follows
      }
    } else if (master & (POLLHUP | POLLERR)) {
      masterClosed_ = true;
    }
    if (master & POLLOUT) WriteToShell();
    if (fds[3].revents & POLLIN) shadow_->TakeRoomSignal();
    if (fds[4].revents & (POLLERR | POLLHUP | POLLNVAL)) terminalGone_ = true;
    if (fds[4].revents & POLLOUT) WriteToTerminal();

    const short input = fds[1].revents;
    if (input & POLLIN) {
      const ssize_t n = read(terminalIn_, readBuffer_.data(), readBuffer_.size());
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        terminalGone_ = true;
        continue;
      }
      // The terminal's size as it is now reaches the shell before the keys,
      // so that what is typed right after a resize runs at the new size:
      // the resize's signal may come later than the keys do.
      CheckTerminalSize();
      if (n > 0) {
        const std::string_view typed(readBuffer_.data(), static_cast<size_t>(n));
        const std::optional<HotKeyMatch> hotKey =
            hotKey_ ? hotKey_->Find(typed, pasteMode_) : std::nullopt;
        if (hotKey) {
          SendToShell(typed.substr(0, hotKey->start));
          SleepEnd end = EndOf(SleepEnd::Kind::kHotKey);
          end.typedAfter = std::string(typed.substr(hotKey->start + hotKey->length));
          return end;
        }
        SendToShell(typed);
      }
    } else if (input & (POLLHUP | POLLERR | POLLNVAL)) {
      terminalGone_ = true;
      continue;
    }

    if (rendezvous_) {
      if (std::optional<IncomingRequest> request = rendezvous_->Service(fds)) {
        SleepEnd end = EndOf(SleepEnd::Kind::kRequest);
        end.request = std::move(*request);
        return end;
      }
    }
  }
}

bool PassThrough::Freeze() {
  if (!shadow_) return false;
  const OutputScanner output = shadow_->Drain().output;
  if (output.AtSafePoint()) {
    TraceEvent(trace_, "freeze-safe");
    return false;
  }
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kSafePointWaitMs);
  std::string more;
  char buffer[4096];
  while (!masterClosed_) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd entry{shell_.MasterFd(), POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t n = read(shell_.MasterFd(), buffer, sizeof buffer);
    if (n <= 0) {
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) masterClosed_ = true;
      continue;
    }
    more.append(buffer, static_cast<size_t>(n));
    const size_t safe = SafePointIn(output, more);
    if (safe != std::string::npos) {
      if (trace_) {
        TraceEvent(trace_, "freeze-found",
                   "after=" + std::to_string(safe) + " held=" + std::to_string(more.size() - safe));
      }
      PassOutput(std::string_view(more).substr(0, safe));
      heldOutput_ = more.substr(safe);
      shadow_->Drain();
      FlushToTerminal();
      return false;
    }
  }
  PassOutput(more);
  // A sequence is ended for the shadow too, which takes the end as the
  // terminal does; a character is dropped from the shadow and completed on
  // the terminal alone.
  const std::string ending(shadow_->Drain().output.SequenceEnding());
  if (trace_) TraceBytes(trace_, "freeze-ended", ending, "waited=" + std::to_string(more.size()));
  PassOutput(ending);
  const std::string completion = shadow_->DropUnfinishedCharacter();
  if (!completion.empty()) TraceBytes(trace_, "freeze-dropped", completion);
  SendToTerminal(completion);
  FlushToTerminal();
  return !completion.empty();
}

}  // namespace platform
