// The console on a real terminal: raw keys through termios, the cell buffer
// drawn by the renderer of terminal_output.h, keys decoded by
// terminal_keys.h, tones on the Linux console or as a bell.
//
// Two ways of drawing:
// - On its own (no backdrop): the terminal's alternate screen, drawn over an
//   empty black screen; leaving it gives the terminal's own screen back.
// - Over the user's shell (the resident frame set a backdrop): the program
//   draws over the shell's screen without clearing anything, every cell it
//   writes in its own colours and every other one as the shell's own, and
//   Detach repaints every cell it changed from the backdrop (after a
//   resize, the shell's whole screen).
//
// A terminal smaller than 80 x 25 shows only a message, on a cleared
// screen, until it is large enough; meanwhile no key reaches the program,
// then or later: what is typed is dropped, but for an Esc, which may end the
// wait.
//
// While attached, SIGHUP, SIGTERM or a closed terminal make every wait
// (WaitForKey, KeyWaiting, Pause, PauseWithKey, PlaySound) throw
// StopRequested, and every later wait throws it again.
#pragma once

#include <termios.h>

#include <bitset>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/text_screen.h"
#include "terminal/console.h"
#include "terminal/terminal_backdrop.h"
#include "terminal/terminal_keys.h"
#include "terminal/terminal_output.h"

namespace platform {

class TerminalConsole : public Console {
 public:
  explicit TerminalConsole(int inputFd = 0, int outputFd = 1);
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  // For the resident frame. The backdrop (kept by the caller, nullptr for
  // none) holds for the next Attach and its Detach.
  void SetBackdrop(const TerminalBackdrop* backdrop);
  // Where drawing, Teletype and the bell go (default standard output; -1:
  // nowhere). Termios and the Linux console ioctls stay on the input
  // terminal. With `giveUpAt` the descriptor is someone else's and
  // non-blocking: what it has not taken by then is dropped, so that a
  // terminal that takes nothing holds nothing up.
  void SetOutputFd(int fd,
                   std::optional<std::chrono::steady_clock::time_point> giveUpAt = std::nullopt);
  // Bytes the frame has already read from the terminal: decoded as if they
  // had been typed now, ahead of anything read later.
  void InjectInput(std::string_view bytes);
  // What was typed but not read when the last Detach gave the terminal
  // back (the keys typed ahead after the closing key), as the terminal sent
  // it, for the shell; emptied by the call. Reports are not in it.
  std::string TakeUnreadInput();

  // Console.
  void Attach(TextScreen& screen) override;
  void Detach(const TextScreen& screen, bool keepOnScreen) override;
  void Present(const TextScreen& screen) override;
  void Teletype(std::string_view text, uint8_t attribute) override;
  bool KeyWaiting() override;
  std::optional<Key> ReadKey() override;
  bool WaitForKey(int timeoutMs) override;
  bool LockStatesKnown() override;
  LockStates ReadLockStates() override;
  void ResetKeyboardToggles() override;
  void PlaySound(std::span<const Tone> tones) override;
  void Beep() override;
  void Pause(double seconds) override;
  void PauseWithKey(double seconds) override;
  bool IsMonochrome() override;

 private:
  using Clock = std::chrono::steady_clock;
  friend void RestoreAttachedConsoleAtExit();

  void EnterRawMode();
  void LeaveRawMode();
  // A fatal signal gives back the terminal as it was before Attach.
  void HoldTerminalForFatalSignals();
  void Write(std::string_view bytes);
  // Waits for input or a signal until `until` (nullopt: no limit; a time
  // already past: only what is there), decodes what came, handles signals.
  void ReadInput(std::optional<Clock::time_point> until);
  void HandleSignals();
  void ThrowIfStopped() const;
  // Until a key is decoded (true) or `until` passes (false); a held-back
  // Esc resolves after its short wait even past `until`.
  bool WaitForKeyUntil(std::optional<Clock::time_point> until);
  // The time passes; keys typed meanwhile are kept.
  void WaitFor(double seconds);
  void SleepUntil(Clock::time_point until);  // without touching the input
  void WindowResized();
  void RefreshSize();
  void Draw(const TextScreen& screen);
  std::string ShellCellsBack(const TextScreen& screen);
  void ShowTooSmallMessage();
  bool WindowUnseen() const { return attached_ && tooSmall_; }
  void DropKeysTypedUnseen();
  void ReadWhatWasTyped();  // what is there, without waiting

  int inputFd_;
  int outputFd_;
  std::optional<Clock::time_point> outputGiveUpAt_;
  OutputStyle style_;
  bool soundOff_ = false;        // ADDRIBOX_SOUND=off
  bool consoleSound_ = false;    // the Linux console lets us sound tones
  bool consoleLeds_ = false;     // the Linux console lets us read the lock states
  const TerminalBackdrop* backdrop_ = nullptr;
  const TerminalBackdrop* attachedBackdrop_ = nullptr;

  bool attached_ = false;
  bool stopped_ = false;         // SIGHUP, SIGTERM or the terminal closed
  bool rawMode_ = false;
  termios savedTermios_{};

  TerminalState shown_;
  std::bitset<kScreenCells> touched_;  // cells written since Attach
  // The shell's screen may have lost cells anywhere (a resize, the
  // message's clearing): Detach paints it whole again.
  bool shellScreenLost_ = false;
  TextScreen lastPresented_;
  bool presentedOnce_ = false;
  bool clearPending_ = false;    // the alternate screen is cleared before the next draw
  bool sizeKnown_ = false;
  bool tooSmall_ = false;
  bool messageShown_ = false;
  int terminalRows_ = kScreenRows;
  int terminalColumns_ = kScreenColumns;

  KeyDecoder decoder_;
  std::string unreadInput_;  // left over at the last Detach
  Clock::time_point lastInput_{};  // when bytes last came: the Esc wait runs from here
};

// The terminal on standard input and output.
std::unique_ptr<Console> MakeTerminalConsole();

}  // namespace platform
