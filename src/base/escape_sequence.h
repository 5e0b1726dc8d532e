// The control bytes that begin, end and cancel the escape sequences a
// terminal reads and sends.
#pragma once

#include <cstdint>

namespace control_byte {
constexpr uint8_t kBel = 0x07, kShiftOut = 0x0E, kShiftIn = 0x0F, kCan = 0x18, kSub = 0x1A;
constexpr uint8_t kEsc = 0x1B, kDel = 0x7F;
}  // namespace control_byte
