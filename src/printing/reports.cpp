// Reports and labels: a range of the key table, in list order, printed as
// a listing, as labels one or two across, or as card-file labels.
#include "printing/reports.h"

#include <array>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/phone_text.h"
#include "printing/printing_context.h"
#include "records/list_geometry.h"
#include "records/record_model.h"
#include "toolkit/screen.h"

namespace {

// One printed layout, by its PrintKind letter.
struct PrintLayout {
  char kind;
  bool twoAcross;         // the right-hand item starts at print column 42
  bool phoneAndNotes;     // telephone line and the two notes lines
  int dashesBeforePhone;  // a line of dashes above the telephone line (0: none)
  int dashesUnderItem;    // dashes under each item closing the row (0: an empty line)
  int emptyLinesAfter;    // empty lines after the closing line
  int rowsPerPage;        // a form feed after this many rows (0: none)
};

constexpr std::array<PrintLayout, 4> kLayouts{{
    // kind, two across, phone and notes, dashes before phone, dashes under
    // item, empty lines after, rows per page
    {'L', true, true, 0, 39, 1, 7},
    {'1', false, false, 0, 0, 1, 0},
    {'2', true, false, 0, 0, 1, 10},
    {'R', false, true, 38, 0, 6, 0},
}};

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kFormFeed = "\x0c\r\n";
constexpr int kRightColumn = 42;    // print column of the right-hand item
constexpr int kNameFitsBelow = 38;  // first + last shorter than this share a line
constexpr int kFromCompareLength = 10;
constexpr int kShownNameWidth = 26;
const std::string kEndOfListName(40, 'z');

// One name, its fields trimmed (and, once tidied, punctuated for print).
struct PrintItem {
  std::string first, last, title, street, suite, city, state, zip;
  std::string phone1, phone2, notes1, notes2;
};

const PrintLayout* LayoutOf(char kind) {
  for (const PrintLayout& layout : kLayouts) {
    if (layout.kind == kind) return &layout;
  }
  return nullptr;
}

// Every printer call and record read of a run passes through here: a
// printer that is not ready gets the printer error window, which retries
// the same call or gives up the run.
template <typename Operation>
bool Attempt(PrintingContext& ctx, Operation operation) {
  for (;;) {
    try {
      operation();
      return true;
    } catch (const RuntimeError& error) {
      if (!ctx.printerError(error.number, error.place)) {
        ctx.printer.Abandon();
        return false;
      }
    }
  }
}

bool Print(PrintingContext& ctx, std::string_view bytes) {
  return Attempt(ctx, [&] { ctx.printer.Write(bytes); });
}

// The first entry whose first ten characters are not below the from name.
int FirstEntryFrom(const KeyTable& table, std::string_view fromName) {
  for (int k = 1; k <= kTableEntries; ++k) {
    if (table.EntryText(k).substr(0, kFromCompareLength).compare(fromName) >= 0) return k;
  }
  return 0;
}

bool PastToName(const KeyTable& table, int k, std::string_view toName) {
  if (toName.empty()) return false;
  return table.EntryText(k).substr(0, toName.size()).compare(toName) > 0;
}

// A stored field, trimmed; control bytes (the zero bytes of a record read
// past the end of the file among them) would upset the printer's layout.
std::string PrintableField(const NameRecord& record, FieldSpan field) {
  std::string text = GetField(record, field);
  for (char& c : text) {
    if (static_cast<uint8_t>(c) < 32) c = ' ';
  }
  return TrimBoth(text);
}

PrintItem ItemOfBuffer(const NameRecord& record) {
  PrintItem item;
  item.first = PrintableField(record, name_field::kFirstName);
  item.last = PrintableField(record, name_field::kLastName);
  item.title = PrintableField(record, name_field::kTitle);
  item.street = PrintableField(record, name_field::kStreet);
  item.suite = PrintableField(record, name_field::kSuite);
  item.city = PrintableField(record, name_field::kCity);
  item.state = PrintableField(record, name_field::kState);
  item.zip = PrintableField(record, name_field::kZip);
  item.phone1 = PrintableField(record, name_field::kPhone1);
  item.phone2 = PrintableField(record, name_field::kPhone2);
  item.notes1 = PrintableField(record, name_field::kNotes1);
  item.notes2 = PrintableField(record, name_field::kNotes2);
  return item;
}

bool ReadItem(PrintingContext& ctx, int k, PrintItem& item) {
  const int recordNumber = RecordNumberOf(ctx.records.keys, k);
  if (!Attempt(ctx, [&] { ReadRecord(ctx.records, recordNumber); })) return false;
  item = ItemOfBuffer(ctx.records.buffer);
  return true;
}

std::string PrintedPhone(const std::string& phone) {
  if (phone.size() == 7) return phone.substr(0, 3) + "-" + phone.substr(3, 4);
  if (phone.size() == 10) return PhoneInStyle(phone, kPhoneStyleSpaced);
  return phone;
}

void TidyItem(PrintItem& item) {
  if (!item.title.empty()) item.first = item.title + " " + item.first;
  if (item.state.size() == 1) {
    item.state = std::string(1, UpperCase437(item.state[0]));
  } else if (!item.state.empty()) {
    item.state = std::string{UpperCase437(item.state.front()), item.state.back()};
  }
  if (item.zip.size() == 9) item.zip = item.zip.substr(0, 5) + "-" + item.zip.substr(5, 4);
  item.phone1 = PrintedPhone(item.phone1);
  item.phone2 = PrintedPhone(item.phone2);
}

// The lines of one row, each ended with CR LF.
struct RowText {
  void Add(std::string_view text) {
    line.append(text);
    column += static_cast<int>(text.size());
  }
  // Spaces up to print column 42; a line already past column 41 is ended
  // first and the new line indented by 41 spaces.
  void AtRightColumn() {
    if (column > kRightColumn - 1) EndLine();
    Add(std::string(static_cast<size_t>(kRightColumn - 1 - column), ' '));
  }
  void EndLine() {
    line.append(kLineEnd);
    column = 0;
    lines.push_back(std::move(line));
    line.clear();
  }

