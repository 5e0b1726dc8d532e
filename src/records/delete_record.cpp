#include "records/delete_record.h"

#include "base/key_codes.h"
#include "records/list_geometry.h"
#include "records/records_context.h"

namespace {

constexpr char kTitle[] = " [Confirm Deletion] ";

// Asks "OK to DELETE: name" until Y, N or Esc (as N) is typed.
char AskConfirmation(RecordsContext& ctx, int entry) {
  const ColorRoles& c = ctx.ui.colors;
  const SavedScreen saved = SaveScreen(ctx.ui);
  ctx.ui.dialogWindow = {kListTop + 5, kListLeft + 1, kListTop + 5 + 2, kListRight - 1};
  const WindowRect& window = ctx.ui.dialogWindow;
  SetColor(ctx.ui, c.bright, c.back);
  DrawWindow(ctx.ui, window, kTitle);
  SetColor(ctx.ui, c.text, c.back);
  WriteTextAt(ctx.ui, window.top + 1, window.left + 2, "OK to ");
  SetColor(ctx.ui, c.text + c.blink, c.back);
  WriteText(ctx.ui, "DELETE: ");
  SetColor(ctx.ui, c.bright, c.back);
  const std::string_view name =
      ctx.records.keys.EntryText(entry).substr(key_column::kName.offset, key_column::kName.width);
  WriteText(ctx.ui, TrimRight(name) + " ");

  // Keys typed before the question never answer it.
  FlushKeyboard(ctx.ui);
  PlayAlarm(ctx.ui);
  char answer = 0;
  while (answer != 'Y' && answer != 'N') {
    const platform::Key key = WaitAndReadKey(ctx.ui);
    if (key.character == 0) continue;  // extended keys are ignored
    answer = key.character == key_char::kEscape ? 'N' : UpperCase437(static_cast<char>(key.character));
  }
  // The list is drawn again next; the screen goes back as it was meanwhile.
  RestoreScreen(ctx.ui, saved);
  return answer;
}

}  // namespace

void DeleteRecord(RecordsContext& ctx, int entry) {
  KeyTable& keys = ctx.records.keys;
  if (entry < 2 || entry > kTableEntries || IsFreeEntry(keys, entry)) return;
  char answer = 'Y';
  if (ctx.config.record.ConfirmDelete() != 'N') answer = AskConfirmation(ctx, entry);
  if (answer != 'Y') return;

  const int n = RecordNumberOf(keys, entry);
  RemoveEntry(keys, entry);
  BlankRecordFields(ctx.records.buffer);
  if (n != 0) WriteRecord(ctx.records, n);
}
