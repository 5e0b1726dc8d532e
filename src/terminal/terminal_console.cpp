#include "terminal/terminal_console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/kd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "base/environment.h"
#include "base/errors.h"
#include "terminal/signals.h"
#include "terminal/terminal_io.h"

namespace platform {

namespace {

constexpr std::string_view kEnterAlternateScreen = "\x1b[?1049h";
constexpr std::string_view kLeaveAlternateScreen = "\x1b[?1049l";
// Plain pen, the terminal's own cursor shape, cursor shown.
constexpr std::string_view kResetPenAndCursor = "\x1b[0m\x1b[0 q\x1b[?25h";
constexpr int kClockOfTimer = 1193180;  // the PC timer's input clock, for KIOCSOUND
constexpr int kBeepHertz = 800;
constexpr double kBeepSeconds = 0.1;

// The one console that has the terminal, for the ways out that bypass
// Detach: exit() and a fatal signal.
TerminalConsole* attachedConsole = nullptr;

// What a fatal signal gives back over the window: the plain pen and the
// cursor, and the terminal's own screen when the window had the alternate one.
constexpr std::string_view kGiveBackOverShell = kResetPenAndCursor;
constexpr std::string_view kGiveBackOnAlternateScreen = "\x1b[0m\x1b[0 q\x1b[?25h\x1b[?1049l";
static_assert(kGiveBackOnAlternateScreen.starts_with(kResetPenAndCursor) &&
              kGiveBackOnAlternateScreen.ends_with(kLeaveAlternateScreen));

timespec TimespecUntil(std::chrono::steady_clock::time_point until) {
  const auto left = std::max(until - std::chrono::steady_clock::now(),
                             std::chrono::steady_clock::duration::zero());
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

std::chrono::steady_clock::duration Seconds(double seconds) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(std::max(seconds, 0.0)));
}

std::string CursorTo(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

}  // namespace

void RestoreAttachedConsoleAtExit() {
  if (attachedConsole) attachedConsole->Detach(attachedConsole->lastPresented_, false);
}

TerminalConsole::TerminalConsole(int inputFd, int outputFd)
    : inputFd_(inputFd), outputFd_(outputFd), style_(StyleFromEnvironment(EnvironmentValue)) {
  decoder_.SetUtf8(style_.utf8);
  soundOff_ = EnvironmentValue("ADDRIBOX_SOUND") == "off";
#ifdef __linux__
  // Both work only on the Linux console, and only where it lets us.
  char leds = 0;
  consoleLeds_ = ioctl(inputFd_, KDGKBLED, &leds) == 0;
  consoleSound_ = ioctl(inputFd_, KIOCSOUND, 0) == 0;
#endif
  ClearTextScreen(lastPresented_);
}

TerminalConsole::~TerminalConsole() {
  if (attached_) Detach(lastPresented_, false);
}

void TerminalConsole::SetBackdrop(const TerminalBackdrop* backdrop) { backdrop_ = backdrop; }

void TerminalConsole::SetOutputFd(int fd, std::optional<Clock::time_point> giveUpAt) {
  outputFd_ = fd;
  outputGiveUpAt_ = giveUpAt;
  if (attached_) HoldTerminalForFatalSignals();
}

void TerminalConsole::HoldTerminalForFatalSignals() {
  signals::TerminalRestore restore;
  restore.outputFd = outputFd_;
  restore.bytes = attachedBackdrop_ ? kGiveBackOverShell : kGiveBackOnAlternateScreen;
  restore.modesFd = rawMode_ ? inputFd_ : -1;
  restore.modes = savedTermios_;
  signals::HoldTerminal(signals::TerminalHolder::kConsole, restore);
}

void TerminalConsole::InjectInput(std::string_view bytes) {
  decoder_.Feed(bytes);
  lastInput_ = Clock::now();
}

std::string TerminalConsole::TakeUnreadInput() { return std::exchange(unreadInput_, std::string()); }

void TerminalConsole::EnterRawMode() {
  rawMode_ = tcgetattr(inputFd_, &savedTermios_) == 0;
  if (!rawMode_) return;  // not a terminal: nothing to set
  const termios raw = RawModesOf(savedTermios_, OutputModes::kKept);
  tcsetattr(inputFd_, TCSANOW, &raw);
}

void TerminalConsole::LeaveRawMode() {
  // TCSADRAIN: what was drawn goes out first, and keys typed ahead stay.
  if (rawMode_) tcsetattr(inputFd_, TCSADRAIN, &savedTermios_);
  rawMode_ = false;
}

void TerminalConsole::Write(std::string_view bytes) {
  // What another terminal has not taken in time is dropped.
  if (WriteAll(outputFd_, bytes, outputGiveUpAt_) == WriteEnd::kGone && attached_) stopped_ = true;
}

void TerminalConsole::Attach(TextScreen& screen) {
  if (attached_) return;
  signals::InstallHandlers();
  static const bool atExitRegistered = std::atexit(RestoreAttachedConsoleAtExit) == 0;
  (void)atExitRegistered;
  EnterRawMode();
  attachedBackdrop_ = backdrop_;
  shown_.Forget();
  touched_.reset();
  shellScreenLost_ = false;
  sizeKnown_ = false;
  tooSmall_ = false;
  messageShown_ = false;
  presentedOnce_ = false;
  if (attachedBackdrop_) {
    // Over the shell's screen: what it shows is known, and is our start.
    shown_.cells = attachedBackdrop_->cells;
    shown_.known.set();
    shown_.foreign.set();
    shown_.glyphs = attachedBackdrop_->glyphs;
    screen.cells = attachedBackdrop_->cells;
    screen.written.reset();
    screen.charactersWritten.reset();
    clearPending_ = false;
  } else {
    Write(kEnterAlternateScreen);
    ClearTextScreen(screen);
    clearPending_ = true;
  }
  attached_ = true;
  attachedConsole = this;
  HoldTerminalForFatalSignals();
}

void TerminalConsole::Detach(const TextScreen& screen, bool keepOnScreen) {
  if (!attached_) return;
  const bool resized = signals::TakePending(signals::kWindowResized) != 0;
  shellScreenLost_ = shellScreenLost_ || resized;
  if (resized || !sizeKnown_) RefreshSize();
  if (tooSmall_) {
    // Typed unseen: not for the shell either.
    ReadWhatWasTyped();
    decoder_.Clear();
  }
  std::string out(kResetPenAndCursor);
  if (attachedBackdrop_ && keepOnScreen) {
    out += CursorTo(std::clamp(screen.cursorRow, 1, kScreenRows), 1);
  } else if (attachedBackdrop_ && shellScreenLost_ && attachedBackdrop_->repaintAfterResize) {
    out += attachedBackdrop_->repaintAfterResize();
  } else if (attachedBackdrop_) {
    // Every cell the window touched, or that may differ, gets the shell's own back.
    for (size_t i = 0; i < kScreenCells; ++i) {
      const int row = static_cast<int>(i / kScreenColumns) + 1;
      const int column = static_cast<int>(i % kScreenColumns) + 1;
      if (row > terminalRows_ || column > terminalColumns_) continue;
      if (shown_.foreign[i] && !touched_[i]) continue;  // still the shell's own
      out += CursorTo(row, column);
      out += "\x1b[0m";
      out += attachedBackdrop_->repaint[i];
    }
    out += "\x1b[0m";
    out += attachedBackdrop_->restoreState;
  } else {
    out += kLeaveAlternateScreen;
    if (keepOnScreen) out += RenderRowsAsLines(screen, 1, screen.cursorRow - 1, style_);
  }
  Write(out);
  LeaveRawMode();
  signals::ReleaseTerminal(signals::TerminalHolder::kConsole);
  unreadInput_ += decoder_.TakeUnread();  // typed ahead: not for the next pop-up
  attached_ = false;
  attachedBackdrop_ = nullptr;
  if (attachedConsole == this) attachedConsole = nullptr;
}

void TerminalConsole::WindowResized() {
  sizeKnown_ = false;
  shellScreenLost_ = true;
  shown_.Forget();  // a terminal may move or lose cells on a resize: draw all anew
  // ... with the shell's own characters where the window keeps them.
  if (attachedBackdrop_) shown_.glyphs = attachedBackdrop_->glyphs;
  clearPending_ = attachedBackdrop_ == nullptr;
  messageShown_ = false;
}

void TerminalConsole::RefreshSize() {
  winsize size{};
  if (ioctl(outputFd_, TIOCGWINSZ, &size) == 0 || ioctl(inputFd_, TIOCGWINSZ, &size) == 0) {
    if (size.ws_row > 0 && size.ws_col > 0) {
      terminalRows_ = size.ws_row;
      terminalColumns_ = size.ws_col;
    }
  }
  const bool wasTooSmall = tooSmall_;
  tooSmall_ = terminalRows_ < kScreenRows || terminalColumns_ < kScreenColumns;
  if (wasTooSmall && !tooSmall_) WindowResized();
  sizeKnown_ = true;
  // The wait is over: what was typed during it and is not read yet goes too.
  if (wasTooSmall && !tooSmall_ && attached_) {
    ReadWhatWasTyped();
    DropKeysTypedUnseen();
  }
  if (WindowUnseen()) DropKeysTypedUnseen();
}

void TerminalConsole::DropKeysTypedUnseen() { decoder_.DropKeysBut(Key{key_char::kEscape, 0}); }

void TerminalConsole::ReadWhatWasTyped() {
  for (;;) {
    pollfd input{inputFd_, POLLIN, 0};
    if (poll(&input, 1, 0) <= 0 || !(input.revents & POLLIN)) break;
    char buffer[4096];
    const ssize_t n = read(inputFd_, buffer, sizeof buffer);
    if (n <= 0) break;  // an end or an error: the next wait sees it
    decoder_.Feed(std::string_view(buffer, static_cast<size_t>(n)));
    lastInput_ = Clock::now();
  }
}

void TerminalConsole::ShowTooSmallMessage() {
  // On a cleared screen, so that nothing of the window stays beside it.
  std::string out = "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
  int row = 1;
  for (const std::string& line : TooSmallMessage(terminalColumns_, terminalRows_)) {
    out += CursorTo(row++, 1) + line;
  }
  if (attachedBackdrop_) {
    shellScreenLost_ = true;
    touched_.set();
  }
  Write(out);
  shown_.Forget();
  messageShown_ = true;
}

// Cells the program no longer writes (a dialog closed over the shell's
// screen, the terminal was resized) get the shell's own cell back exactly,
// not its code page 437 likeness. Not half a wide character whose other
// half the program writes: that one cannot come back whole.
std::string TerminalConsole::ShellCellsBack(const TextScreen& screen) {
  const TerminalBackdrop& backdrop = *attachedBackdrop_;
  auto isShells = [&](size_t i) {
    return !screen.written[i] && screen.cells[2 * i] == backdrop.cells[2 * i] &&
           screen.cells[2 * i + 1] == backdrop.cells[2 * i + 1];
  };
  auto backAsShells = [&](size_t i) {
    shown_.cells[2 * i] = backdrop.cells[2 * i];
    shown_.cells[2 * i + 1] = backdrop.cells[2 * i + 1];
    shown_.known.set(i);
    shown_.foreign.set(i);
    shown_.glyphs.text[i] = backdrop.glyphs.text[i];
    shown_.glyphs.rightHalves[i] = backdrop.glyphs.rightHalves[i];
  };
  std::string out;
  for (size_t i = 0; i < kScreenCells; ++i) {
    const int row = static_cast<int>(i / kScreenColumns) + 1;
    const int column = static_cast<int>(i % kScreenColumns) + 1;
    if (shown_.foreign[i] || !isShells(i) || row > terminalRows_ || column > terminalColumns_) {
      continue;
    }
    const bool leftHalf = column < kScreenColumns && backdrop.glyphs.rightHalves[i + 1];
    const bool rightHalf = backdrop.glyphs.rightHalves[i];
    if ((leftHalf && !isShells(i + 1)) || (rightHalf && !isShells(i - 1))) continue;
    if (!backdrop.repaint[i].empty()) out += CursorTo(row, column) + "\x1b[0m" + backdrop.repaint[i];
    backAsShells(i);
    // Painting either half of a wide character paints both.
    if (leftHalf) backAsShells(i + 1);
    if (rightHalf) backAsShells(i - 1);
  }
  if (!out.empty()) {
    out += "\x1b[0m";
    shown_.pen.reset();
    shown_.row = shown_.column = 0;
  }
  return out;
}

void TerminalConsole::Draw(const TextScreen& screen) {
  if (!sizeKnown_) RefreshSize();
  if (tooSmall_) {
    if (!messageShown_) ShowTooSmallMessage();
    return;
  }
  std::string out;
  if (clearPending_) out += ClearToBlack(shown_, style_);
  clearPending_ = false;
  if (attachedBackdrop_) out += ShellCellsBack(screen);
  out += RenderChanges(shown_, screen, style_, &touched_);
  if (!out.empty()) Write(out);
}

void TerminalConsole::Present(const TextScreen& screen) {
  if (!attached_) return;
  lastPresented_ = screen;
  presentedOnce_ = true;
  HandleSignals();
  Draw(screen);
}

void TerminalConsole::Teletype(std::string_view text, uint8_t attribute) {
  Write(RenderTeletype(text, attribute, style_));
  if (attached_) shown_.Forget();  // the text went over cells and moved the cursor
}

void TerminalConsole::HandleSignals() {
  if (!attached_) return;  // then the signals are the resident frame's
  // Taken first, since taking empties the wake pipe: a stop that comes after
  // the look below wakes the next wait.
  const bool resized = signals::TakePending(signals::kWindowResized) != 0;
  // A stop stays pending: once the closing has run, the resident frame ends
  // the program as it does for the same signal asleep.
  if (signals::PeekPending(signals::kStopSignals)) stopped_ = true;
  if (resized) {
    WindowResized();
    if (presentedOnce_) Draw(lastPresented_);
  }
}

void TerminalConsole::ThrowIfStopped() const {
  if (stopped_) throw StopRequested();
}

void TerminalConsole::ReadInput(std::optional<Clock::time_point> until) {
  // Bytes that come before a growth to a large enough size is handled were
  // typed while the window could not be seen.
  const bool unseenBefore = WindowUnseen();
  pollfd fds[2] = {{inputFd_, POLLIN, 0}, {signals::WakeFd(), POLLIN, 0}};
  const timespec timeout = until ? TimespecUntil(*until) : timespec{};
  const int ready = ppoll(fds, attached_ ? 2 : 1, until ? &timeout : nullptr, nullptr);
  if (ready < 0) {
    if (errno != EINTR && attached_) stopped_ = true;
    HandleSignals();
    return;
  }
  if (fds[0].revents & POLLIN) {
    char buffer[4096];
    const ssize_t n = read(inputFd_, buffer, sizeof buffer);
    if (n > 0) {
      decoder_.Feed(std::string_view(buffer, static_cast<size_t>(n)));
      lastInput_ = Clock::now();
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      stopped_ = true;  // end of input, EIO: the terminal was closed
    }
  } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
    stopped_ = true;
  }
  HandleSignals();
  if (unseenBefore || WindowUnseen()) DropKeysTypedUnseen();
}

