// The key-state indicators on the bottom edge of the current dialog.
#pragma once

struct Ui;

// The keyboard's four states; the insert state is the program's own.
struct KeyStateFlags {
  bool insert = false, capsLock = false, numLock = false, scrollLock = false;
};
KeyStateFlags ReadKeyStates(Ui& ui);

// Draws Ins/Ovr, Caps and Num into DialogWindow's bottom edge, right-aligned,
// when one of them differs from what was last shown (ui.editor.shown*; 99
// forces a draw). Cursor and current colour are left as they were.
void ShowKeyStates(Ui& ui);
