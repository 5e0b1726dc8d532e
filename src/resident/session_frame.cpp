// The resident frame on this host: a small session manager. At the first
// sleep the program starts the user's shell in a pseudo-terminal of its own
// and from then on passes bytes between it and the real terminal, keeping a
// shadow of the shell's screen; the hot key and a second start's request
// end a sleep. Removal leaves a plain pass-through until the shell ends: the
// user's shell is never killed.
#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "resident/session_frame.h"
#include "base/environment.h"
#include "base/unique_fd.h"
#include "resident/hot_key.h"
#include "resident/pty_session.h"
#include "resident/rendezvous.h"
#include "resident/runtime_places.h"
#include "resident/shadow_screen.h"
#include "terminal/signals.h"
#include "terminal/terminal_backdrop.h"
#include "terminal/terminal_console.h"
#include "terminal/terminal_io.h"

namespace platform {

namespace {

constexpr int kTerminalIn = STDIN_FILENO;
constexpr int kTerminalOut = STDOUT_FILENO;
constexpr winsize kDefaultSize{25, 80, 0, 0};
// A resident copy answers at once when busy and after its alarm otherwise.
constexpr int kRequestTimeoutMs = 10000;
// How long the message may wait for a requester's terminal that takes nothing.
constexpr int kMessageWaitMs = 1000;
// Names the socket of the copy whose session a process runs in: the shell
// inherits it, and so does every program started below it.
constexpr const char* kSocketVariable = "ADDRIBOX_SOCKET";
constexpr const char* kDefaultShell = "/bin/sh";

extern "C" char** environ;

// The shell's environment: ours, with the variable naming this copy's
// socket (or without one, when there is no socket: a start in the shell
// then goes on by itself instead of reaching a copy further out).
std::vector<std::string> ShellEnvironment(const std::string& socketPath) {
  const std::string prefix = std::string(kSocketVariable) + "=";
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string_view(*entry).substr(0, prefix.size()) != prefix) entries.emplace_back(*entry);
  }
  if (!socketPath.empty()) entries.push_back(prefix + socketPath);
  return entries;
}