  std::string line;  // the line being built
  int column = 0;     // characters since the last line end
  std::vector<std::string> lines;
};

bool NameFits(const PrintItem& item) {
  return item.first.size() + item.last.size() < static_cast<size_t>(kNameFitsBelow);
}

std::string NameLineText(const PrintItem& item) {
  if (!NameFits(item)) return item.last;
  return item.last + (item.last.empty() ? "" : ", ") + item.first;
}

std::string CityLineText(const PrintItem& item) {
  return item.city + ", " + item.state + " " + item.zip;
}

std::string PhoneLineText(const PrintItem& item) {
  return item.phone2.empty() ? item.phone1 : item.phone1 + "   " + item.phone2;
}

// A line with the same field of both items; the right one is written
// whenever the layout is two across, even for a missing (empty) item.
template <typename Text>
void BothItemsLine(RowText& row, const PrintLayout& layout, const PrintItem& left,
                   const PrintItem& right, Text text) {
  row.Add(text(left));
  if (layout.twoAcross) {
    row.AtRightColumn();
    row.Add(text(right));
  }
  row.EndLine();
}

// A notes line: printed only when one of the items has that note.
void NotesLine(RowText& row, const PrintLayout& layout, const std::string& leftNote,
               const std::string& rightNote) {
  const bool rightHasNote = layout.twoAcross && !rightNote.empty();
  if (leftNote.empty() && !rightHasNote) return;
  row.Add(leftNote);
  if (rightHasNote) {
    row.AtRightColumn();
    row.Add(rightNote);
  }
  row.EndLine();
}

std::vector<std::string> RowLines(const PrintLayout& layout, const PrintItem& left,
                                  const PrintItem& right) {
  RowText row;
  BothItemsLine(row, layout, left, right, NameLineText);

  const bool leftSecondLine = !NameFits(left);
  const bool rightSecondLine = layout.twoAcross && !NameFits(right);
  if (leftSecondLine || rightSecondLine) {
    if (leftSecondLine) row.Add(left.first);
    if (rightSecondLine) {
      row.AtRightColumn();
      row.Add(right.first);
    }
    row.EndLine();
  }

  BothItemsLine(row, layout, left, right, [](const PrintItem& i) { return i.street; });
  BothItemsLine(row, layout, left, right, [](const PrintItem& i) { return i.suite; });
  BothItemsLine(row, layout, left, right, CityLineText);

  if (layout.dashesBeforePhone > 0) {
    row.Add(std::string(static_cast<size_t>(layout.dashesBeforePhone), '-'));
    row.EndLine();
  }
  if (layout.phoneAndNotes) {
    BothItemsLine(row, layout, left, right, PhoneLineText);
    NotesLine(row, layout, left.notes1, right.notes1);
    NotesLine(row, layout, left.notes2, right.notes2);
  }

  if (layout.dashesUnderItem > 0) {
    const std::string dashes(static_cast<size_t>(layout.dashesUnderItem), '-');
    BothItemsLine(row, layout, left, right, [&](const PrintItem&) { return dashes; });
  } else {
    row.EndLine();
  }
  for (int n = 0; n < layout.emptyLinesAfter; ++n) row.EndLine();
  return std::move(row.lines);
}

// The name being printed, on the range window's last line.
void ShowPrintingName(PrintingContext& ctx, const std::string& firstName) {
  SetColor(ctx.ui, ctx.ui.colors.bright, ctx.ui.colors.back);
  WriteTextAt(ctx.ui, kListBottom - 6, kListLeft + 6, PadRight(firstName, kShownNameWidth));
  ctx.ui.console.Present(ctx.ui.screen);
}

}  // namespace