bool TerminalConsole::WaitForKeyUntil(std::optional<Clock::time_point> until) {
  ThrowIfStopped();
  if (attached_ && !sizeKnown_) RefreshSize();
  // What has come already, without waiting.
  ReadInput(Clock::now());
  for (;;) {
    ThrowIfStopped();
    if (WindowUnseen()) DropKeysTypedUnseen();  // also an expired sequence
    if (decoder_.HasKey()) return true;
    const auto now = Clock::now();
    std::optional<Clock::time_point> waitUntil = until;
    if (decoder_.HoldsBack()) {
      const auto escapeDone = lastInput_ + std::chrono::milliseconds(kEscapeWaitMs);
      if (now >= escapeDone) {
        decoder_.Expire();
        continue;
      }
      waitUntil = until ? std::min(*until, escapeDone) : escapeDone;
      if (*waitUntil <= now) waitUntil = escapeDone;  // the Esc wait outlasts a zero timeout
    } else if (until && now >= *until) {
      return false;
    }
    ReadInput(waitUntil);
  }
}

void TerminalConsole::SleepUntil(Clock::time_point until) {
  for (;;) {
    const timespec left = TimespecUntil(until);
    if (left.tv_sec == 0 && left.tv_nsec == 0) return;
    ppoll(nullptr, 0, &left, nullptr);
  }
}