// A description of the requester's terminal (or pipe) of our own, made
// non-blocking without touching the requester's: none when it is neither
// or cannot be had, and the message then goes nowhere.
UniqueFd OpenRequesterScreen(int passedFd) {
  struct stat status {};
  if (passedFd < 0 || fstat(passedFd, &status) != 0) return UniqueFd();
  if (!isatty(passedFd) && !S_ISFIFO(status.st_mode)) return UniqueFd();
  const std::string path = "/proc/self/fd/" + std::to_string(passedFd);
  return UniqueFd(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

// Unused heap goes back to the system, where the C library can do that.
void GiveBackMemory([[maybe_unused]] std::size_t keepBytes) {
#ifdef __GLIBC__
  malloc_trim(keepBytes);
#endif
}

std::string ShellPath() {
  const std::string shell = EnvironmentValue("SHELL");
  if (!shell.empty() && shell[0] == '/' && access(shell.c_str(), X_OK) == 0) return shell;
  return kDefaultShell;
}

// The program's exit status when passing through ended with the session:
// the shell's own, or 128 + the signal that asked the program to end.
std::optional<int> SessionExitStatus(const SleepEnd& end) {
  switch (end.kind) {
    case SleepEnd::Kind::kShellEnded: return end.exitStatus;
    case SleepEnd::Kind::kHangUp: return 128 + SIGHUP;
    case SleepEnd::Kind::kTerminate: return 128 + SIGTERM;
    case SleepEnd::Kind::kHotKey:
    case SleepEnd::Kind::kRequest: break;
  }
  return std::nullopt;
}

winsize TerminalSize() {
  winsize size{};
  if ((ioctl(kTerminalOut, TIOCGWINSZ, &size) == 0 || ioctl(kTerminalIn, TIOCGWINSZ, &size) == 0) &&
      size.ws_row > 0 && size.ws_col > 0) {
    return size;
  }
  return kDefaultSize;
}

class SessionFrame : public ResidentFrame {
 public:
  SessionFrame(Console& console, Trace* trace);
  ~SessionFrame() override;

  void SetHotKey(uint8_t shiftMask, uint8_t scanCode, uint8_t ignoreMask) override {
    hotKey_.SetKey(shiftMask, scanCode, ignoreMask);
  }
  void SetPopupRequest(RequestWords words) override { requestWords_ = words; }
  RequestWords SendPopupRequest(RequestWords words) override;
  void SetPopupReply(RequestWords words) override { replyWords_ = words; }
  WakeReason GoToSleep(const std::string& swapFilePath) override;
  bool CanRemoveResident() override { return !resident_ || shell_->ShellInForeground(); }
  void QueueKeystrokes(std::string_view text) override { queuedKeys_.append(text); }
  void TrimMemory(std::size_t keepBytes) override { GiveBackMemory(keepBytes); }
  [[noreturn]] void EndProgram() override;
  bool IsResident() override { return resident_; }

 private:
  void StartSession();
  void ResumeSession();
  WakeReason PopUp(const std::string& typedAfter);
  [[noreturn]] void PassThroughUntilShellEnds();
  // The one way the program ends here: everything the session holds is
  // closed, the terminal gets its modes back, `lastWords` (if any) go to
  // standard error, and ProgramEnd carries the status up to main.
  [[noreturn]] void EndSession(int exitStatus, const char* lastWords = nullptr);
  void EnterRawMode();
  void RestoreTerminal();
  void StartBusyAnswers();
  void StopBusyAnswers();
  void AnswerBusy();

  TerminalConsole* terminal_;  // the same console, when it is the real terminal
  Trace* trace_;
  termios original_{};
  bool haveOriginal_ = false;

  HotKeyFilter hotKey_;
  RequestWords requestWords_;
  RequestWords replyWords_;
  std::string queuedKeys_;
  bool resident_ = false;

  std::unique_ptr<ShellSession> shell_;
  std::unique_ptr<ShadowScreen> shadow_;
  std::unique_ptr<PassThrough> passThrough_;
  RendezvousSocket rendezvous_;
  TerminalBackdrop backdrop_;
  std::optional<IncomingRequest> answering_;  // the request this wake answers

  // While the window is up a second start gets the busy answer at once.
  std::thread busyAnswers_;
  UniqueFd busyStopFd_;
};

SessionFrame::SessionFrame(Console& console, Trace* trace)
    : terminal_(dynamic_cast<TerminalConsole*>(&console)), trace_(trace) {
  haveOriginal_ = tcgetattr(kTerminalIn, &original_) == 0;
}

SessionFrame::~SessionFrame() {
  StopBusyAnswers();
  rendezvous_.Close();
}

// Only a copy whose session this start runs in is asked: its shell passed
// the socket's name down. A start in a terminal that no copy wraps goes on.
RequestWords SessionFrame::SendPopupRequest(RequestWords words) {
  const std::string path = EnvironmentValue(kSocketVariable);
  if (path.empty() || path[0] != '/') return words;
  if (isatty(kTerminalOut)) return SendRequest(path, words, kTerminalOut, kRequestTimeoutMs);
  const UniqueFd terminal(open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC));
  return SendRequest(path, words, terminal.Get(), kRequestTimeoutMs);
}

void SessionFrame::EnterRawMode() {
  if (!haveOriginal_) return;
  // The shell's pseudo-terminal does the line discipline; the real terminal
  // passes every byte both ways untouched.
  const termios raw = RawModesOf(original_, OutputModes::kUntouched);
  // Whatever ends the program from here on, a fatal signal too, gives the
  // user's terminal its own modes back.
  signals::TerminalRestore restore;
  restore.modesFd = kTerminalIn;
  restore.modes = original_;
  signals::HoldTerminal(signals::TerminalHolder::kFrame, restore);
  tcsetattr(kTerminalIn, TCSANOW, &raw);
}

void SessionFrame::RestoreTerminal() {
  if (haveOriginal_) tcsetattr(kTerminalIn, TCSADRAIN, &original_);
  signals::ReleaseTerminal(signals::TerminalHolder::kFrame);
}

void SessionFrame::StartSession() {
  signals::InstallHandlers();
  const winsize size = TerminalSize();
  // The socket first, so that a start from the new shell finds it at once.
  rendezvous_.OpenInPrivatePlace(SocketNameOfThisCopy());
  EnterRawMode();
  // What the terminal showed goes up into its scrollback: the shell starts
  // on an empty screen, as the shadow does.
  std::string clear = "\x1b[0m\x1b[r\x1b[" + std::to_string(size.ws_row) + ";1H";
  clear.append(size.ws_row, '\n');
  clear += "\x1b[H";
  WriteAll(kTerminalOut, clear);

  // The shadow before the shell: a copy that cannot keep one ends here, with
  // the terminal given back, before any shell runs behind it. (Going on
  // without it would leave no screen to pop up over.)
  // Read as they are: a version that is set but empty is not a missing one.
  shadow_ = std::make_unique<ShadowScreen>(
      size.ws_row, size.ws_col, true,
      InvalidUtf8OfTerminal(std::getenv("TMUX"), std::getenv("TERM_PROGRAM"),
                            std::getenv("TERM_PROGRAM_VERSION")),
      trace_, SavedCursorRulesOfTerminal(std::getenv("TMUX"), std::getenv("STY")));
  if (const int error = shadow_->StartError()) {
    const std::string lastWords =
        std::string("ADDRIBOX: the copy of the shell's screen could not be made: ") +
        std::strerror(error) + "\n";
    EndSession(1, lastWords.c_str());
  }
  shell_ = ShellSession::Start(ShellPath(), haveOriginal_ ? &original_ : nullptr, size,
                               ShellEnvironment(rendezvous_.Path()));
  if (!shell_) EndSession(1, "ADDRIBOX: the shell could not be started\n");
  passThrough_ = std::make_unique<PassThrough>(*shell_, kTerminalIn, kTerminalOut, size, trace_);
  if (trace_) {
    TraceEvent(trace_, "session-start",
               "rows=" + std::to_string(size.ws_row) + " columns=" + std::to_string(size.ws_col) +
                   " shell-pid=" + std::to_string(shell_->Pid()));
  }
  passThrough_->Attend(&hotKey_, shadow_.get(), rendezvous_.IsOpen() ? &rendezvous_ : nullptr);
  resident_ = true;
}

void SessionFrame::ResumeSession() {
  TraceEvent(trace_, "popup-end");
  if (terminal_) {
    terminal_->SetBackdrop(nullptr);
    terminal_->SetOutputFd(kTerminalOut);
  }
  if (answering_) {
    AnswerRequest(*answering_, replyWords_);
    answering_.reset();
  }
  StopBusyAnswers();
  if (!queuedKeys_.empty()) {
    passThrough_->SendToShell(queuedKeys_);
    queuedKeys_.clear();
  }
}

// Nothing is swapped out here, and the swap file's place is shared by every
// copy that uses the same files: the frame keeps its socket per copy instead.
WakeReason SessionFrame::GoToSleep(const std::string& /*swapFilePath*/) {
  if (!resident_) {
    StartSession();
  } else {
    ResumeSession();
  }
  for (;;) {
    SleepEnd end = passThrough_->Run();
    if (const std::optional<int> status = SessionExitStatus(end)) EndSession(*status);
    switch (end.kind) {
      case SleepEnd::Kind::kHotKey:
        return PopUp(end.typedAfter);
      case SleepEnd::Kind::kRequest:
        if (end.request.words == requestWords_) {
          // The message goes onto the requester's screen, without waiting
          // long for a terminal that is stopped or a pipe that is full.
          end.request.terminalFd = OpenRequesterScreen(end.request.terminalFd.Get());
          if (terminal_) {
            terminal_->SetOutputFd(end.request.terminalFd.Get(),
                                   std::chrono::steady_clock::now() +
                                       std::chrono::milliseconds(kMessageWaitMs));
          }
          answering_ = std::move(end.request);
          return WakeReason{true, answering_->words};
        }
        AnswerRequest(end.request, end.request.words);  // not ours to answer
        break;
      default:
        break;
    }
  }
}

WakeReason SessionFrame::PopUp(const std::string& typedAfter) {
  if (trace_) TraceEvent(trace_, "popup", "typed-after=" + std::to_string(typedAfter.size()));
  const bool droppedCharacter = passThrough_->Freeze();
  ShadowSnapshot shadow = shadow_->Drain({.backdrop = true, .aroundCursor = droppedCharacter});
  backdrop_ = std::move(shadow.backdrop);
  backdrop_.repaintAfterResize = [this] {
    passThrough_->CheckTerminalSize();
    std::string repaint = shadow_->Drain({.repaint = true}).repaint;
    TraceBytes(trace_, "repaint-resize", repaint);
    return repaint;
  };
  // Where the terminal printed the dropped character, the shadow's cells.
  const std::string start = shadow.output.NeutralModes() + shadow.aroundCursor;
  if (trace_) {
    TraceBytes(trace_, "popup-start", start,
               "neutral=" + std::to_string(start.size() - shadow.aroundCursor.size()) +
                   " around-cursor=" + std::to_string(shadow.aroundCursor.size()));
    // What Esc sends: the shell's own cells where the window was, then this.
    size_t repaintBytes = 0;
    for (const std::string& cell : backdrop_.repaint) repaintBytes += cell.size();
    TraceBytes(trace_, "esc-state", backdrop_.restoreState,
               "cell-bytes=" + std::to_string(repaintBytes));
  }
  WriteAll(kTerminalOut, start);
  if (terminal_) {
    terminal_->SetBackdrop(&backdrop_);
    if (!typedAfter.empty()) terminal_->InjectInput(typedAfter);
  }
  StartBusyAnswers();
  return WakeReason{false, {}};
}

void SessionFrame::AnswerBusy() {
  std::vector<pollfd> fds;
  for (;;) {
    fds.clear();
    fds.push_back({busyStopFd_.Get(), POLLIN, 0});
    rendezvous_.AddPollFds(fds);
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents) return;
    if (std::optional<IncomingRequest> request = rendezvous_.Service(fds)) {
      const RequestWords busy =
          request->words == requestWords_ ? RequestWords{0, request->words.second} : request->words;
      AnswerRequest(*request, busy);
    }
  }
}

