/*
 * Turns libvterm cells and pens back into bytes for the terminal, or into a PC attribute for the
 * program's own screen. Pens come from a cell or from libvterm's current state, joined with extras
 * the caller supplies, and become one self-contained SGR sequence. Characters are written
 * separately, so the caller sends the SGR first. The functions keep no state between calls; those
 * that write sequences or characters append to the caller's string.
 */
#include "resident/vterm_cells.h"

#include <cstring>
#include <utility>

#include "base/cp437.h"
#include "base/pc_colors.h"
#include "base/text_screen.h"

namespace platform {

namespace {

bool IsDefault(const VTermColor& color, bool foreground) {
  return foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color);
}

int PcColorOf(const VTermState* state, VTermColor color, bool foreground) {
  // Tested first because a default colour in libvterm also carries an ordinary colour value, which
  // the lines below would take for one the shell chose.
  if (IsDefault(color, foreground)) return foreground ? kDefaultForeground : kDefaultBackground;
  if (VTERM_COLOR_IS_INDEXED(&color) && color.indexed.idx < 16) {
    return SwapPcAndAnsiColor(color.indexed.idx);
  }
  // Converts in place, which is why the colour is taken by value: the caller's cell keeps its own.
  vterm_state_convert_color_to_rgb(state, &color);
  return NearestPcColor(color.rgb.red, color.rgb.green, color.rgb.blue);
}

// The SGR parameters of a colour exactly as the shell set it.
void AppendColorParameters(std::string& out, const VTermColor& color, bool foreground) {
  // Nothing to add: the 0 that opens the sequence in SgrOf has already set the default.
  if (IsDefault(color, foreground)) return;
  if (VTERM_COLOR_IS_INDEXED(&color)) {
    const int index = color.indexed.idx;
    if (index < 8) {
      out += ";" + std::to_string((foreground ? 30 : 40) + index);
    } else if (index < 16) {
      // The bright half has its own codes: index 12 gives 90 + 12 - 8 = 94 as foreground, 104 as
      // background.
      out += ";" + std::to_string((foreground ? 90 : 100) + index - 8);
    } else {
      out += std::string(foreground ? ";38;5;" : ";48;5;") + std::to_string(index);
    }
    return;
  }
  out += std::string(foreground ? ";38;2;" : ";48;2;") + std::to_string(color.rgb.red) + ";" +
         std::to_string(color.rgb.green) + ";" + std::to_string(color.rgb.blue);
}

}  // namespace

std::string SgrOf(const Pen& pen) {
  const PenExtras& extras = pen.extras;
  std::string out = "\x1b[0";
  if (pen.bold) out += ";1";
  if (extras.dim) out += ";2";
  if (pen.italic) out += ";3";
  if (pen.underline == VTERM_UNDERLINE_SINGLE) {
    // VtermFeed hands libvterm a plain 4 for dotted and dashed and keeps the style in the extras,
    // so a shell's 4:5 comes back as 4:5 here.
    out += extras.underlineStyle != 0 ? ";4:" + std::to_string(extras.underlineStyle) : ";4";
  }
  if (pen.underline == VTERM_UNDERLINE_DOUBLE) out += ";21";
  if (pen.underline == VTERM_UNDERLINE_CURLY) out += ";4:3";
  if (pen.blink) out += ";5";
  if (extras.rapidBlink) out += ";6";
  if (pen.reverse) out += ";7";
  if (extras.hidden) out += ";8";
  if (pen.strike) out += ";9";
  // This is the shell's font; the font attribute libvterm holds is only the slot number VtermFeed
  // chose for a set of extras.
  if (extras.font != 0) out += ";" + std::to_string(10 + extras.font);
  AppendColorParameters(out, pen.foreground, true);
  AppendColorParameters(out, pen.background, false);
  if (extras.overline) out += ";53";
  // The colon forms: a terminal that does not know 58 skips them whole.
  if (extras.underlineColor == PenExtras::Color::kIndexed) {
    out += ";58:5:" + std::to_string(extras.index);
  } else if (extras.underlineColor == PenExtras::Color::kRgb) {
    out += ";58:2::" + std::to_string(extras.red) + ":" + std::to_string(extras.green) + ":" +
           std::to_string(extras.blue);
  }
  out += "m";
  return out;
}

