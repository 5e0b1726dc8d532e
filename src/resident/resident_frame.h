// The service that keeps the program behind the user's shell and pops it
// up on the hot key or on a request from a second start.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct RequestWords {
  uint16_t first = 0;
  uint16_t second = 0;
  bool operator==(const RequestWords&) const = default;
};

// How the resident frame ends the program (EndProgram, or the shell's own
// end while asleep): thrown up to main, which returns the status, so that
// everything on the way is destroyed and closed as it goes.
struct ProgramEnd {
  int exitStatus = 0;
};

struct WakeReason {
  bool byRequest = false;  // a second start asked; the hot key otherwise
  RequestWords words;
};

class ResidentFrame {
 public:
  virtual ~ResidentFrame() = default;
  virtual void SetHotKey(uint8_t shiftMask, uint8_t scanCode, uint8_t ignoreMask) = 0;
  virtual void SetPopupRequest(RequestWords words) = 0;
  // Ask the resident copy whose session this start runs in; the words come
  // back unchanged when there is none or it does not answer.
  virtual RequestWords SendPopupRequest(RequestWords words) = 0;
  virtual void SetPopupReply(RequestWords words) = 0;
  // Sleep until the next pop-up. The first call makes the program resident.
  // The program may end here instead (the shell ended, a hang-up, SIGTERM).
  virtual WakeReason GoToSleep(const std::string& swapFilePath) = 0;
  virtual bool CanRemoveResident() = 0;
  // Keys for the foreground program once control is back with it.
  virtual void QueueKeystrokes(std::string_view text) = 0;
  virtual void TrimMemory(std::size_t keepBytes) = 0;
  // Ends the program (the files are closed by then); never returns.
  [[noreturn]] virtual void EndProgram() = 0;
  // Whether the program is resident now (has slept once).
  virtual bool IsResident() = 0;
};

}  // namespace platform
