// The vocabulary of the escape sequences a terminal reads and sends: the
// control bytes that begin, end and cancel them, and the reader of a
// control sequence's parameters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace control_byte {
constexpr uint8_t kBel = 0x07, kShiftOut = 0x0E, kShiftIn = 0x0F, kCan = 0x18, kSub = 0x1A;
constexpr uint8_t kEsc = 0x1B, kDel = 0x7F;
}  // namespace control_byte

namespace platform {

// The parameters of a control sequence ("1;5", "38:2::255:0:0"): each one
// with its sub-parameters (after colons), -1 where a number is left out.
struct SequenceParameters {
  std::vector<std::vector<int>> values;  // never empty, nor is any parameter
  size_t Count() const { return values.size(); }
  // Number `sub` of parameter `index`; -1 where it is left out or not there.
  int At(size_t index, size_t sub = 0) const {
    return index < values.size() && sub < values[index].size() ? values[index][sub] : -1;
  }
};

// A number beyond any key, character or mode: larger ones stop there.
constexpr int kLargestSequenceNumber = 0x10FFFF;

// Reads the parameter bytes between the sequence's introducer and its
// intermediates or final byte; bytes other than digits, ';' and ':' are
// passed over, and a number stops growing at `largest`.
SequenceParameters ReadSequenceParameters(std::string_view text,
                                          int largest = kLargestSequenceNumber);
// Number 0 of parameter `index` as ReadSequenceParameters reads it, without
// building them all: -1 where it is left out or not there.
int SequenceParameterAt(std::string_view text, size_t index, int largest);

}  // namespace platform
