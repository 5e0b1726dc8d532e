// Locating a name: the user types the beginning of a name, and the list's
// highlight goes to the first name that begins with it, or else to the
// first name that sorts after it.
#include "browser/locate_dialog.h"

#include <string>
#include <string_view>

#include "browser/browser_context.h"
#include "browser/list_position.h"
#include "records/record_model.h"
#include "toolkit/field_editor.h"
#include "toolkit/screen.h"

namespace {

constexpr WindowRect kLocateWindow{9, 24, 11, 57};
constexpr std::string_view kLocateTitle = " [Enter a Name] ";
constexpr std::string_view kCancelHint = " <Esc>=Cancel Search ";
constexpr int kTextRow = 10, kTextColumn = 29, kTextWidth = 20;
constexpr int kNoticeColumn = 32;
constexpr double kNoticeSeconds = 4;

// Compares the first characters of an entry with the (upper-cased) text:
// a-z fold to A-Z, every other character compares by its code.
int CompareBeginning(const KeyTable& table, int k, std::string_view text) {
  const char* entry = table.Entry(k);
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t have = FoldAsciiLetter(static_cast<uint8_t>(entry[i]));
    const auto want = static_cast<uint8_t>(text[i]);
    if (have != want) return have < want ? -1 : 1;
  }
  return 0;
}

void ShowNoNamesNotice(BrowserContext& ctx) {
  SetColor(ctx.ui, ctx.ui.colors.bright + ctx.ui.colors.blink, ctx.ui.colors.back);
  GotoRowColumn(ctx.ui, kTextRow, kNoticeColumn);
  Beep(ctx.ui);
  WriteText(ctx.ui, "No Names On File");
  // A key ends the wait early and stays pending; the menu discards it.
  PauseWithKey(ctx.ui, kNoticeSeconds);
}

}  // namespace

int LocateNameEntry(const KeyTable& table, std::string_view typed) {
  const std::string text = UpperCase437(typed.substr(0, kKeyEntrySize));
  for (int k = 1; k <= kTableEntries; ++k) {
    if (CompareBeginning(table, k, text) == 0) {
      if (k > 1) return k;
      break;  // only the blank sentinel begins with it
    }
  }
  for (int k = 1; k <= kTableEntries; ++k) {
    if (CompareBeginning(table, k, text) >= 0) return k;
  }
  return 0;
}

bool LocateDialog(BrowserContext& ctx) {
  const ColorRoles& colors = ctx.ui.colors;
  // Nothing is put back here: the list or the menu drawn next covers it.
  ctx.ui.dialogWindow = kLocateWindow;
  SetColor(ctx.ui, colors.bright, colors.back);
  DrawWindow(ctx.ui, ctx.ui.dialogWindow, kLocateTitle);
  // Blanked records of deleted names still count: the file once held names.
  if (DataFileLength(ctx.records) / kRecordSize < 1) {
    ShowNoNamesNotice(ctx);
    return false;
  }
  SetColor(ctx.ui, colors.text, colors.back);
  const int hintColumn = kLocateWindow.right - static_cast<int>(kCancelHint.size()) - 1;
  WriteTextAt(ctx.ui, kLocateWindow.bottom, hintColumn, kCancelHint);

  std::string text;
  do {
    SetColor(ctx.ui, colors.bright, colors.back);
    GotoRowColumn(ctx.ui, kTextRow, kTextColumn);
    std::string type = "S";
    std::string value;
    text = EditField(ctx.ui, type, kTextWidth, value);
    if (ctx.ui.editor.lastExitKey == kExitEsc) return false;
  } while (text.empty());

  PositionOnEntry(ctx.list, LocateNameEntry(ctx.records.keys, text));
  return true;
}