void PrintRange(PrintingContext& ctx, char kind, const std::string& fromName,
                const std::string& toName) {
  const PrintLayout* layout = LayoutOf(kind);
  if (layout == nullptr) return;
  const std::string from = fromName == "First" ? std::string() : fromName;
  const std::string to = toName == "Last" ? kEndOfListName : toName;
  const KeyTable& table = ctx.records.keys;
  const int start = FirstEntryFrom(table, from);

  if (!Attempt(ctx, [&] { ctx.printer.Begin(); })) return;
  if (kind == '2' && !Print(ctx, kLineEnd)) return;

  int rowCount = 0;
  bool pageFull = false;  // the form feed waits for a next row
  for (int i = start; start > 0 && i <= kTableEntries; ++i) {
    if (PastToName(table, i, to)) break;
    if (IsFreeEntry(table, i)) continue;

    PrintItem left, right;
    if (!ReadItem(ctx, i, left)) return;
    ShowPrintingName(ctx, left.first);
    if (layout->twoAcross && i < kTableEntries) {
      for (int j = i + 1; j <= kTableEntries; ++j) {
        if (IsFreeEntry(table, j)) continue;
        if (PastToName(table, j, to)) break;
        if (!ReadItem(ctx, j, right)) return;
        i = j;
        break;
      }
    }
    TidyItem(left);
    TidyItem(right);

    if (pageFull) {
      if (!Print(ctx, kFormFeed) || !Print(ctx, kLineEnd)) return;
      pageFull = false;
    }
    for (const std::string& line : RowLines(*layout, left, right)) {
      if (!Print(ctx, line)) return;
    }
    if (layout->rowsPerPage > 0 && ++rowCount == layout->rowsPerPage) {
      pageFull = true;
      rowCount = 0;
    }
  }
  Attempt(ctx, [&] { ctx.printer.Finish(); });
}
