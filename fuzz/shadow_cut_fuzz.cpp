// The shadow's cut on any output: a shadow that leaves the parts of a
// flood it can prove hidden unparsed shows what one that parses every byte
// shows, cell for cell, with the same state to put back. The input after
// its first byte is repeated into a flood of many screenfuls, so that the
// cut has something to cut, and appended to both in pieces.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_program.h"
#include "resident/shadow_screen.h"

namespace {

constexpr size_t kFloodBytes = 48 << 10;

platform::TerminalBackdrop Backdrop(platform::ShadowScreen& shadow) {
  return shadow.Drain({.backdrop = true}).backdrop;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first byte: the screen's size and the size of the pieces.
  static constexpr int kSizes[][2] = {{25, 80}, {24, 80}, {10, 40}, {40, 132}};
  const int rows = kSizes[data[0] % 4][0], columns = kSizes[data[0] % 4][1];
  const size_t piece = 1 + (data[0] >> 2) * 97;
  const std::string_view unit(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string flood;
  while (flood.size() < kFloodBytes) flood += unit;

  platform::ShadowScreen cut(rows, columns, true);
  platform::ShadowScreen all(rows, columns, false);
  for (size_t at = 0; at < flood.size(); at += piece) {
    const std::string_view bytes = std::string_view(flood).substr(at, piece);
    cut.Append(bytes);
    all.Append(bytes);
  }
  const platform::TerminalBackdrop a = Backdrop(cut), b = Backdrop(all);
  for (int i = 0; i < kScreenCells; ++i) {
    fuzz::Require(a.cells[2 * i] == b.cells[2 * i] && a.cells[2 * i + 1] == b.cells[2 * i + 1],
                  "cell " + std::to_string(i) + " differs");
    fuzz::Require(a.repaint[i] == b.repaint[i], "the repaint of cell " + std::to_string(i));
  }
  fuzz::Require(a.restoreState == b.restoreState, "the state put back differs");
  return 0;
}
