// The print menu: a layout chosen by its letter, then the range of names
// from the first to the last name, a confirmation, and the printing.
#include "browser/print_menu.h"

#include <array>
#include <string>
#include <string_view>

#include "base/key_codes.h"
#include "browser/browser_context.h"
#include "printing/reports.h"
#include "toolkit/field_editor.h"
#include "toolkit/screen.h"

namespace {

constexpr WindowRect kPrintMenuWindow{9, 22, 18, 58};
constexpr WindowRect kRangeWindow{11, 24, 17, 57};
constexpr int kMenuColumn = 24;
constexpr int kFirstItemRow = 11;
constexpr int kChoiceRow = 17;
constexpr int kFromRow = 13, kToRow = 14, kLabelColumn = 26;
constexpr int kConfirmRow = 16, kConfirmColumn = 26;
constexpr int kNameWidth = 10;

struct MenuItem {
  char kind;
  std::string_view text;
};
constexpr std::array<MenuItem, 4> kMenuItems{{
    {'L', "Listing/Report (8 x 10 Paper)"},
    {'1', "1-Up Lables    (Avery #4013)"},
    {'2', "2-Up Lables    (Avery #5161)"},
    {'R', "Rolodex(tm)    (Avery #4168)"},
}};

// The words shown for the empty ends of the range (exact capitals only).
constexpr std::string_view kFirstWord = "First";
constexpr std::string_view kLastWord = "Last";

// Draws the menu and asks for a layout; 0 when Esc closes it.
char ChooseLayout(BrowserContext& ctx) {
  const ColorRoles& colors = ctx.ui.colors;
  ctx.ui.dialogWindow = kPrintMenuWindow;
  SetColor(ctx.ui, colors.bright, colors.back);
  DrawWindow(ctx.ui, ctx.ui.dialogWindow, " [ Print Menu ] ");
  SetColor(ctx.ui, colors.text, colors.back);
  for (size_t n = 0; n < kMenuItems.size(); ++n) {
    WriteTextAt(ctx.ui, kFirstItemRow + static_cast<int>(n), kMenuColumn, kMenuItems[n].text);
  }
  SetColor(ctx.ui, colors.bright, colors.back);
  for (size_t n = 0; n < kMenuItems.size(); ++n) {
    WriteTextAt(ctx.ui, kFirstItemRow + static_cast<int>(n), kMenuColumn,
                std::string(1, kMenuItems[n].kind));
  }
  for (;;) {
    SetColor(ctx.ui, colors.text, colors.back);
    WriteTextAt(ctx.ui, kChoiceRow, kMenuColumn, "Enter Choice: ");
    FlushKeyboard(ctx.ui);
    const platform::Key key = WaitAndReadKey(ctx.ui);
    if (key.character == key_char::kEscape) return 0;
    const char choice = UpperCase437(static_cast<char>(key.character));
    for (const MenuItem& item : kMenuItems) {
      if (key.character != 0 && item.kind == choice) return choice;
    }
  }
}

// Edits one end of the range; the empty end is offered as its word.
// Returns the field editor's result.
std::string EditRangeName(BrowserContext& ctx, const std::string& name,
                          std::string_view emptyWord) {
  std::string type = "S";
  std::string text = name.empty() ? std::string(emptyWord) : name;
  return EditField(ctx.ui, type, kNameWidth, text);
}

// The first and last name of the range; false when Esc goes back to the menu.
bool RangeSelection(BrowserContext& ctx, std::string& fromName, std::string& toName) {
  const ColorRoles& colors = ctx.ui.colors;
  ctx.ui.dialogWindow = kRangeWindow;
  SetColor(ctx.ui, colors.bright, colors.back);
  DrawWindow(ctx.ui, ctx.ui.dialogWindow, " [ Range Selection ] ");
  fromName.clear();
  toName.clear();

  bool onFirstName = true;
  for (;;) {
    if (onFirstName) {
      SetColor(ctx.ui, colors.text, colors.back);
      WriteTextAt(ctx.ui, kFromRow, kLabelColumn, "From Name: ");
      const std::string result = EditRangeName(ctx, fromName, kFirstWord);
      if (ctx.ui.editor.lastExitKey == kExitEsc) return false;
      if (IsAllSpaces(result)) {
        fromName.clear();  // edited again, with "First" shown
        continue;
      }
      fromName = result == kFirstWord ? std::string() : result;
      onFirstName = false;
    } else {
      SetColor(ctx.ui, colors.text, colors.back);
      WriteTextAt(ctx.ui, kToRow, kLabelColumn, "  To Name: ");
      SetColor(ctx.ui, colors.bright, colors.back);
      const std::string result = EditRangeName(ctx, toName, kLastWord);
      const int exitKey = ctx.ui.editor.lastExitKey;
      if (exitKey == kExitEsc || exitKey == kExitUp) {
        onFirstName = true;
        continue;
      }
      if (IsAllSpaces(result)) {
        toName.clear();  // edited again, with "Last" shown
        continue;
      }
      toName = result == kLastWord ? std::string() : result;
      return true;
    }
  }
}

// Any key but Esc starts the printing.
bool ConfirmPrinting(BrowserContext& ctx) {
  GotoRowColumn(ctx.ui, kConfirmRow, kConfirmColumn);
  PlayAlarm(ctx.ui);
  SetColor(ctx.ui, ctx.ui.colors.bright, ctx.ui.colors.back);
  WriteText(ctx.ui, "Press <Enter> to Print ");
  FlushKeyboard(ctx.ui);
  return WaitAndReadKey(ctx.ui).character != key_char::kEscape;
}

}  // namespace

void PrintMenu(BrowserContext& ctx) {
  const SavedScreen listScreen = SaveScreen(ctx.ui);
  for (;;) {
    const char kind = ChooseLayout(ctx);
    if (kind == 0) break;
    std::string fromName, toName;
    if (!RangeSelection(ctx, fromName, toName)) continue;
    if (!ConfirmPrinting(ctx)) continue;
    PrintRange(ctx.forPrinting, kind, fromName, toName);
    break;
  }
  RestoreScreen(ctx.ui, listScreen);
}
