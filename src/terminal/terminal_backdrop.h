// What the terminal shows under the program's window when it pops up over
// the user's shell: the resident frame builds it from its shadow of the
// shell's screen, the terminal console draws over it and puts it back.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "base/text_screen.h"
#include "terminal/terminal_output.h"

namespace platform {

struct TerminalBackdrop {
  // The shell's top-left 80 x 25 cells as CP437 and PC attributes: the
  // program's screen starts as this, and cells it does not write are never
  // sent.
  ScreenImage cells{};
  // The shell's characters that code page 437 lacks, and its wide ones.
  ForeignGlyphs glyphs;
  // For each cell (row-major), the bytes that draw the shell's own cell
  // exactly, starting from the reset pen (SGR 0): its colours, attributes
  // and character. Used to repaint every cell the window touched.
  std::array<std::string, kScreenCells> repaint;
  // Sent after the repaint: the shell's cursor position, visibility and
  // shape, and its pen (SGR) as it was.
  std::string restoreState;
  // After the terminal was resized while the window was up (it may have
  // moved or lost cells anywhere, the window's among them): gives the
  // shell's terminal and the shadow the new size and returns the bytes that
  // paint the shell's whole screen again, its state included.
  std::function<std::string()> repaintAfterResize;
};

}  // namespace platform
