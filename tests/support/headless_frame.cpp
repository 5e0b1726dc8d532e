/*
 * Logs each call as text in `calls`, in call order, and answers from its own fields. GoToSleep
 * hands out the queued wakes one by one; with none left it throws NoMorePopups, and EndProgram
 * throws ProgramEnded, so control leaves the caller by exception.
 */
#include "support/headless_frame.h"

#include <cstdio>

namespace platform {

namespace {
// Words 0x12 and 0xAB give "0012,00AB".
std::string Hex(RequestWords w) {
  char text[32];
  std::snprintf(text, sizeof text, "%04X,%04X", w.first, w.second);
  return text;
}
}  // namespace

void HeadlessFrame::SetHotKey(uint8_t shiftMask, uint8_t scanCode, uint8_t ignoreMask) {
  char text[48];
  std::snprintf(text, sizeof text, "SetHotKey(%02X,%02X,%02X)", shiftMask, scanCode, ignoreMask);
  calls.push_back(text);
}

void HeadlessFrame::SetPopupRequest(RequestWords words) {
  calls.push_back("SetPopupRequest(" + Hex(words) + ")");
}

RequestWords HeadlessFrame::SendPopupRequest(RequestWords words) {
  calls.push_back("SendPopupRequest(" + Hex(words) + ")");
  // With no residentAnswer set, the caller gets its own words back.
  return residentAnswer ? *residentAnswer : words;
}

void HeadlessFrame::SetPopupReply(RequestWords words) {
  reply = words;
  calls.push_back("SetPopupReply(" + Hex(words) + ")");
}

WakeReason HeadlessFrame::GoToSleep(const std::string& swapFilePath) {
  calls.push_back("GoToSleep(" + swapFilePath + ")");
  swapPaths.push_back(swapFilePath);
  // Set before the throw below, so the last sleep is recorded even when no wake follows.
  resident = true;
  if (wakes.empty()) throw NoMorePopups();
  WakeReason wake = wakes.front();
  wakes.pop_front();
  return wake;
}

bool HeadlessFrame::CanRemoveResident() {
  calls.push_back("CanRemoveResident()");
  return !resident || canRemove;
}

void HeadlessFrame::QueueKeystrokes(std::string_view text) {
  // The log holds just the length; the text itself gathers in queuedKeystrokes.
  calls.push_back("QueueKeystrokes(" + std::to_string(text.size()) + ")");
  queuedKeystrokes.append(text);
}

void HeadlessFrame::TrimMemory(std::size_t keepBytes) {
  calls.push_back("TrimMemory(" + std::to_string(keepBytes) + ")");
}

void HeadlessFrame::EndProgram() {
  calls.push_back("EndProgram()");
  throw ProgramEnded();
}

}  // namespace platform
