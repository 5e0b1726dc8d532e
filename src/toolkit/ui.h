// The toolkit's state: the console it draws on and reads keys from, the
// cell buffer, the colour roles, the current dialog's window and the field
// editor's state. The program context holds one; every toolkit procedure
// is given it, and no more of the program.
#pragma once

#include "base/text_screen.h"
#include "terminal/console.h"
#include "toolkit/field_editor.h"
#include "toolkit/screen.h"

struct Ui {
  explicit Ui(platform::Console& console) : console(console) {}

  platform::Console& console;
  TextScreen screen;
  ColorRoles colors;
  WindowRect dialogWindow;  // DialogWindow
  EditorState editor;
};
