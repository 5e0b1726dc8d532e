/*
 * Fills the image in character and attribute pairs; current colours and cursor shape stay
 * unchanged.
 */
#include "base/text_screen.h"

void ClearTextScreen(TextScreen& screen) {
  for (size_t i = 0; i < kScreenCells; ++i) {
    screen.cells[2 * i] = ' ';
    screen.cells[2 * i + 1] = 7;
  }
  screen.written.set();
  screen.charactersWritten.set();
  screen.cursorRow = 1;
  screen.cursorColumn = 1;
}
