#include "toolkit/status_line.h"

#include <algorithm>
#include <string>

#include "shell/program_context.h"

namespace {

// The indicators end this many columns left of the window's right edge.
constexpr int kGapBeforeCorner = 2;

std::string IndicatorText(const KeyStateFlags& states) {
  std::string text = states.insert ? " Ins " : " Ovr ";
  text += states.capsLock ? " Caps " : "     ";
  text += states.numLock ? " Num " : "     ";
  std::replace(text.begin(), text.end(), ' ', cp437::kDoubleHorizontal);
  return text;
}

}  // namespace

KeyStateFlags ReadKeyStates(ProgramContext& ctx) {
  const platform::LockStates locks = ctx.console.ReadLockStates();
  return KeyStateFlags{ctx.editor.insertState, locks.capsLock, locks.numLock, locks.scrollLock};
}

void ShowKeyStates(ProgramContext& ctx) {
  const KeyStateFlags states = ReadKeyStates(ctx);
  EditorState& shown = ctx.editor;
  const int insert = states.insert ? 1 : 0, caps = states.capsLock ? 1 : 0,
            num = states.numLock ? 1 : 0;
  if (insert == shown.shownInsert && caps == shown.shownCaps && num == shown.shownNum) return;
  const int savedRow = ctx.screen.cursorRow, savedColumn = ctx.screen.cursorColumn;
  const int savedForeground = ctx.screen.foreground, savedBackground = ctx.screen.background;
  shown.shownInsert = insert;
  shown.shownCaps = caps;
  shown.shownNum = num;

  const std::string text = IndicatorText(states);
  const int row = ctx.dialogWindow.bottom;
  const int column = ctx.dialogWindow.right - static_cast<int>(text.size()) - kGapBeforeCorner;
  // Without a dialog on the screen there is no edge to draw on.
  if (row >= 1 && row <= kScreenRows && column >= 1 && column <= kScreenColumns) {
    const uint8_t frame = AttributeAt(ctx, row, column);
    SetColor(ctx, frame & 15, frame / 16);
    WriteTextAt(ctx, row, column, text);
  }
  GotoRowColumn(ctx, savedRow, savedColumn);
  SetColor(ctx, savedForeground, savedBackground);
}
