// The user's shell in a pseudo-terminal of its own, and the pass-through
// between it and the real terminal: the shell's output goes to the terminal
// untouched (and to the shadow), typed keys go to the shell, except the
// hot key, which ends a stretch of passing through.
#pragma once

#include <sys/ioctl.h>
#include <sys/types.h>
#include <termios.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/unique_fd.h"
#include "resident/hot_key.h"
#include "resident/pending_bytes.h"
#include "resident/rendezvous.h"
#include "resident/shadow_screen.h"
#include "resident/trace.h"

namespace platform {

class ShellSession {
 public:
  // Starts `shell` as a session leader whose controlling terminal is a new
  // pseudo-terminal with these modes (none: the defaults) and size, with
  // `environment` ("NAME=value" entries) as its whole environment.
  // nullptr when the pseudo-terminal or the process cannot be made.
  static std::unique_ptr<ShellSession> Start(const std::string& shell, const termios* modes,
                                             winsize size,
                                             const std::vector<std::string>& environment);
  // Closing the master at the end: a shell still there gets SIGHUP.
  ShellSession(const ShellSession&) = delete;
  ShellSession& operator=(const ShellSession&) = delete;

  int MasterFd() const { return master_.Get(); }
  pid_t Pid() const { return pid_; }
  void SetSize(winsize size);
  // The shell itself, not a program it runs, has the terminal.
  bool ShellInForeground() const;
  // The shell's exit status (128 + signal when a signal ended it), once it
  // has ended; reaps it.
  std::optional<int> Ended();

 private:
  ShellSession(UniqueFd master, pid_t pid) : master_(std::move(master)), pid_(pid) {}
  UniqueFd master_;
  pid_t pid_;
  std::optional<int> status_;
};

// Why passing through stopped.
struct SleepEnd {
  enum class Kind { kHotKey, kRequest, kShellEnded, kHangUp, kTerminate };
  Kind kind = Kind::kHotKey;
  std::string typedAfter;   // keys after the hot key in the same burst
  IncomingRequest request;  // kRequest
  int exitStatus = 0;       // kShellEnded
};

class PassThrough {
 public:
  // `trace` (null: none) hears of the safe moments and the resizes.
  PassThrough(ShellSession& shell, int terminalIn, int terminalOut, winsize size, Trace* trace);
  ~PassThrough();
  PassThrough(const PassThrough&) = delete;
  PassThrough& operator=(const PassThrough&) = delete;
  // Who takes part: the hot key, the shadow and the rendezvous (each may be
  // null: after removal none does).
  void Attend(HotKeyFilter* hotKey, ShadowScreen* shadow, RendezvousSocket* rendezvous);

  // Passes bytes both ways until the hot key, a request, the shell's end or
  // the terminal's. Blocks in poll() without a timeout meanwhile.
  SleepEnd Run();
  // At a pop-up, with the shell's output no longer read: makes what went
  // to the terminal end outside any escape sequence, string or UTF-8
  // character. It reads on for a moment until that is complete (the rest
  // is kept for the next Run); what does not end in time is ended as the
  // shadow says (OutputScanner::SequenceEnding, DropUnfinishedCharacter).
  // True when a half-written character was dropped: the terminal printed
  // its completion (see RepaintAroundCursorOf).
  bool Freeze();
  // Bytes for the shell, as if typed.
  void SendToShell(std::string_view bytes);
  // A new size of the terminal goes on to the shell's terminal and the shadow.
  void CheckTerminalSize();

 private:
  SleepEnd PassUntilEvent();
  void PassOutput(std::string_view bytes);  // to the shadow and the terminal
  void SendToTerminal(std::string_view bytes);
  void WriteToTerminal();
  void FlushToTerminal();
  void WriteToShell();
  void DrainOutput();

  // Where the shell's output and the terminal's input are read: one buffer
  // for both, as each read is passed on (copied into the shadow, the
  // pending bytes or the terminal) before the next one.
  static constexpr size_t kReadBlock = 64 * 1024;

  ShellSession& shell_;
  const int terminalIn_;
  const int terminalOut_;
  // The terminal opened once more, non-blocking: the shell's output is
  // read on while the terminal is busy (none: writes to terminalOut_ block).
  UniqueFd outputFd_;
  winsize size_;
  HotKeyFilter* hotKey_ = nullptr;
  ShadowScreen* shadow_ = nullptr;
  RendezvousSocket* rendezvous_ = nullptr;
  PasteModeReader pasteMode_;
  PendingBytes toTerminal_;  // the shell's output the terminal has not taken yet
  PendingBytes toShell_;     // typed bytes the shell has not taken yet
  std::string heldOutput_;  // read past the safe point at a freeze
  bool masterClosed_ = false;
  bool terminalGone_ = false;
  Trace* trace_;
  std::array<char, kReadBlock> readBuffer_;
};

}  // namespace platform
