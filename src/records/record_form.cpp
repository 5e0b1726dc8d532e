/*
 * Shows one name in a window over the list, lets the user edit its twelve fields and stores the
 * result. RecordForm fills the shared record buffer from the file or from the configured defaults,
 * DrawForm paints the window, and EditFields moves between the fields, putting a value back into
 * the buffer only on Enter. The key entry and the record are written only after Enter on the last
 * field, so a cancelled form stores neither. The editor's lastExitKey steers the loop, and
 * StoreZip can reset it to keep the user on the zip code.
 */
#include "records/record_form.h"

#include <algorithm>
#include <optional>

#include "records/list_geometry.h"
#include "records/records_context.h"
#include "toolkit/phone_editor.h"

// The first twelve entries must keep the order of kFormRecordFields, because a form field's number
// indexes both. Their rows count from the top of the form window. The zip code has length 10, one
// more than its nine stored characters, to make room for the dash.
const std::array<FormField, kFormFields + kDefaultsFields> kLayoutData{{
    {'S', 20, "First Name:", 2, 12},
    {'S', 3, "Title:", 2, 48},
    {'S', 40, "Last Name:", 3, 12},
    {'S', 40, "Street:", 4, 12},
    {'S', 40, "Suite/PO#", 5, 12},
    {'S', 40, "City:", 6, 12},
    {'S', 2, "State:", 7, 12},
    {'N', 10, "Zip Code:", 7, 27},
    {'T', 14, "Phone #1", 8, 12},
    {'T', 14, "Phone #2", 8, 38},
    {'S', 40, "Notes:", 10, 12},
    {'S', 40, "      ", 11, 12},
    // The defaults dialog.
    {'S', 20, "City Name:", 10, 35},
    {'S', 2, "State    :", 11, 35},
    {'N', 9, "Zip Code :", 12, 35},
    {'N', 3, "Area Code:", 13, 35},
    {'S', 1, "Confirm Deletions?", 15, 43},
    {'S', 1, "Sort on First/Last name:", 16, 49},
}};

