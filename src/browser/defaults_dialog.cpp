// The defaults dialog: the six values of the configuration record, edited
// one at a time and written to the file when the last one is confirmed.
#include "browser/defaults_dialog.h"

#include <array>
#include <string>
#include <string_view>

#include "browser/browser_context.h"
#include "records/config_file.h"
#include "records/record_form.h"
#include "toolkit/field_editor.h"
#include "toolkit/screen.h"

namespace {

constexpr WindowRect kDefaultsWindow{8, 22, 18, 58};
constexpr std::string_view kDefaultsTitle = " [ Defaults ] ";
constexpr int kLabelColumn = 24;

// The layout data holds the twelve form rows first, then the six entries.
constexpr int kFirstEntryRow = 12;
constexpr int kEntries = 6;

// What each entry edits, and the one-letter answers it accepts (none: any
// text). An empty answer is always accepted.
struct EntryMeaning {
  FieldSpan field;
  std::string_view answers;
};
constexpr std::array<EntryMeaning, kEntries> kEntryMeanings{{
    {config_field::kCity, ""},
    {config_field::kState, ""},
    {config_field::kZip, ""},
    {config_field::kAreaCode, ""},
    {config_field::kConfirmDelete, "YN"},
    {config_field::kSortOn, "FL"},
}};
// The sort entry blinks only the letters of its two answers, F and L.
constexpr int kSortEntry = 5;
constexpr std::array<int, 2> kSortAnswerPositions{9, 15};  // in its label, from 1

const FormField& EntryLayout(int i) { return kLayoutData[static_cast<size_t>(kFirstEntryRow + i)]; }

void DrawDialog(BrowserContext& ctx) {
  const ColorRoles& colors = ctx.ui.colors;
  ctx.ui.dialogWindow = kDefaultsWindow;  // the key-state indicators go on its edge
  SetColor(ctx.ui, colors.bright, colors.back);
  DrawWindow(ctx.ui, ctx.ui.dialogWindow, kDefaultsTitle);
  SetColor(ctx.ui, colors.text, colors.back);
  for (int i = 0; i < kEntries; ++i) {
    WriteTextAt(ctx.ui, EntryLayout(i).row, kLabelColumn, EntryLayout(i).label);
  }
}

void ShowLabelEditing(BrowserContext& ctx, int i) {
  const ColorRoles& colors = ctx.ui.colors;
  const FormField& entry = EntryLayout(i);
  SetColor(ctx.ui, colors.bright + colors.blink, colors.back);
  WriteTextAt(ctx.ui, entry.row, kLabelColumn, entry.label + " ");
  if (i != kSortEntry) return;
  SetColor(ctx.ui, colors.text, colors.back);
  WriteTextAt(ctx.ui, entry.row, kLabelColumn, entry.label);
  SetColor(ctx.ui, colors.bright + colors.blink, colors.back);
  for (int position : kSortAnswerPositions) {
    const int column = kLabelColumn + position - 1;
    WriteTextAt(ctx.ui, entry.row, column,
                entry.label.substr(static_cast<size_t>(position - 1), 1));
  }
}

// An answer entry takes only its letters, in either case, or nothing.
bool IsAcceptedAnswer(std::string_view answers, const std::string& text) {
  if (text.empty()) return true;
  return text.size() == 1 && answers.find(text[0]) != std::string_view::npos;
}

// Walks the entries from the first; true when the sixth was confirmed,
// false on Esc. Values confirmed on the way stay in the record either way.
bool EditEntries(BrowserContext& ctx) {
  const ColorRoles& colors = ctx.ui.colors;
  ConfigRecord& record = ctx.config.record;
  int i = 0;
  for (;;) {
    const FormField& entry = EntryLayout(i);
    const EntryMeaning& meaning = kEntryMeanings[static_cast<size_t>(i)];
    std::string value = record.Get(meaning.field);
    ShowLabelEditing(ctx, i);
    SetColor(ctx.ui, colors.bright, colors.back);
    GotoRowColumn(ctx.ui, entry.row, entry.column);
    std::string type(1, entry.type);
    std::string text = EditField(ctx.ui, type, entry.length, value);
    SetColor(ctx.ui, colors.text, colors.back);
    WriteTextAt(ctx.ui, entry.row, kLabelColumn, entry.label);

    int key = ctx.ui.editor.lastExitKey;
    if (key == kExitEsc) return false;
    if (key == kExitUp) {
      i = (i + kEntries - 1) % kEntries;
      continue;
    }
    if (key == kExitDown) {
      i = (i + 1) % kEntries;
      continue;
    }
    if (!meaning.answers.empty()) {
      text = UpperCase437(text);
      if (!IsAcceptedAnswer(meaning.answers, text)) key = kExitNone;
    }
    if (key != kExitEnter) continue;  // edited again, the text dropped
    record.Set(meaning.field, text);  // an empty answer is stored as spaces
    if (++i == kEntries) return true;
  }
}

}  // namespace

void DefaultsDialog(BrowserContext& ctx) {
  const SavedScreen underneath = SaveScreen(ctx.ui);
  DrawDialog(ctx);
  ResetConfigRecord(ctx.config.record);
  ReadConfigRecord(ctx.config);
  if (EditEntries(ctx)) WriteConfigRecord(ctx.config);
  RestoreScreen(ctx.ui, underneath);
}
