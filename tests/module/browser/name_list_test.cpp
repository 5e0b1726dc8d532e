/*
 * Runs the contact list against a simulated console and checks what it draws, where the highlight
 * goes and what each key returns. The fixture writes names straight into the key table, the test
 * queues keys, and Browse runs the list until it returns a code or runs out of keys. Position,
 * screen and sounds outlive the call, so a test can inspect them and call Browse again to carry on
 * from there. Names start at entry 2, so name n is entry n + 1, and the highlighted entry is the
 * list offset plus the list row.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/key_codes.h"
#include "browser/name_list.h"
#include "records/record_model.h"
#include "support/test_program.h"
#include "toolkit/screen.h"

namespace {

// 20 + 17 = 37 characters, the width RowText reads, so a whole unused row can be compared at once.
std::string DottedText() { return std::string(20, '.') + " (...) ... - ...."; }

struct ListTest : ::testing::Test {
  TestProgram program;
  ProgramContext& ctx = program.ctx;

  // Names into entries 2, 3, ... (record numbers 1, 2, ...), all with one
  // telephone number.
  void Fill(const std::vector<std::string>& names) {
    // The order given is kept here, because BrowseNames does the sorting when it opens. The
    // three-character number field holds at most 999: a longer number would make the unsigned 3 -
    // number.size() wrap round.
    for (size_t i = 0; i < names.size(); ++i) {
      std::string entry = names[i];
      // Pads a short name with spaces and cuts a long one, so that the telephone number starts at
      // offset 20.
      entry.resize(20, ' ');
      entry += "2125551234";
      std::string number = std::to_string(i + 1);
      entry += std::string(3 - number.size(), ' ') + number;
      // The entry is 20 + 10 + 3 = 33 characters. memcpy reads kKeyEntrySize bytes whatever the
      // string's length, so a change to the layout above must keep the two in step.
      std::memcpy(ctx.records.keys.Entry(static_cast<int>(i) + 2), entry.data(), kKeyEntrySize);
    }
  }
  // Names that sort as they are numbered: "Name 001", "Name 002", ...
  void FillNumbered(int count) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) {
      char name[21];
      // The leading zeros make text order equal number order; without them "Name 10" would sort
      // before "Name 2".
      std::snprintf(name, sizeof name, "Name %03d", i);
      names.push_back(name);
    }
    Fill(names);
  }

  void Press(uint8_t scanCode, int times = 1) {
    for (int i = 0; i < times; ++i) program.console.PressExtended(scanCode);
  }
  // Runs the list until it returns or the typed keys run out.
  std::optional<int> Browse() {
    // An exhausted key queue surfaces as OutOfKeys, which is how a test stops the list while it is
    // still open. nullopt therefore means that no queued key closed the list, while a value is the
    // code BrowseNames returned.
    try {
      return BrowseNames(ctx.forBrowser);
    } catch (const platform::OutOfKeys&) {
      return std::nullopt;
    }
  }
  // Both parts count from 1, so the top of the first page is 1 + 1 = entry 2, the first name.
  int Highlighted() const { return ctx.list.listOffset + ctx.list.listRow; }
  // The member hides the free function of the same name, hence the :: on the inner call.
  int LimitTones() const { return program.CountSounds(::LimitTones()); }
  std::string RowText(int row) const { return program.Text(row, 22, 37); }
  // Returns the screen row of the marker, 0 if there is none and -1 if several rows carry one, so
  // comparing with a row also proves that no stale marker was left behind.
  int MarkedRow() const {
    int marked = 0;
    for (int r = 6; r <= 21; ++r) {
      if (program.Char(r, 21) == 26) marked = marked == 0 ? r : -1;
    }
    return marked;
  }
};

TEST_F(ListTest, TheFrameTitlesAndLegendInTheirColours) {
  // With no keys queued the list draws itself and stops at its first wait, leaving the screen
  // ready to examine.
  EXPECT_EQ(Browse(), std::nullopt);
  const ColorRoles& c = ctx.ui.colors;
  const uint8_t frame = AttributeOf(c.listFrame, c.text);
  const uint8_t title = AttributeOf(c.listTitle, c.text);
  EXPECT_EQ(program.Char(5, 20), 213);
  EXPECT_EQ(program.Attr(5, 20), frame);
  EXPECT_EQ(program.Char(22, 61), 190);
  EXPECT_EQ(program.Attr(13, 20), frame);
  struct Mark { int row; uint8_t character; };
  for (Mark m : {Mark{6, 31}, Mark{7, 25}, Mark{20, 24}, Mark{21, 30}}) {
    EXPECT_EQ(program.Char(m.row, 61), m.character) << "row " << m.row;
    EXPECT_EQ(program.Attr(m.row, 61), frame) << "row " << m.row;
  }
  EXPECT_EQ(program.Text(5, 22, 18), " [Contact's Name] ");
  EXPECT_EQ(program.Text(5, 43, 17), " [Telephone Nbr] ");
  EXPECT_EQ(program.Text(22, 23, 28), "<Esc>\xCD<Ins>\xCD<Del>\xCD<F10=Menu>");
  // The titles are 18 and 17 characters wide and include their outer spaces, so they cover columns
  // 22 to 39 and 43 to 59; columns 40 to 42 between them keep the frame colour.
  for (int column = 22; column <= 59; ++column) {
    const bool title5 = (column >= 22 && column < 40) || (column >= 43 && column < 60);
    EXPECT_EQ(program.Attr(5, column), title5 ? title : frame) << "row 5 column " << column;
  }
  // Columns 28, 34 and 40 separate the key names, and 51 is the first frame column after the
  // legend.
  for (int column = 23; column <= 51; ++column) {
    const bool separator = column == 28 || column == 34 || column == 40 || column == 51;
    EXPECT_EQ(program.Attr(22, column), separator ? frame : title) << "row 22 column " << column;
    if (separator) {
      EXPECT_EQ(program.Char(22, column), 205);
    }
  }
}

TEST_F(ListTest, RowsShowNameAndTelephoneWithTheHighlight) {
  Fill({"Baker, Bob", "Adams, Ann"});
  EXPECT_EQ(Browse(), std::nullopt);
  const ColorRoles& c = ctx.ui.colors;
  EXPECT_EQ(RowText(6), "Adams, Ann           (212) 555 - 1234");
  EXPECT_EQ(RowText(7), "Baker, Bob           (212) 555 - 1234");
  EXPECT_EQ(RowText(8), DottedText());
  EXPECT_EQ(program.Char(6, 21), 26);
  EXPECT_EQ(program.Char(7, 21), ' ');
  // The highlighted bar runs from the marker in column 21 to the blank in column 59, one column
  // beyond the telephone number on the right. Its colours are those of an ordinary row swapped.
  for (int column = 21; column <= 59; ++column) {
    EXPECT_EQ(program.Attr(6, column), AttributeOf(c.text, c.back)) << column;
    EXPECT_EQ(program.Attr(7, column), AttributeOf(c.back, c.text)) << column;
    EXPECT_EQ(program.Attr(8, column), AttributeOf(c.dim, c.text)) << column;
  }
  EXPECT_EQ(program.Char(6, 59), ' ');
  EXPECT_FALSE(ctx.ui.screen.cursorVisible);
}

TEST_F(ListTest, AnEmptyTableScrollsToEntry21AndThenSoundsTheLimit) {
  EXPECT_EQ(Browse(), std::nullopt);
  for (int r = 6; r <= 21; ++r) EXPECT_EQ(RowText(r), DottedText()) << "row " << r;
  EXPECT_EQ(program.Char(6, 21), 26) << "the marker stays on a dotted row";
  EXPECT_EQ(program.Attr(6, 21), AttributeOf(ctx.ui.colors.dim, ctx.ui.colors.text));

  // Fifteen presses take the highlight from row 1 to row 16 and the other four scroll the offset
  // from 1 to 5, giving entry 5 + 16 = 21.
  Press(scan::kDown, 19);
  EXPECT_EQ(Browse(), std::nullopt);
  EXPECT_EQ(ctx.list.listOffset, 5);
  EXPECT_EQ(ctx.list.listRow, 16);
  EXPECT_EQ(LimitTones(), 0);
  Press(scan::kDown);
  EXPECT_EQ(Browse(), std::nullopt);
  EXPECT_EQ(ctx.list.listOffset, 5);
  EXPECT_EQ(Highlighted(), 21);
  EXPECT_EQ(LimitTones(), 1);
}

TEST_F(ListTest, EnterAndDelOnADottedRowDoNothing) {
  Fill({"Adams"});
  Press(scan::kDown);
  program.console.Type("\r");
  Press(scan::kDelete);
  EXPECT_EQ(Browse(), std::nullopt);
  EXPECT_EQ(Highlighted(), 3);
  EXPECT_EQ(ctx.records.keys.EntryText(2).substr(0, 5), "Adams");
}

TEST_F(ListTest, EveryOneOf799NamesCanBeReached) {
  FillNumbered(799);
  // The first PgDn goes to row 16 and later ones add 15 to the offset, so the end takes 54
  // presses; the rest push against the limit.
  Press(scan::kPageDown, 60);
  EXPECT_EQ(Browse(), std::nullopt);
  EXPECT_EQ(ctx.list.scrollLimit, 801);
  // The last of 799 names is entry 800, and 784 + 16 = 800 puts it on the bottom row. The top row
  // then shows entry 785, which is "Name 784".
  EXPECT_EQ(ctx.list.listOffset, 784);
  EXPECT_EQ(Highlighted(), 800);
  EXPECT_EQ(RowText(6).substr(0, 8), "Name 784");
  EXPECT_EQ(RowText(21).substr(0, 8), "Name 799");
  EXPECT_EQ(MarkedRow(), 21);
  EXPECT_GE(LimitTones(), 1);
  program.console.Type("\r");
  EXPECT_EQ(Browse(), 800);
}

// Keys pressed from the top of a 100-name list, with the offset, row and number of limit tones
// expected afterwards.
struct MoveCase {
  const char* what;
  std::vector<uint8_t> keys;
  int offset;
  int row;
  int tones;
};

class ListMoves : public ListTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(ListMoves, MoveTheHighlight) {
  const MoveCase& m = GetParam();
  FillNumbered(100);
  for (uint8_t key : m.keys) Press(key);
  EXPECT_EQ(Browse(), std::nullopt);
  EXPECT_EQ(ctx.list.listOffset, m.offset) << m.what;
  EXPECT_EQ(ctx.list.listRow, m.row) << m.what;
  EXPECT_EQ(LimitTones(), m.tones) << m.what;
  EXPECT_EQ(MarkedRow(), 5 + m.row) << m.what;
  // The saved position is one less than the highlighted entry: offset 16 and row 16 highlight
  // entry 32 and save 31.
  EXPECT_EQ(ctx.list.savedListPos, m.offset + m.row - 1) << m.what;
}

// In the last case six presses reach offset 76, and the seventh would give 91 but stops at 85 with
// a tone, since 85 + 16 = 101 is the entry of the hundredth name.
INSTANTIATE_TEST_SUITE_P(
    Keys, ListMoves,
    ::testing::Values(
        MoveCase{"Up on the first entry", {scan::kUp}, 1, 1, 1},
        MoveCase{"Home then PgUp on the first page", {scan::kHome, scan::kPageUp}, 1, 1, 1},
        MoveCase{"PgUp on the first entry", {scan::kPageUp}, 1, 1, 1},
        MoveCase{"Down moves the row", {scan::kDown, scan::kDown}, 1, 3, 0},
        MoveCase{"End goes to the last row", {scan::kEnd}, 1, 16, 0},
        MoveCase{"Down on the last row scrolls", {scan::kEnd, scan::kDown}, 2, 16, 0},
        MoveCase{"Home keeps the offset", {scan::kEnd, scan::kDown, scan::kHome}, 2, 1, 0},
        MoveCase{"Up on the first row scrolls back", {scan::kEnd, scan::kDown, scan::kHome, scan::kUp}, 1, 1, 0},
        MoveCase{"PgDn to the last row", {scan::kPageDown}, 1, 16, 0},
        MoveCase{"PgDn on the last row by 15", {scan::kPageDown, scan::kPageDown}, 16, 16, 0},
        MoveCase{"PgUp to the first row", {scan::kPageDown, scan::kPageDown, scan::kPageUp}, 16, 1, 0},
        MoveCase{"PgUp on the first row by 15", {scan::kPageDown, scan::kPageDown, scan::kPageUp, scan::kPageUp}, 1, 1, 0},
        MoveCase{"PgUp past the top", {scan::kPageDown, scan::kPageDown, scan::kDown, scan::kPageUp, scan::kPageUp, scan::kPageUp}, 1, 1, 1},
        MoveCase{"Left and Right change nothing", {scan::kDown, scan::kLeft, scan::kRight}, 1, 2, 0},
        MoveCase{"an extended key jumps to the top", {scan::kDown, scan::kF1}, 1, 1, 1},
        MoveCase{"PgDn past the end", {scan::kPageDown, scan::kPageDown, scan::kPageDown, scan::kPageDown, scan::kPageDown,
                                       scan::kPageDown, scan::kPageDown}, 85, 16, 1}));

// names is the total after padding, and entry is the table index expected once the list has been
// sorted.
struct JumpCase {
  const char* what;
  int names;
  std::string key;
  int entry;
  int tones;
};

class FirstLetterJumps : public ListTest, public ::testing::WithParamInterface<JumpCase> {};

TEST_P(FirstLetterJumps, HighlightTheFirstMatchingName) {
  const JumpCase& j = GetParam();
  std::vector<std::string> names = {"Adams", "Baker", "Carter", "Mason", "miller", "Moss", "Zimmer"};
  // The padding goes in before the last name, so "Zimmer" stays last at entry names + 1: entry 20
  // for 19 names and 21 for 20, the two sides of the point where a jump to the last name starts to
  // sound the limit.
  for (int i = static_cast<int>(names.size()); i < j.names; ++i) names.insert(names.end() - 1, "Nolan");
  Fill(names);
  program.console.Type(j.key);
  EXPECT_EQ(Browse(), std::nullopt);
  EXPECT_EQ(Highlighted(), j.entry) << j.what;
  EXPECT_EQ(LimitTones(), j.tones) << j.what;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FirstLetterJumps,
    ::testing::Values(
        JumpCase{"capital letter", 7, "M", 5, 0},
        JumpCase{"small letter alike", 7, "m", 5, 0},
        JumpCase{"no name with the letter: the next one", 7, "d", 5, 0},
        JumpCase{"the first name", 7, "a", 2, 0},
        JumpCase{"a letter after every initial: the top", 7, "\x81", 2, 1},
        JumpCase{"space matches the sentinel: the top", 7, " ", 2, 1},
        JumpCase{"the last name of few is silent", 7, "z", 8, 0},
        JumpCase{"the last of 19 names is silent", 19, "z", 20, 0},
        JumpCase{"the last of 20 names sounds the limit", 20, "Z", 21, 1},
        JumpCase{"far down a long list", 60, "Z", 61, 1}));

// The 28 equal names fill entries 2 to 29, so "Quinn" is entry 30, too far down for the first
// page. Offset 15 plus row 15 gives 30, and list row 15 is screen row 20. The names after it keep
// this from being a jump to the last name.
TEST_F(ListTest, FarJumpPutsTheNameOnRow15) {
  std::vector<std::string> names(28, "Able");
  names.push_back("Quinn");  // entry 30
  names.insert(names.end(), 20, "Zed");
  Fill(names);
  program.console.Type("q");
  EXPECT_EQ(Browse(), std::nullopt);
  EXPECT_EQ(ctx.list.listOffset, 15);
  EXPECT_EQ(ctx.list.listRow, 15);
  EXPECT_EQ(RowText(20).substr(0, 5), "Quinn");
}

// Enter returns the highlighted entry itself and Del returns it negated, so one int carries both
// the action and its target; closing and adding have codes of their own.
struct ActionCase {
  const char* what;
  std::vector<platform::Key> keys;
  int code;
  int savedPos;
};

class ListActions : public ListTest, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(ListActions, ReturnTheirCodes) {
  const ActionCase& a = GetParam();
  Fill({"Adams", "Baker", "Carter"});
  for (platform::Key key : a.keys) program.console.PressKey(key);
  EXPECT_EQ(Browse(), a.code) << a.what;
  EXPECT_EQ(ctx.list.savedListPos, a.savedPos) << a.what;
}

constexpr platform::Key kDownKey{0, scan::kDown};
// In the last case 'P' has the character code 80, the same number as Down's scan code. Read as a
// letter it finds no name at or after P and goes to the top, so Enter returns 2; read as Down it
// would return 3.
INSTANTIATE_TEST_SUITE_P(
    Keys, ListActions,
    ::testing::Values(
        ActionCase{"Esc closes", {kDownKey, {27, 0}}, kActionClose, 2},
        ActionCase{"Enter edits the entry", {kDownKey, {13, 0}}, 3, 2},
        ActionCase{"Del deletes the entry", {kDownKey, kDownKey, {0, scan::kDelete}}, -4, 3},
        ActionCase{"Ins adds", {kDownKey, {0, scan::kInsert}}, kActionAdd, 2},
        ActionCase{"P is a letter, not Down", {{'P', 0}, {13, 0}}, 2, 1}));

TEST_F(ListTest, ThePositionIsKeptAcrossCalls) {
  FillNumbered(100);
  Press(scan::kPageDown, 3);
  Press(scan::kUp, 2);
  program.console.Type("\r");
  const std::optional<int> code = Browse();
  ASSERT_TRUE(code.has_value());
  const int offset = ctx.list.listOffset, row = ctx.list.listRow;
  // Three PgDn give offset 31 and row 16, and two Up bring the row to 14, so Enter returns entry
  // 45.
  EXPECT_EQ(*code, offset + row);

  // The next call, after the table has lost a name, shows the same index
  // on the same row without a tone.
  RemoveEntry(ctx.records.keys, 2);
  // The position is held as an index and not as a name, so the highlight now stands on the name
  // that followed the earlier one.
  EXPECT_EQ(Browse(), std::nullopt);
  EXPECT_EQ(ctx.list.listOffset, offset);
  EXPECT_EQ(ctx.list.listRow, row);
  EXPECT_EQ(MarkedRow(), 5 + row);
  EXPECT_EQ(LimitTones(), 0);
}

TEST_F(ListTest, APositionOnTheFirstPageIsKept) {
  FillNumbered(10);
  Press(scan::kDown, 4);
  program.console.Type("\x1b");
  EXPECT_EQ(Browse(), kActionClose);
  EXPECT_EQ(ctx.list.savedListPos, 5);
  EXPECT_EQ(Browse(), std::nullopt);
  EXPECT_EQ(Highlighted(), 6);
  EXPECT_EQ(MarkedRow(), 10);
}

TEST_F(ListTest, TheListIsSortedWhenItOpens) {
  // Plain byte order would put "Zeta" first, because capitals precede small letters; "apple" on
  // top shows that case is ignored. The last check shows that the table itself was reordered, not
  // just the display.
  Fill({"Zeta", "apple"});
  EXPECT_EQ(Browse(), std::nullopt);
  EXPECT_EQ(RowText(6).substr(0, 5), "apple");
  EXPECT_EQ(ctx.records.keys.EntryText(2).substr(0, 5), "apple");
}

TEST_F(ListTest, PositionOnEntrySetsOffsetAndRow) {
  struct Case { int entry, offset, row; };
  // Up to entry 16 the offset stays 1 and the row is entry - 1; from 17 on the row stays 15 and
  // the offset is entry - 15, so 800 gives 785. Entries 0 and 1 follow the same sum to rows -1 and
  // 0, which lie above the first list row.
  for (Case c : {Case{0, 1, -1}, Case{1, 1, 0}, Case{2, 1, 1}, Case{15, 1, 14}, Case{16, 1, 15},
                 Case{17, 2, 15}, Case{800, 785, 15}}) {
    PositionOnEntry(ctx.list, c.entry);
    EXPECT_EQ(ctx.list.listOffset, c.offset) << c.entry;
    EXPECT_EQ(ctx.list.listRow, c.row) << c.entry;
  }
}

}  // namespace
