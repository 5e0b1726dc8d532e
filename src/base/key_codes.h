// The PC's key codes, in one table: the character codes of the keys the
// program reacts to, and the scan codes of the extended keys (those that
// come as character 0 and a scan code).
#pragma once

#include <cstdint>

namespace key_char {
constexpr uint8_t kBackspace = 8, kEnter = 13, kEscape = 27;
}  // namespace key_char

namespace scan {
constexpr uint8_t kF1 = 59, kF10 = 68, kF11 = 133, kF12 = 134;
constexpr uint8_t kHome = 71, kUp = 72, kPageUp = 73, kLeft = 75, kRight = 77;
constexpr uint8_t kEnd = 79, kDown = 80, kPageDown = 81, kInsert = 82, kDelete = 83;
constexpr uint8_t kShiftTab = 15, kCtrlAt = 3;
}  // namespace scan
