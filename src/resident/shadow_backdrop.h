// What the pop-up paints over and back from the shadow of the shell's
// screen: the backdrop of the program's window (the shell's cells as CP437
// and PC attributes, and the bytes that paint each one back exactly), a
// repaint of the whole screen, and the cells around the cursor.
#pragma once

#include <string>

#include "resident/output_scanner.h"
#include "resident/vterm_feed.h"
#include "terminal/terminal_backdrop.h"

namespace platform {

// The shadow as it is read: only while its parsing thread waits for more.
struct ShadowView {
  VTermScreen* screen;
  VTermState* state;
  int rows, columns;
  bool screenReversed;  // DECSCNM, as libvterm has it
  bool cursorVisible;
  const OutputScanner& scanner;
  const VtermFeed& feed;  // what the cells' fonts stand for
};

TerminalBackdrop BackdropOf(const ShadowView& shadow);
// The bytes that paint every cell of the screen as the shadow has it,
// then give back the shell's modes, cursor and pen: for a terminal that
// may have moved or lost cells (resized while the window was up).
std::string RepaintOf(const ShadowView& shadow);
// The shadow's cells where a character just printed at the cursor can
// have gone (from the cell before it, which a combining one joins, to
// the end of the row; the whole screen near the right margin, where it
// can wrap or scroll), then the cursor put back. Written with the modes
// of OutputScanner::NeutralModes in force.
std::string RepaintAroundCursorOf(const ShadowView& shadow);

}  // namespace platform
