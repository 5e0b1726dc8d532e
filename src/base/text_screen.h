// The 80 x 25 text screen the program draws on: one CP437 byte and one
// attribute byte per cell, in the layout of a saved screen image.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;
constexpr int kScreenCells = kScreenRows * kScreenColumns;
constexpr int kScreenImageBytes = 2 * kScreenCells;  // 4000

// A saved screen: character byte then attribute byte, row 1 column 1 first.
using ScreenImage = std::array<uint8_t, kScreenImageBytes>;

struct TextScreen {
  ScreenImage cells{};      // all zero: black spaces are written by Clear
  // The cells the program has written since it was given the screen, and
  // those whose character it wrote (a window's shadow writes only the
  // attribute). Over another program's screen the rest is still that
  // program's own, which the terminal may show otherwise than its cell.
  std::bitset<kScreenCells> written;
  std::bitset<kScreenCells> charactersWritten;
  int cursorRow = 1;        // 1-based
  int cursorColumn = 1;     // 1-based
  bool cursorVisible = true;
  int cursorTopLine = 6;    // scan lines 6-7: underline
  int cursorBottomLine = 7;
  int foreground = 7;       // current colour: 0-31, 16-31 blink
  int background = 0;       // 0-15; only bits 0-2 reach the attribute
};

// Offset of a cell's character byte in an image (row, column 1-based).
constexpr int CellOffset(int row, int column) {
  return 2 * ((row - 1) * kScreenColumns + (column - 1));
}

// The attribute byte of a colour pair, as the screen stores it.
constexpr uint8_t AttributeOf(int foreground, int background) {
  return static_cast<uint8_t>((foreground & 15) | ((background & 7) << 4) |
                              (foreground >= 16 ? 0x80 : 0));
}

// Every cell a space in light grey on black (written), cursor home.
void ClearTextScreen(TextScreen& screen);