void TerminalConsole::WaitFor(double seconds) {
  const auto until = Clock::now() + Seconds(seconds);
  if (!attached_) {
    // The resident frame owns the input now: do not take its keys.
    ThrowIfStopped();
    SleepUntil(until);
    return;
  }
  for (;;) {
    ThrowIfStopped();
    const auto now = Clock::now();
    if (decoder_.HoldsBack() && now >= lastInput_ + std::chrono::milliseconds(kEscapeWaitMs)) {
      decoder_.Expire();
    }
    if (now >= until) return;
    auto waitUntil = until;
    if (decoder_.HoldsBack()) {
      waitUntil = std::min(until, lastInput_ + std::chrono::milliseconds(kEscapeWaitMs));
    }
    ReadInput(waitUntil);
  }
}

bool TerminalConsole::KeyWaiting() { return WaitForKeyUntil(Clock::now()); }

std::optional<Key> TerminalConsole::ReadKey() {
  if (WindowUnseen()) DropKeysTypedUnseen();
  if (!decoder_.HasKey() && !KeyWaiting()) return std::nullopt;
  return decoder_.Pop();
}

bool TerminalConsole::WaitForKey(int timeoutMs) {
  if (timeoutMs < 0) return WaitForKeyUntil(std::nullopt);
  return WaitForKeyUntil(Clock::now() + std::chrono::milliseconds(timeoutMs));
}

