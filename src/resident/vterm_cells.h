// The shadow's libvterm cells and pens as the terminal is to be given them
// back: the SGR that sets a pen exactly as the shell set it (with what
// libvterm keeps no place for, see PenExtras), the characters of a cell,
// and the nearest PC colours of a cell for the program's screen.
#pragma once

#include <vterm.h>

#include <cstdint>
#include <string>

#include "resident/vterm_feed.h"

namespace platform {

// The right half of a wide character.
constexpr uint32_t kWideRightHalf = 0xFFFFFFFFu;
constexpr int kDefaultForeground = 7, kDefaultBackground = 0;

struct Pen {
  bool bold = false, italic = false, blink = false, reverse = false, strike = false;
  int underline = VTERM_UNDERLINE_OFF;
  VTermColor foreground{}, background{};
  PenExtras extras;
};

// SGR 0 and then the pen's attributes and colours.
std::string SgrOf(const Pen& pen);
Pen PenOfCell(const VTermScreenCell& cell, const PenExtras& extras);
Pen PenOfState(const VTermState* state, const PenExtras& extras);

// A cell's characters; an erased cell is erased again (ECH).
void AppendCharacters(std::string& out, const VTermScreenCell& cell);
// A cell of the shadow with its own attributes: while the whole screen is
// reversed (DECSCNM), libvterm says so in every cell's reverse attribute.
VTermScreenCell CellOf(VTermScreen* screen, bool screenReversed, int row, int column);
// A wide character painted from its left cell: its right half is erased
// first, in the colours a terminal keeps for that half, then the character
// is written in its own pen.
void AppendWideCharacter(std::string& out, const VTermScreenCell& left, const std::string& leftSgr,
                         const std::string& rightSgr);

// The PC attribute nearest to a cell's colours, bold, reverse and blink.
uint8_t PcAttributeOf(const VTermState* state, const VTermScreenCell& cell);

}  // namespace platform
