#include "resident/shadow_backdrop.h"

#include <vterm.h>

#include <algorithm>
#include <optional>

#include "base/cp437.h"
#include "resident/vterm_cells.h"

namespace platform {

namespace {

VTermScreenCell CellAt(const ShadowView& shadow, int row, int column) {
  return CellOf(shadow.screen, shadow.screenReversed, row, column);
}

// The SGR that sets the pen of a cell.
std::string SgrOfCell(const ShadowView& shadow, const VTermScreenCell& cell) {
  return SgrOf(PenOfCell(cell, shadow.feed.ExtrasOf(cell.attrs.font)));
}

// libvterm's cursor, on the screen: a resize in the middle of a string
// may leave it above the top row until the string ends (see
// VtermFeed::Resized), where it is then put.
VTermPos CursorOf(const ShadowView& shadow) {
  VTermPos cursor;
  vterm_state_get_cursorpos(shadow.state, &cursor);
  cursor.row = std::clamp(cursor.row, 0, shadow.rows - 1);
  return cursor;
}

// The shell left the cursor past the last column (see PendingWrap).
bool WrapPending(const ShadowView& shadow, VTermPos cursor) {
  // libvterm's cursor is on the last character, on the left half of a wide one.
  return shadow.feed.WrapPending() && shadow.scanner.AutoWrap() &&
         cursor.col + CellAt(shadow, cursor.row, cursor.col).width == shadow.columns &&
         !shadow.scanner.LineSizesMayBeSet();
}

// No position leaves the terminal's cursor past the last column: writing
// its last cell again does, as the shell's text did (at the bottom row too,
// where it only sets the wrap and scrolls nothing).
std::string LastCellAgain(const ShadowView& shadow, VTermPos cursor, int rowOffset) {
  const int last = shadow.columns - 1;
  const std::string row = std::to_string(cursor.row + 1 - rowOffset);
  const VTermScreenCell cell = CellAt(shadow, cursor.row, last);
  if (cell.chars[0] == kWideRightHalf && last > 0) {
    const VTermScreenCell left = CellAt(shadow, cursor.row, last - 1);
    std::string out = "\x1b[" + row + ";" + std::to_string(last) + "H";
    AppendWideCharacter(out, left, SgrOfCell(shadow, left), SgrOfCell(shadow, cell));
    return out;
  }
  std::string out = "\x1b[" + row + ";" + std::to_string(last + 1) + "H" + SgrOfCell(shadow, cell);
  if (cell.chars[0] == 0) {
    out += ' ';  // erased since: a blank in its colours, as ECH would not move on
  } else {
    AppendCharacters(out, cell);
  }
  return out;
}

// Backdrop's restoreState, and the end of a repaint: written with the
// modes of OutputScanner::NeutralModes in force.
std::string StateAfterRepaint(const ShadowView& shadow) {
  const VTermPos cursor = CursorOf(shadow);
  const OutputScanner& scanner = shadow.scanner;
  std::string out;
  if (!WrapPending(shadow, cursor)) {
    out = scanner.RestoreModes();
    out += "\x1b[" + std::to_string(cursor.row + 1 - scanner.OriginRowOffset()) + ";" +
           std::to_string(cursor.col + 1) + "H";
  } else if (!scanner.OriginMode()) {
    // Before the shell's modes: its charset and insert mode would change the cell.
    out = LastCellAgain(shadow, cursor, 0) + scanner.RestoreModes();
  } else {
    // Setting origin mode homes the cursor: the cell is written after it.
    out = scanner.RestoreModes();
    if (scanner.InsertMode()) out += "\x1b[4l";
    out += LastCellAgain(shadow, cursor, scanner.OriginRowOffset());
    if (scanner.InsertMode()) out += "\x1b[4h";
  }
  out += shadow.cursorVisible ? "\x1b[?25h" : "\x1b[?25l";
  out += "\x1b[" + std::to_string(shadow.scanner.CursorStyle()) + " q";
  VTermValue font;
  const int penFont =
      vterm_state_get_penattr(shadow.state, VTERM_ATTR_FONT, &font) ? font.number : 0;
  out += SgrOf(PenOfState(shadow.state, shadow.feed.ExtrasOf(penFont)));
  return out;
}

}  // namespace

TerminalBackdrop BackdropOf(const ShadowView& shadow) {
  TerminalBackdrop backdrop;
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      const auto index = static_cast<size_t>(row * kScreenColumns + column);  // both from 0
      uint8_t& character = backdrop.cells[2 * index];
      uint8_t& attribute = backdrop.cells[2 * index + 1];
      character = ' ';
      attribute = AttributeOf(kDefaultForeground, kDefaultBackground);
      if (row >= shadow.rows || column >= shadow.columns) continue;  // not on this terminal
      const VTermScreenCell cell = CellAt(shadow, row, column);
      const bool rightHalf = cell.chars[0] == kWideRightHalf;
      const bool leftHalf = cell.width > 1 && column + 1 < shadow.columns;
      if (cell.chars[0] != 0 && !rightHalf) {
        const std::optional<uint8_t> cp437 = UnicodeToCp437(static_cast<char32_t>(cell.chars[0]));
        character = cp437.value_or('?');
        // What code page 437 cannot say is drawn as the shell wrote it.
        if (!cp437 || cell.width > 1 || cell.chars[1] != 0) {
          AppendCharacters(backdrop.glyphs.text[index], cell);
        }
      }
      if (rightHalf) backdrop.glyphs.rightHalves.set(index);
      attribute = PcAttributeOf(shadow.state, cell);

      std::string& repaint = backdrop.repaint[index];
      if (rightHalf) {
        // Painting half a wide character paints all of it: from its left cell.
        repaint = "\x1b[D";
        const VTermScreenCell left = CellAt(shadow, row, column - 1);
        AppendWideCharacter(repaint, left, SgrOfCell(shadow, left), SgrOfCell(shadow, cell));
      } else if (leftHalf) {
        const VTermScreenCell right = CellAt(shadow, row, column + 1);
        AppendWideCharacter(repaint, cell, SgrOfCell(shadow, cell), SgrOfCell(shadow, right));
      } else {
        repaint = SgrOfCell(shadow, cell);
        AppendCharacters(repaint, cell);
      }
    }
  }

  backdrop.restoreState = StateAfterRepaint(shadow);
  return backdrop;
}

