// A resident frame for tests: it records every call and plays the
// pop-ups a test has queued.
#pragma once

#include <deque>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "resident/resident_frame.h"

namespace platform {

// Thrown by EndProgram, so a test sees the end of the program.
struct ProgramEnded : std::exception {
  const char* what() const noexcept override { return "program ended"; }
};
// Thrown by GoToSleep when the test has queued no further pop-up.
struct NoMorePopups : std::exception {
  const char* what() const noexcept override { return "no more pop-ups queued"; }
};

class HeadlessFrame : public ResidentFrame {
 public:
  void SetHotKey(uint8_t shiftMask, uint8_t scanCode, uint8_t ignoreMask) override;
  void SetPopupRequest(RequestWords words) override;
  RequestWords SendPopupRequest(RequestWords words) override;
  void SetPopupReply(RequestWords words) override;
  WakeReason GoToSleep(const std::string& swapFilePath) override;
  bool CanRemoveResident() override;
  void QueueKeystrokes(std::string_view text) override;
  void TrimMemory(std::size_t keepBytes) override;
  [[noreturn]] void EndProgram() override;
  bool IsResident() override { return resident; }

  // Every call, in order, as "Name(arguments)".
  std::vector<std::string> calls;
  // The pop-ups to play, one per GoToSleep.
  std::deque<WakeReason> wakes;
  // What a resident copy answers to SendPopupRequest (unset: no copy).
  std::optional<RequestWords> residentAnswer;
  bool canRemove = true;
  bool resident = false;
  std::string queuedKeystrokes;
  std::vector<std::string> swapPaths;
  RequestWords reply;
};

}  // namespace platform