void SessionFrame::StartBusyAnswers() {
  if (!rendezvous_.IsOpen() || busyAnswers_.joinable()) return;
  busyStopFd_.Reset(eventfd(0, EFD_CLOEXEC));
  // Without it the thread could not be stopped, so none runs: a second
  // start is answered once the window closes, or its wait runs out first.
  if (!busyStopFd_.IsOpen()) return;
  busyAnswers_ = std::thread([this] {
    signals::SetUpHelperThread("busy-answers");  // the main thread takes the signals
    AnswerBusy();
  });
}

void SessionFrame::StopBusyAnswers() {
  if (!busyAnswers_.joinable()) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t ignored = write(busyStopFd_.Get(), &one, sizeof one);
  busyAnswers_.join();
  busyStopFd_.Close();
}

void SessionFrame::EndProgram() {
  // Not resident: the console gave the terminal back already; this makes sure.
  if (!resident_) EndSession(0);
  // Removal: the hot key and the rendezvous stop, the shadow goes, and the
  // shell gets the queued keys and the terminal to itself.
  if (terminal_) {
    terminal_->SetBackdrop(nullptr);
    terminal_->SetOutputFd(kTerminalOut);
  }
  if (answering_) {
    DropRequest(*answering_);
    answering_.reset();
  }
  StopBusyAnswers();
  rendezvous_.Close();
  TraceEvent(trace_, "removed");
  passThrough_->Attend(nullptr, nullptr, nullptr);
  shadow_.reset();
  GiveBackMemory(0);
  if (!queuedKeys_.empty()) {
    passThrough_->SendToShell(queuedKeys_);
    queuedKeys_.clear();
  }
  PassThroughUntilShellEnds();
}

void SessionFrame::PassThroughUntilShellEnds() {
  for (;;) {
    if (const std::optional<int> status = SessionExitStatus(passThrough_->Run())) {
      EndSession(*status);
    }
  }
}

void SessionFrame::EndSession(int exitStatus, const char* lastWords) {
  if (trace_) TraceEvent(trace_, "session-end", "status=" + std::to_string(exitStatus));
  StopBusyAnswers();
  rendezvous_.Close();
  if (answering_) {
    DropRequest(*answering_);
    answering_.reset();
  }
  passThrough_.reset();
  shadow_.reset();
  shell_.reset();  // a shell still there gets SIGHUP from its terminal closing
  RestoreTerminal();
  if (lastWords) std::fputs(lastWords, stderr);
  throw ProgramEnd{exitStatus};
}

}  // namespace

std::unique_ptr<ResidentFrame> MakeResidentFrame(Console& console, Trace* trace) {
  return std::make_unique<SessionFrame>(console, trace);
}

}  // namespace platform