namespace {

// The record field behind each form field, in form order.
constexpr std::array<FieldSpan, kFormFields> kFormRecordFields{
    name_field::kFirstName, name_field::kTitle,  name_field::kLastName, name_field::kStreet,
    name_field::kSuite,     name_field::kCity,   name_field::kState,    name_field::kZip,
    name_field::kPhone1,    name_field::kPhone2, name_field::kNotes1,   name_field::kNotes2,
};
// Form fields are numbered from 1, so array lookups use i - 1. These numbers must follow any
// change in the field order.
constexpr int kZipField = 8, kPhone1Field = 9, kPhone2Field = 10, kLastField = 12;
// Fields 1 to 6 show their values from column 24 on, lined up.
constexpr int kLinedUpFields = 6, kLinedUpColumn = 24, kLinedUpBefore = 26;
// The label starts at column 27, is 9 characters long and is followed by two spaces: 27 + 9 + 2 =
// 38.
constexpr int kZipShownColumn = 38;
constexpr int kFormLeft = 10, kFormRight = 70;

constexpr char kTitle[] = " [Name Details] ";
constexpr char kSaveHint[] = " <Enter> = Save ";
constexpr int kSaveHintFromRight = 16 + 29;  // column 25
constexpr int kCancelHintColumn = 26;

std::string MoveHint() {
  return std::string(" ") + cp437::kUpArrow + "/" + cp437::kDownArrow + " to Move, <Esc>=Cancel ";
}
// Puts back what the save hint covered on the bottom border. The hint fills columns 25 to 40; the
// cancel text begins at 26 and takes 13 columns, and the two border characters fill 39 and 40.
// Column 25 is a space in both texts.
std::string CancelHintAndEdge() {
  return std::string("<Esc>=Cancel ") + cp437::kDoubleHorizontal + cp437::kDoubleHorizontal;
}

std::string WithoutZeroBytes(std::string text) {
  std::erase(text, '\0');
  return text;
}
// Keeps the length of the text, so values stay in their columns; WithoutZeroBytes shortens it
// instead, for the editor.
std::string ZeroBytesAsSpaces(std::string text) {
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

// "123456789" becomes "12345-6789". The text needs at least five characters, as substr(5) throws
// on a shorter one.
std::string ZipShown(std::string_view zip) {
  return std::string(zip.substr(0, 5)) + "-" + std::string(zip.substr(5));
}

std::string StoredText(const RecordsContext& ctx, int i) {
  return GetField(ctx.records.buffer, kFormRecordFields[static_cast<size_t>(i - 1)]);
}

// The value of field i as the form shows it, and as it is edited.
std::string ShownValue(const RecordsContext& ctx, int i) {
  const std::string stored = StoredText(ctx, i);
  if (i == kZipField) return ZipShown(stored);
  if (i == kPhone1Field || i == kPhone2Field) return PhoneInStyle(stored, kPhoneStyleSpaced);
  return stored;
}
std::string EditedValue(const RecordsContext& ctx, int i) {
  const std::string stored = StoredText(ctx, i);
  if (i == kZipField) return ZipShown(stored);
  return stored;  // a telephone number goes to the editor as stored
}

// Writes the label of field i and the two spaces after it; the cursor is
// then where the value begins.
void WriteLabelAndGap(RecordsContext& ctx, const FormField& field, int i) {
  WriteTextAt(ctx.ui, ctx.ui.dialogWindow.top + field.row, field.column, field.label + "  ");
  // "First Name:" leaves the cursor at column 25 and "Suite/PO#" at 23; both go to 24. "Title:" is
  // among the first six fields too, but ends at column 56 and is left there.
  if (i <= kLinedUpFields && ctx.ui.screen.cursorColumn < kLinedUpBefore) {
    GotoRowColumn(ctx.ui, ctx.ui.screen.cursorRow, kLinedUpColumn);
  }
}

void DrawForm(RecordsContext& ctx, FormMode mode) {
  const ColorRoles& c = ctx.ui.colors;
  ctx.ui.dialogWindow = {kListTop + 2, kFormLeft, kListBottom - 2, kFormRight};
  SetColor(ctx.ui, c.back, c.text);
  DrawWindow(ctx.ui, ctx.ui.dialogWindow, kTitle);
  WriteTextAt(ctx.ui, ctx.ui.dialogWindow.bottom, ctx.ui.dialogWindow.left + 2, MoveHint());
  for (int i = 1; i <= kFormFields; ++i) {
    SetColor(ctx.ui, c.bright, c.text);
    WriteLabelAndGap(ctx, ctx.formLayout[static_cast<size_t>(i - 1)], i);
    // A new name gets labels only; defaults already in the buffer come up when their field is
    // edited.
    if (mode == FormMode::Edit) {
      SetColor(ctx.ui, c.back, c.text);
      WriteText(ctx.ui, ZeroBytesAsSpaces(ShownValue(ctx, i)));
    }
  }
}

// The zip code is edited as 12345-6789 and kept as nine characters; any
// length but 0, 5, 6, 9 or 10 empties it and offers the field again.
void StoreZip(RecordsContext& ctx, std::string result) {
  switch (result.size()) {
    // Position 5 is skipped as the dash: "12345-6789" becomes "123456789". In the next case
    // "12345-" loses its trailing dash.
    case 10: result = result.substr(0, 5) + result.substr(6, 4); break;
    case 6: result = result.substr(0, 5); break;
    case 0: case 5: case 9: break;
    default:
      Beep(ctx.ui);
      result.clear();
      // EditFields looks at this key again after storing and, finding kExitNone, stays on the zip
      // code.
      ctx.ui.editor.lastExitKey = kExitNone;
  }
  // Nine digits may have been typed without a dash, so the value is shown again in its dashed
  // form.
  if (result.size() > 5) {
    SetColor(ctx.ui, ctx.ui.colors.back, ctx.ui.colors.text);
    WriteTextAt(ctx.ui, ctx.ui.dialogWindow.top + ctx.formLayout[kZipField - 1].row, kZipShownColumn,
                result.substr(0, 5) + "-" + result.substr(result.size() - 4));
  }
  SetField(ctx.records.buffer, name_field::kZip, result);
}

void StorePhone(RecordsContext& ctx, FieldSpan field, std::string_view result) {
  SetField(ctx.records.buffer, field, StoredPhoneOf(result));
}

void StoreField(RecordsContext& ctx, int i, const std::string& result) {
  if (i == kZipField) {
    StoreZip(ctx, result);
  } else if (i == kPhone1Field || i == kPhone2Field) {
    StorePhone(ctx, kFormRecordFields[static_cast<size_t>(i - 1)], result);
  } else {
    SetField(ctx.records.buffer, kFormRecordFields[static_cast<size_t>(i - 1)], result);
  }
}

// Edits field i once: the label blinks, the save hint shows on the last field.
std::string EditFormField(RecordsContext& ctx, int i) {
  const ColorRoles& c = ctx.ui.colors;
  const FormField& field = ctx.formLayout[static_cast<size_t>(i - 1)];
  const WindowRect& window = ctx.ui.dialogWindow;
  std::string work = WithoutZeroBytes(EditedValue(ctx, i));
  if (i == kLastField) {
    SetColor(ctx.ui, c.back + c.blink, c.text);
    WriteTextAt(ctx.ui, window.bottom, window.right - kSaveHintFromRight, kSaveHint);
  }
  SetColor(ctx.ui, c.back + c.blink, c.text);
  // EditField is given no position, so the cursor has to be left at the start of the value just
  // before it is called.
  WriteLabelAndGap(ctx, field, i);
  SetColor(ctx.ui, c.back, c.text);
  std::string type(1, field.type);
  const std::string result = ZeroBytesAsSpaces(EditField(ctx.ui, type, field.length, work));
  SetColor(ctx.ui, c.bright, c.text);
  // Only the label is written again, now steady. The gap after "First Name:" covers columns 23 and
  // 24, and writing it here would blank the first character of the value.
  WriteTextAt(ctx.ui, window.top + field.row, field.column, field.label);
  if (i == kLastField) {
    SetColor(ctx.ui, c.back, c.text);
    WriteTextAt(ctx.ui, window.bottom, kCancelHintColumn, CancelHintAndEdge());
  }
  return result;
}

// Walks the fields; true when the form was completed with Enter on the
// last field, false when it was cancelled with Esc.
bool EditFields(RecordsContext& ctx) {
  int i = 1;
  for (;;) {
    const std::string result = EditFormField(ctx, i);
    switch (ctx.ui.editor.lastExitKey) {
      case kExitEsc:
        return false;
      case kExitUp:
        // Up and Down drop what was typed in the field, since only Enter stores it. Both wrap
        // around, so Up from field 1 reaches field 12, where Enter completes the form without a
        // visit to the others.
        i = i == 1 ? kFormFields : i - 1;
        break;
      case kExitDown:
        i = i == kFormFields ? 1 : i + 1;
        break;
      case kExitEnter:
        StoreField(ctx, i, result);
        // StoreField may have changed the exit key, so it is tested a second time before moving
        // on.
        if (ctx.ui.editor.lastExitKey == kExitNone) break;
        if (++i > kFormFields) return true;
        break;
      default:
        break;
    }
  }
}

void FillInDefaults(RecordsContext& ctx) {
  const ConfigRecord& config = ctx.config.record;
  NameRecord& buffer = ctx.records.buffer;
  const std::pair<FieldSpan, FieldSpan> copied[] = {
      {config_field::kCity, name_field::kCity},
      {config_field::kState, name_field::kState},
      {config_field::kZip, name_field::kZip},
  };
  for (const auto& [from, to] : copied) {
    const std::string value = config.Get(from);
    if (!TrimBoth(value).empty()) SetField(buffer, to, value);
  }
  const std::string areaCode = config.Get(config_field::kAreaCode);
  if (!TrimBoth(areaCode).empty()) {
    // Both telephone numbers start out with the area code, leaving the user to type the rest.
    SetField(buffer, name_field::kPhone1, areaCode);
    SetField(buffer, name_field::kPhone2, areaCode);
  }
}

}  // namespace

void RecordForm(RecordsContext& ctx, FormMode mode, int entry) {
  KeyTable& keys = ctx.records.keys;
  int e = entry, n = 0;
  if (mode == FormMode::Add) {
    // The place is found before the form opens, so a full table is reported before anything is
    // typed. The entry argument is not used when adding.
    const std::optional<Allocation> allocation = AllocateEntry(keys);
    if (!allocation) {
      ShowTableFullNotice(ctx.ui);
      return;
    }
    e = allocation->entry;
    n = allocation->recordNumber;
  } else {
    n = RecordNumberOf(keys, e);
    if (n == 0) return;  // no name there to change
  }
  // The buffer is shared and may still hold another name; FillInDefaults sets only some fields and
  // would leave the rest of it.
  BlankRecordFields(ctx.records.buffer);
  if (mode == FormMode::Edit) {
    ReadRecord(ctx.records, n);
  } else {
    FillInDefaults(ctx);
  }

  const SavedScreen saved = SaveScreen(ctx.ui);
  DrawForm(ctx, mode);
  const bool completed = EditFields(ctx);
  // Comes before the test for completion, so that a cancelled form also gives the list its screen
  // back.
  RestoreScreen(ctx.ui, saved);
  SetColor(ctx.ui, ctx.ui.colors.text, ctx.ui.colors.back);
  if (!completed) return;

  // Fields the user passed over with Up or Down may still hold the zero
  // bytes of a place never written; they must not reach the file.
  NameRecord& buffer = ctx.records.buffer;
  std::replace(buffer.begin(), buffer.begin() + name_field::kTextBytes, '\0', ' ');
  // The key is built from the same buffer that is written below and carries record number n, which
  // ties the list entry to its record. It must follow the replacement of zero bytes, or they would
  // get into the key.
  const std::optional<std::string> key = MakeKeyEntry(buffer, n, ctx.config.record.SortOn());
  if (!key) return;  // no name: nothing is stored
  keys.SetEntry(e, *key);
  WriteRecord(ctx.records, n);
}

void ShowTableFullNotice(Ui& ui) {
  const SavedScreen saved = SaveScreen(ui);
  SetColor(ui, ui.colors.bright + ui.colors.blink, ui.colors.back);
  // The frame takes rows 9 and 12, leaving rows 10 and 11 for the two lines of text.
  DrawWindow(ui, 9, 15, 12, 70, "");
  Beep(ui);
  Beep(ui);
  SetColor(ui, ui.colors.bright, ui.colors.back);
  WriteTextAt(ui, 10, 24, "MAXIMUM NUMBER OF NAMES REACHED.");
  WriteTextAt(ui, 11, 20, "You Must Delete Names Before Adding New Records");
  Pause(ui, 3);
  PauseWithKey(ui, 5);
  RestoreScreen(ui, saved);
}
