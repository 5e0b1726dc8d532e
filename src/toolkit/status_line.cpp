/*
 * Shows the insert, Caps and Num states on the dialog's bottom edge, redrawing only on a change.
 * ShowKeyStates reads the states, compares them with those kept in ui.editor, and then overwrites
 * part of the frame in the frame's own colour.
 */
#include "toolkit/status_line.h"

#include <algorithm>
#include <string>

#include "toolkit/ui.h"

namespace {

// The indicators end this many columns left of the window's right edge.
constexpr int kGapBeforeCorner = 2;

// With Caps the text is 16 long, otherwise 15, so its start shifts by one column. Blanks become
// edge characters, so the cell left over when Caps goes off still looks like frame.
std::string IndicatorText(const KeyStateFlags& states) {
  std::string text = states.insert ? " Ins " : " Ovr ";
  text += states.capsLock ? " Caps " : "     ";
  text += states.numLock ? " Num " : "     ";
  std::replace(text.begin(), text.end(), ' ', cp437::kDoubleHorizontal);
  return text;
}

}  // namespace

KeyStateFlags ReadKeyStates(Ui& ui) {
  const platform::LockStates locks = ui.console.ReadLockStates();
  return KeyStateFlags{ui.editor.insertState, locks.capsLock, locks.numLock, locks.scrollLock};
}

void ShowKeyStates(Ui& ui) {
  const KeyStateFlags states = ReadKeyStates(ui);
  EditorState& shown = ui.editor;
  const int insert = states.insert ? 1 : 0, caps = states.capsLock ? 1 : 0,
            num = states.numLock ? 1 : 0;
  // A shown value of 99 never equals 0 or 1, so one such field is enough to force a draw.
  if (insert == shown.shownInsert && caps == shown.shownCaps && num == shown.shownNum) return;
  const int savedRow = ui.screen.cursorRow, savedColumn = ui.screen.cursorColumn;
  const int savedForeground = ui.screen.foreground, savedBackground = ui.screen.background;
  shown.shownInsert = insert;
  shown.shownCaps = caps;
  shown.shownNum = num;

  const std::string text = IndicatorText(states);
  const int row = ui.dialogWindow.bottom;
  const int column = ui.dialogWindow.right - static_cast<int>(text.size()) - kGapBeforeCorner;
  // Without a dialog on the screen there is no edge to draw on.
  if (row >= 1 && row <= kScreenRows && column >= 1 && column <= kScreenColumns) {
    // Takes the colour already on the edge: attribute 31 gives foreground 15 and background 1.
    const uint8_t frame = AttributeAt(ui, row, column);
    SetColor(ui, frame & 15, frame / 16);
    WriteTextAt(ui, row, column, text);
  }
  GotoRowColumn(ui, savedRow, savedColumn);
  SetColor(ui, savedForeground, savedBackground);
}
