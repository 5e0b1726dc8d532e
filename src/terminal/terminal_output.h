// The renderer: brings a terminal from what it shows to the program's cell
// buffer with as few bytes as it can. It writes only cursor moves, SGR
// colours and characters (never a clear, a mode reset or a scrolling
// region), so it can draw over a screen that another program owns; each
// cell's CP437 byte goes out as its glyph, never as a control byte.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/environment.h"
#include "base/text_screen.h"

namespace platform {

enum class ColorMode {
  kStandard16,  // SGR 30-37, 90-97, 40-47
  kTrueColor,   // the exact VGA palette in 24-bit SGR
  kMonochrome,  // intensity only: bold, dim, reverse video
};

struct OutputStyle {
  ColorMode colors = ColorMode::kStandard16;
  bool utf8 = true;  // otherwise the nearest ASCII of each glyph
};

// TERM dumb or naming a terminal without colours, or NO_COLOR set.
bool MonochromeTerminal(const EnvironmentReader& environment);
// The style for the terminal the environment describes: colours from TERM,
// NO_COLOR and COLORTERM, UTF-8 from LC_ALL, LC_CTYPE or LANG.
OutputStyle StyleFromEnvironment(const EnvironmentReader& environment);

// Characters a terminal shows that code page 437 lacks (CJK, emoji,
// combining accents): the cell holds a stand-in byte, this its text.
struct ForeignGlyphs {
  std::array<std::string, kScreenCells> text;  // UTF-8; "": the cell's own byte
  // The right halves of wide characters; the text is in the cell on the left.
  std::bitset<kScreenCells> rightHalves;
};

// What the terminal shows, as far as the renderer knows it.
struct TerminalState {
  ScreenImage cells{};
  std::bitset<kScreenCells> known;  // a cell not known is always drawn
  // Cells that show another program's own cell (the shell's, under a
  // pop-up): its look need not be the cell's (its default colours,
  // attributes a PC cell lacks), so the program's writing there is sent
  // even where the cell's value stays the same.
  std::bitset<kScreenCells> foreign;
  // Where the terminal shows a character code page 437 lacks. A cell whose
  // character the program has not written is drawn with it (a window's
  // shadow over it keeps it); a wide one only while both halves are so.
  ForeignGlyphs glyphs;
  int row = 0;                      // the terminal's cursor, 1-based; 0: not known
  int column = 0;
  std::optional<uint8_t> pen;       // the attribute the SGR pen draws
  std::optional<bool> cursorVisible;
  int cursorStyle = -1;             // DECSCUSR value last sent; -1: not known
  // Nothing known: the next render draws every cell and sets everything.
  void Forget();
};

// DECSCUSR value for a cursor shape of scan lines top..bottom (0-7):
// 4 (underline) for a thin cursor at the bottom, 2 (block) otherwise.
int CursorStyleOf(int topLine, int bottomLine);

// The bytes that bring the terminal from `state` to `wanted`: the changed
// cells (and cells the program wrote over foreign ones), then the cursor's
// shape, position and visibility. `state` is updated to what the terminal
// shows afterwards; `written`, when given, gets a bit for every cell sent.
std::string RenderChanges(TerminalState& state, const TextScreen& wanted,
                          const OutputStyle& style,
                          std::bitset<kScreenCells>* written = nullptr);

// The SGR sequence that changes the pen from `from` (nullopt: not known)
// to draw `attribute`; empty when nothing changes.
std::string PenChange(std::optional<uint8_t> from, uint8_t attribute, const OutputStyle& style);
// A CP437 byte as the terminal is to show it.
void AppendGlyph(std::string& out, uint8_t byte, const OutputStyle& style);

// Clears the whole terminal to black (only on a screen the program owns,
// the alternate screen): every cell becomes a black space.
std::string ClearToBlack(TerminalState& state, const OutputStyle& style);

// Line-mode text at the terminal's own cursor in `attribute`: '\n' is a
// line end ("\r\n", with the pen reset so the new line is plain); the pen
// is reset at the end.
std::string RenderTeletype(std::string_view text, uint8_t attribute, const OutputStyle& style);

// Rows first..last of a screen as lines at the terminal's cursor, for
// leaving a window on the normal screen: the black blanks before and after
// the window are the terminal's plain blanks (trailing ones left out); each
// row ends in "\r\n" with the pen reset.
std::string RenderRowsAsLines(const TextScreen& screen, int firstRow, int lastRow,
                              const OutputStyle& style);

// What a terminal smaller than 80 x 25 shows instead of the window: the
// longest of a few ever shorter forms of the message that fits in
// `columns` x `rows` (word-wrapped, "80 x 25" never broken), down to
// "80x25" cut to the width. One line per row from the top, none empty.
std::vector<std::string> TooSmallMessage(int columns, int rows);

}  // namespace platform