std::string RepaintOf(const ShadowView& shadow) {
  std::string out = "\x1b[?25l" + shadow.scanner.NeutralModes();
  // Side margins would wrap a row at its margin: then every cell is placed.
  const bool placeEach = shadow.scanner.MarginsMayBeSet();
  std::string pen;
  for (int row = 0; row < shadow.rows; ++row) {
    // Starting false makes each row begin with a cursor position, so nothing depends on the wrap
    // after the row before.
    bool placed = false;  // the terminal's cursor is at this cell
    for (int column = 0; column < shadow.columns; ++column) {
      const VTermScreenCell cell = CellAt(shadow, row, column);
      if (cell.chars[0] == kWideRightHalf) continue;  // painted with its left half
      if (!placed || placeEach) {
        out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
      }
      if (cell.width > 1 && column + 1 < shadow.columns) {
        const VTermScreenCell right = CellAt(shadow, row, column + 1);
        pen = SgrOfCell(shadow, cell);
        AppendWideCharacter(out, cell, pen, SgrOfCell(shadow, right));
        placed = true;
        continue;
      }
      const std::string sgr = SgrOfCell(shadow, cell);
      if (sgr != pen) out += sgr;
      pen = sgr;
      AppendCharacters(out, cell);
      // For "a", an erased cell and "b" in a row, a move precedes "a" and "b" but not the erased
      // cell, which leaves the cursor where it was.
      placed = cell.chars[0] != 0;  // an erased cell is erased in place
    }
  }
  out += "\x1b[0m" + StateAfterRepaint(shadow);
  return out;
}

std::string RepaintAroundCursorOf(const ShadowView& shadow) {
  const VTermPos cursor = CursorOf(shadow);
  const auto moveTo = [](int row, int column) {
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
  };
  const bool nearTheMargin = cursor.col >= shadow.columns - 2;
  int row = nearTheMargin ? 0 : cursor.row;
  int column = nearTheMargin ? 0 : std::max(cursor.col - 1, 0);
  if (column > 0 && CellAt(shadow, row, column).chars[0] == kWideRightHalf) --column;
  const int lastRow = nearTheMargin ? shadow.rows - 1 : cursor.row;
  std::string out;
  for (; row <= lastRow; ++row, column = 0) {
    for (; column < shadow.columns; ++column) {
      const VTermScreenCell cell = CellAt(shadow, row, column);
      if (cell.chars[0] == kWideRightHalf) continue;  // drawn with its left half
      out += moveTo(row, column);
      out += SgrOfCell(shadow, cell);
      AppendCharacters(out, cell);
    }
  }
  out += "\x1b[0m" + moveTo(cursor.row, cursor.col);
  return out;
}

}  // namespace platform
