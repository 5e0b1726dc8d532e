// The F10 options menu over the name list: the defaults, locating a name,
// printing and removing the resident copy, each chosen by its first letter.
#include "browser/options_menu.h"

#include <array>
#include <string_view>

#include "base/key_codes.h"
#include "browser/browser_context.h"
#include "browser/defaults_dialog.h"
#include "browser/locate_dialog.h"
#include "browser/print_menu.h"
#include "toolkit/screen.h"

namespace {

constexpr WindowRect kMenuWindow{9, 24, 18, 57};
constexpr std::string_view kMenuTitle = " [ Options Menu ] ";
constexpr std::string_view kCloseHint = " <Esc>=Close Menu ";

// The four items; each is chosen by its first letter.
struct MenuItem {
  int row;
  std::string_view text;
};
constexpr int kItemColumn = 28;
constexpr std::array<MenuItem, 4> kMenuItems{{
    {11, "Set Default Values"},
    {12, "Locate a Name"},
    {13, "Print Report/Labels"},
    {14, "Un-Install ADDRIBOX"},
}};
constexpr std::string_view kChoiceLetters = "SLPU";

constexpr int kPromptRow = 17, kPromptColumn = 29;
constexpr std::string_view kPrompt = "Enter an option# ";

constexpr WindowRect kRefusalWindow{10, 19, 12, 62};
constexpr std::string_view kRefusalTitle = " [UnInstall Error!] ";
constexpr int kRefusalRow = 11, kRefusalColumn = 21;
constexpr double kRefusalSeconds = 4;

void DrawMenu(BrowserContext& ctx) {
  const ColorRoles& colors = ctx.ui.colors;
  ctx.ui.dialogWindow = kMenuWindow;
  SetColor(ctx.ui, colors.bright, colors.back);
  DrawWindow(ctx.ui, ctx.ui.dialogWindow, kMenuTitle);
  // The hint sits in the bottom edge, ending one column left of the corner.
  SetColor(ctx.ui, colors.text, colors.back);
  const int hintColumn = kMenuWindow.right - static_cast<int>(kCloseHint.size()) - 1;
  WriteTextAt(ctx.ui, kMenuWindow.bottom, hintColumn, kCloseHint);
  PlayChirp(ctx.ui);
  for (const MenuItem& item : kMenuItems) WriteTextAt(ctx.ui, item.row, kItemColumn, item.text);
  SetColor(ctx.ui, colors.bright, colors.back);
  for (const MenuItem& item : kMenuItems) {
    WriteTextAt(ctx.ui, item.row, kItemColumn, item.text.substr(0, 1));
  }
}

// Asks until Esc or a choice letter arrives; keys typed before the prompt
// never choose, and other keys just ask again.
char ReadMenuChoice(BrowserContext& ctx) {
  for (;;) {
    SetColor(ctx.ui, ctx.ui.colors.text, ctx.ui.colors.back);
    WriteTextAt(ctx.ui, kPromptRow, kPromptColumn, kPrompt);
    ShowCursor(ctx.ui);
    FlushKeyboard(ctx.ui);
    const platform::Key key = WaitAndReadKey(ctx.ui);
    const char choice = UpperCase437(static_cast<char>(key.character));
    if (choice == key_char::kEscape) return choice;
    // An extended key has character 0, which is no choice letter.
    if (kChoiceLetters.find(choice) != std::string_view::npos) return choice;
  }
}

// The resident copy cannot go now: say so for a few seconds over the list.
void ShowRefusedRemoval(BrowserContext& ctx) {
  const ColorRoles& colors = ctx.ui.colors;
  const SavedScreen underneath = SaveScreen(ctx.ui);
  ctx.ui.dialogWindow = kRefusalWindow;
  SetColor(ctx.ui, colors.bright, colors.back);
  DrawWindow(ctx.ui, ctx.ui.dialogWindow, kRefusalTitle);
  SetColor(ctx.ui, colors.text + colors.blink, colors.back);
  WriteTextAt(ctx.ui, kRefusalRow, kRefusalColumn, "Warning! ");
  SetColor(ctx.ui, colors.bright, colors.back);
  WriteText(ctx.ui, "Unable to UnInstall. Try Later ");
  FlushKeyboard(ctx.ui);
  PlayAlarm(ctx.ui);
  // A key ends the wait early and stays pending; the menu discards it.
  PauseWithKey(ctx.ui, kRefusalSeconds);
  RestoreScreen(ctx.ui, underneath);
}

}  // namespace

bool OptionsMenu(BrowserContext& ctx) {
  // Saved once: every return to the list puts back exactly this screen.
  const SavedScreen list = SaveScreen(ctx.ui);
  for (;;) {
    DrawMenu(ctx);
    const char choice = ReadMenuChoice(ctx);
    RestoreScreen(ctx.ui, list);
    switch (choice) {
      case key_char::kEscape:
        return false;
      case 'S':
        DefaultsDialog(ctx);
        break;
      case 'L':
        if (LocateDialog(ctx)) return false;  // the list shows the name found
        break;
      case 'P':
        PrintMenu(ctx);
        break;
      case 'U':
        if (ctx.frame.CanRemoveResident()) return true;
        ShowRefusedRemoval(ctx);
        break;
    }
  }
}