bool TerminalConsole::LockStatesKnown() { return consoleLeds_ || decoder_.KittyLocks().has_value(); }

LockStates TerminalConsole::ReadLockStates() {
#ifdef __linux__
  if (consoleLeds_) {
    char flags = 0;
    if (ioctl(inputFd_, KDGKBLED, &flags) == 0) {
      return LockStates{(flags & K_CAPSLOCK) != 0, (flags & K_NUMLOCK) != 0, (flags & K_SCROLLLOCK) != 0};
    }
  }
#endif
  return decoder_.KittyLocks().value_or(LockStates{});
}

void TerminalConsole::ResetKeyboardToggles() {
#ifdef __linux__
  // Scroll Lock off on the Linux console, where it would hold the output.
  char flags = 0;
  if (consoleLeds_ && ioctl(inputFd_, KDGKBLED, &flags) == 0 && (flags & K_SCROLLLOCK)) {
    ioctl(inputFd_, KDSKBLED, static_cast<unsigned long>(flags & ~K_SCROLLLOCK));
  }
#endif
  // Held-down Alt, Ctrl and Shift: the decoder keeps none between keys.
}

void TerminalConsole::PlaySound(std::span<const Tone> tones) {
  double seconds = 0;
  for (const Tone& tone : tones) seconds += tone.ticks / kTicksPerSecond;
  if (soundOff_ || tones.empty()) {
    WaitFor(seconds);
    return;
  }
#ifdef __linux__
  if (consoleSound_) {
    try {
      for (const Tone& tone : tones) {
        ioctl(inputFd_, KIOCSOUND, tone.hertz > 0 ? kClockOfTimer / tone.hertz : 0);
        WaitFor(tone.ticks / kTicksPerSecond);
      }
    } catch (...) {
      ioctl(inputFd_, KIOCSOUND, 0);
      throw;
    }
    ioctl(inputFd_, KIOCSOUND, 0);
    return;
  }
#endif
  Write("\a");  // one bell for the whole sound, which still takes its time
  WaitFor(seconds);
}

void TerminalConsole::Beep() {
  if (soundOff_) return;
#ifdef __linux__
  if (consoleSound_) {
    const Tone beep{kBeepHertz, kBeepSeconds * kTicksPerSecond};
    PlaySound(std::span<const Tone>(&beep, 1));
    return;
  }
#endif
  Write("\a");
}

void TerminalConsole::Pause(double seconds) { WaitFor(seconds); }

void TerminalConsole::PauseWithKey(double seconds) {
  WaitForKeyUntil(Clock::now() + Seconds(seconds));
}

bool TerminalConsole::IsMonochrome() { return style_.colors == ColorMode::kMonochrome; }

std::unique_ptr<Console> MakeTerminalConsole() { return std::make_unique<TerminalConsole>(); }

}  // namespace platform