Pen PenOfCell(const VTermScreenCell& cell, const PenExtras& extras) {
  Pen pen;
  pen.bold = cell.attrs.bold;
  pen.italic = cell.attrs.italic;
  pen.blink = cell.attrs.blink;
  pen.reverse = cell.attrs.reverse;
  pen.strike = cell.attrs.strike;
  pen.underline = cell.attrs.underline;
  pen.foreground = cell.fg;
  pen.background = cell.bg;
  pen.extras = extras;
  return pen;
}

// An attribute libvterm does not report keeps Pen's default.
Pen PenOfState(const VTermState* state, const PenExtras& extras) {
  Pen pen;
  VTermValue value;
  if (vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &value)) pen.bold = value.boolean;
  if (vterm_state_get_penattr(state, VTERM_ATTR_ITALIC, &value)) pen.italic = value.boolean;
  if (vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &value)) pen.blink = value.boolean;
  if (vterm_state_get_penattr(state, VTERM_ATTR_REVERSE, &value)) pen.reverse = value.boolean;
  if (vterm_state_get_penattr(state, VTERM_ATTR_STRIKE, &value)) pen.strike = value.boolean;
  if (vterm_state_get_penattr(state, VTERM_ATTR_UNDERLINE, &value)) pen.underline = value.number;
  if (vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &value)) pen.foreground = value.color;
  if (vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &value)) pen.background = value.color;
  pen.extras = extras;
  return pen;
}

void AppendCharacters(std::string& out, const VTermScreenCell& cell) {
  if (cell.chars[0] == 0) {
    // ECH leaves the cursor where it is, unlike the text below, so the caller has to move on
    // itself.
    out += "\x1b[X";  // an erased cell is erased again (ECH), in its colours
    return;
  }
  // VtermFeed::InvalidPart stored a broken character as this base plus its lead byte; the raw byte
  // goes out again, so base + 0xE2 gives 0xE2.
  if (cell.chars[0] >= kInvalidByteBase + 0x80 && cell.chars[0] <= kInvalidByteBase + 0xFF) {
    out += static_cast<char>(cell.chars[0] - kInvalidByteBase);
    return;
  }
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
    AppendUtf8(out, cell.chars[i]);
}

VTermScreenCell CellOf(VTermScreen* screen, bool screenReversed, int row, int column) {
  VTermScreenCell cell;
  // A position outside the screen leaves the cell unfilled, and zeroed it reads as an erased one.
  std::memset(&cell, 0, sizeof cell);
  vterm_screen_get_cell(screen, VTermPos{row, column}, &cell);
  if (screenReversed) cell.attrs.reverse = !cell.attrs.reverse;
  return cell;
}

// The cursor must be on the left cell. The right half is erased before the character is written,
// since erasing it afterwards would damage the character.
void AppendWideCharacter(std::string& out, const VTermScreenCell& left, const std::string& leftSgr,
                         const std::string& rightSgr) {
  out += rightSgr + "\x1b[C\x1b[X\x1b[D" + leftSgr;
  AppendCharacters(out, left);
}

uint8_t PcAttributeOf(const VTermState* state, const VTermScreenCell& cell) {
  int foreground = PcColorOf(state, cell.fg, true);
  int background = PcColorOf(state, cell.bg, false);
  // Done before the swap, so bold brightens the colour that reverse turns into the background:
  // bold reversed 7 on 0 becomes 0 on 15. Blink is added after it, to whichever colour ends up in
  // front.
  if (cell.attrs.bold && foreground < 8) foreground |= 8;
  if (cell.attrs.reverse) std::swap(foreground, background);
  return AttributeOf(foreground | (cell.attrs.blink ? 16 : 0), background);  // 16-31 blink
}

}  // namespace platform
