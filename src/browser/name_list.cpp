// The name list window: the sorted names with their first telephone
// number, a highlight moved by the keys, and the action codes that send
// the pop-up cycle to add, edit, delete, close or remove.
#include "browser/name_list.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "base/key_codes.h"
#include "browser/browser_context.h"
#include "browser/options_menu.h"
#include "records/name_ordering.h"
#include "records/record_model.h"
#include "toolkit/screen.h"

namespace {

constexpr int kFirstListRow = kListTop + 1;     // 6
constexpr int kLastListRow = kListBottom - 1;   // 21
constexpr int kTextColumn = kListLeft + 1;      // 21
constexpr int kPageStep = 15;                   // one row of overlap
constexpr int kMinimumScrollLimit = 22;         // entry 21 can reach the last row
constexpr int kRowWidth = 39;                   // marker, 37 characters, one space

// The frame's decorations: a character and where it goes on the right edge.
struct EdgeMark {
  int row;
  char character;
};
constexpr EdgeMark kEdgeMarks[] = {
    {6, cp437::kTriangleDown}, {7, cp437::kDownArrow}, {20, cp437::kUpArrow}, {21, cp437::kTriangleUp}};

struct TitleText {
  int row;
  int column;
  std::string_view text;
};
constexpr TitleText kTitles[] = {
    {kListTop, 22, " [Contact's Name] "},
    {kListTop, 43, " [Telephone Nbr] "},
    {kListBottom, 23, "<Esc>\xCD<Ins>\xCD<Del>\xCD<F10=Menu>"},
};
// The legend's separators take the frame colour.
constexpr int kSeparatorColumns[] = {28, 34, 40, 51};

constexpr std::string_view kEmptyEntryDots = "....................................";
static_assert(kEmptyEntryDots.size() == 36);

// Offset and row both start at 1, so the top of the list is entry 2 and the blank sentinel, entry
// 1, stays out of sight.
int HighlightedEntry(const ListState& list) { return list.listOffset + list.listRow; }

bool EntryIsSpaces(std::string_view entry) {
  return std::all_of(entry.begin(), entry.end(), [](char c) { return c == ' '; });
}

// An entry beyond the table shows as an empty row.
std::string_view EntryOrBlank(const KeyTable& table, int entry) {
  constexpr std::string_view kBlankEntry = "                                 ";
  static_assert(kBlankEntry.size() == kKeyEntrySize);
  if (entry < 1 || entry > kTableEntries) return kBlankEntry;
  return table.EntryText(entry);
}

// Enter and Del act only on an entry that holds something besides the
// characters of the empty row's pattern.
bool HoldsAName(const KeyTable& table, int entry) {
  if (entry < 2) return false;  // the sentinel is never returned
  // An entry beyond the table comes back as spaces and so counts as no name.
  std::string_view text = EntryOrBlank(table, entry);
  return std::any_of(text.begin(), text.end(), [](char c) {
    return std::string_view(".()- ").find(c) == std::string_view::npos;
  });
}

// The 37 characters of a row: name (phone area) exchange - line.
std::string RowText(std::string_view entry) {
  using namespace key_column;
  // The punctuation takes 7 of the 37 characters and the four fields the other 30. The entry must
  // reach the start of each field, because substr throws when an offset lies past the end.
  std::string text;
  text.reserve(37);
  text.append(entry.substr(kName.offset, kName.width));
  text.append(" (");
  text.append(entry.substr(kAreaCode.offset, kAreaCode.width));
  text.append(") ");
  text.append(entry.substr(kExchange.offset, kExchange.width));
  text.append(" - ");
  text.append(entry.substr(kLine.offset, kLine.width));
  return text;
}

void DrawFrame(BrowserContext& ctx) {
  const ColorRoles& colors = ctx.ui.colors;
  SetColor(ctx.ui, colors.listFrame, colors.text);
  DrawWindow(ctx.ui, kListTop, kListLeft, kListBottom, kListRight, "");
  for (const EdgeMark& mark : kEdgeMarks) {
    WriteTextAt(ctx.ui, mark.row, kListRight, std::string(1, mark.character));
  }
  SetColor(ctx.ui, colors.listTitle, colors.text);
  for (const TitleText& title : kTitles) WriteTextAt(ctx.ui, title.row, title.column, title.text);
  // The legend was just written whole in the title colour, so its separators are written again
  // after it. It starts at column 23 and "<Esc>" fills 23 to 27, which puts the first separator at
  // 28.
  SetColor(ctx.ui, colors.listFrame, colors.text);
  for (int column : kSeparatorColumns) {
    WriteTextAt(ctx.ui, kListBottom, column, std::string(1, cp437::kDoubleHorizontal));
  }
}

void DrawList(BrowserContext& ctx) {
  ListState& list = ctx.list;
  const ColorRoles& colors = ctx.ui.colors;
  for (int r = kFirstListRow; r <= kLastListRow; ++r) {
    // With the offset at 1, screen row 6 shows entry 6 - 5 + 1 = 2.
    const int entry = r - kListTop + list.listOffset;
    GotoRowColumn(ctx.ui, r, kTextColumn);
    const bool highlighted = r == kListTop + list.listRow;
    char marker = ' ';
    if (highlighted) {
      SetColor(ctx.ui, colors.text, colors.back);
      marker = cp437::kRightArrow;
    } else {
      SetColor(ctx.ui, colors.back, colors.text);
    }
    std::string_view shown = EntryOrBlank(ctx.records.keys, entry);
    if (EntryIsSpaces(shown)) {
      // The dots pass through RowText like a real entry, so the parentheses and dash keep their
      // columns on an empty row.
      shown = kEmptyEntryDots;
      // This replaces the highlight's colours as well, so on an empty row only the arrow marks the
      // highlight.
      SetColor(ctx.ui, colors.dim, colors.text);
    }
    std::string row(1, marker);
    row += RowText(shown);
    row.resize(kRowWidth, ' ');
    WriteText(ctx.ui, row);
  }
  // Saved here while Adjust and LeaveWith save the position; RestorePosition needs the two
  // together to find the same row again.
  list.savedListOffset = list.listOffset;
  HideCursor(ctx.ui);
}

// Clamps the highlight to the list and its ends, sounding the limit tone
// at either end, and remembers the position.
void Adjust(BrowserContext& ctx) {
  // The key handling moves row and offset without checking them, and the tests here bring them
  // back in this order: a row off the top or bottom first becomes a scroll by one, and the offset
  // that results is then checked against its end of the list.
  ListState& list = ctx.list;
  // Up from row 1 arrives as row 0 and scrolls back by one. At the very top that makes the offset
  // 0, which the next test turns into offset 1 with the tone.
  if (list.listRow < 1) {
    list.listRow = 1;
    --list.listOffset;
  }
  if (list.listOffset < 1) {
    list.listOffset = 1;
    list.listRow = 1;
    PlayLimitTone(ctx.ui);
  }
  if (list.listRow > kListRows) {
    list.listRow = kListRows;
    ++list.listOffset;
  }
  // The last row may show at most entry scrollLimit - 1: a limit of 22 allows offset 5, and 5 + 16
  // = 21. A page step past the end lands on that last entry.
  if (list.listOffset > list.scrollLimit - 17) {
    list.listOffset = static_cast<int16_t>(list.scrollLimit - 17);
    list.listRow = kListRows;
    PlayLimitTone(ctx.ui);
  }
  // One less than the highlighted entry: offset 10 and row 8 highlight entry 18 and save 17.
  list.savedListPos = static_cast<int16_t>(list.listOffset + list.listRow - 1);
}

// The first entry whose folded first character passes `test` against the
// key's, searching from entry 1; 0 when none does.
template <typename Test>
int FindFirst(const KeyTable& table, uint8_t key, Test test) {
  for (int k = 1; k <= kTableEntries; ++k) {
    if (test(FoldAsciiLetter(static_cast<uint8_t>(table.Entry(k)[0])), key)) return k;
  }
  return 0;
}

void FirstLetterJump(BrowserContext& ctx, platform::Key key) {
  const auto wanted = static_cast<uint8_t>(UpperCase437(static_cast<char>(key.character)));
  const KeyTable& table = ctx.records.keys;
  int found = FindFirst(table, wanted, [](uint8_t first, uint8_t k) { return first == k; });
  // A 1 is only the blank sentinel and a 0 is no match, so the search falls back to the first
  // entry at or after the key. If that gives 0 or 1 too, PositionOnEntry sets a row below 1 and
  // Adjust settles on the top of the list with the limit tone.
  if (found <= 1) {
    found = FindFirst(table, wanted, [](uint8_t first, uint8_t k) { return first >= k; });
  }
  PositionOnEntry(ctx.list, found);
}

// Every return from BrowseNames goes through here, so the next call can reopen the list on the
// same entry.
int LeaveWith(BrowserContext& ctx, int code) {
  ctx.list.savedListPos = static_cast<int16_t>(HighlightedEntry(ctx.list) - 1);
  return code;
}

void RestorePosition(ListState& list) {
  list.listOffset = 1;
  list.listRow = 1;
  // A saved position below 16 fits on the first screen, so the list reopens unscrolled: offset 3
  // and row 5 saved 7, which returns as offset 1 and row 7, still entry 8. From 16 up the saved
  // offset is used: 17 with offset 10 gives row 8.
  if (list.savedListPos <= 0) {
    list.savedListPos = 1;
  } else if (list.savedListPos < kListRows) {
    list.listRow = list.savedListPos;
  } else {
    list.listOffset = list.savedListOffset;
    list.listRow = static_cast<int16_t>(list.savedListPos - list.savedListOffset + 1);
  }
}

int ScrollLimitOf(const KeyTable& table) {
  const int free = FirstFreeEntry(table);
  // No free entry means a full table, and this limit lets its last entry reach the last row.
  // Otherwise a first free entry of 30 makes 29 the last one shown.
  if (free == 0) return kTableEntries + 1;
  return std::max(free, kMinimumScrollLimit);
}

}  // namespace

// Returns the entry number to edit, the negated number to delete, or one of the action codes. Keys
// that do not leave only change the list state, which Adjust must correct before DrawList uses it.
int BrowseNames(BrowserContext& ctx) {
  ListState& list = ctx.list;
  const KeyTable& table = ctx.records.keys;
  // Sorting comes first because the scroll limit and the restored position both refer to entry
  // numbers in the sorted table.
  SortKeyTable(ctx.forRecords);
  list.scrollLimit = static_cast<int16_t>(ScrollLimitOf(table));
  DrawFrame(ctx);
  RestorePosition(list);
  DrawList(ctx);

  for (;;) {
    const platform::Key key = WaitAndReadKey(ctx.ui);
    if (key.character == 0) {
      switch (key.scan) {
        case scan::kUp: --list.listRow; break;
        case scan::kDown: ++list.listRow; break;
        case scan::kLeft:
        case scan::kRight: break;
        case scan::kHome: list.listRow = 1; break;
        case scan::kEnd: list.listRow = kListRows; break;
        case scan::kPageUp:
          // The first press goes to the top row and the next one pages. From offset 20 the page
          // starts at offset 5, so entry 21 moves from the first row to the last.
          if (list.listRow == 1) {
            list.listOffset = static_cast<int16_t>(list.listOffset - kPageStep);
          } else {
            list.listRow = 1;
          }
          break;
        case scan::kPageDown:
          if (list.listRow == kListRows) {
            list.listOffset = static_cast<int16_t>(list.listOffset + kPageStep);
          } else {
            list.listRow = kListRows;
          }
          break;
        case scan::kInsert: return LeaveWith(ctx, kActionAdd);
        case scan::kDelete:
          // HoldsAName refuses entries below 2, so a delete code is -2 or lower and cannot be
          // mistaken for kActionClose.
          if (HoldsAName(table, HighlightedEntry(list))) {
            return LeaveWith(ctx, -HighlightedEntry(list));
          }
          break;
        case scan::kF10:
          // On false the menu may have moved the list through the locate dialog, so control goes
          // on to Adjust and DrawList.
          if (OptionsMenu(ctx)) return LeaveWith(ctx, kActionRemove);
          break;
        default: FirstLetterJump(ctx, key); break;
      }
    } else if (key.character == key_char::kEscape) {
      return LeaveWith(ctx, kActionClose);
    } else if (key.character == key_char::kEnter) {
      if (HoldsAName(table, HighlightedEntry(list))) {
        return LeaveWith(ctx, HighlightedEntry(list));
      }
    } else {
      FirstLetterJump(ctx, key);
    }
    Adjust(ctx);
    DrawList(ctx);
  }
}
