/*
 * Checks the text screen by its cells, each a character byte followed by an attribute byte, and
 * also the text helpers, the sounds and the keyboard flush. The window tests draw over a known
 * pattern and compare what changed and what did not. The save tests draw between SaveScreen and
 * RestoreScreen and expect cells and cursor back. Rows and columns count from 1.
 */
#include "toolkit/screen.h"

#include <gtest/gtest.h>

#include "support/test_program.h"

namespace {

// Fills the screen with a pattern, so that what a window leaves alone shows.
void FillWithPattern(TestProgram& p) {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      // Neighbouring cells get different letters, so text moved by one cell would show. Row 1,
      // column 1 gives 2, which is 'c'.
      p.ctx.ui.screen.cells[CellOffset(row, column)] = static_cast<uint8_t>('a' + (row + column) % 26);
      // Differs from both the window's attribute and the shadow's, so each cell tells which of the
      // three it has.
      p.ctx.ui.screen.cells[CellOffset(row, column) + 1] = 0x1E;
    }
  }
}

TEST(DrawWindow, EdgesInteriorAndShadow) {
  TestProgram p;
  FillWithPattern(p);
  const ScreenImage before = p.ctx.ui.screen.cells;
  SetColor(p.ctx.ui, 15, 0);
  DrawWindow(p.ctx.ui, 6, 15, 16, 65, "");
  // Columns 15 to 65, both included, are 51: two corners and 49 bars between them.
  EXPECT_EQ(p.Text(6, 15, 51), "\xD5" + std::string(49, '\xCD') + "\xB8");
  EXPECT_EQ(p.Text(16, 15, 51), "\xD4" + std::string(49, '\xCD') + "\xBE");
  for (int row = 7; row <= 15; ++row) {
    EXPECT_EQ(p.Text(row, 15, 51), "\xB3" + std::string(49, ' ') + "\xB3") << row;
    EXPECT_EQ(p.Attr(row, 40), AttributeOf(15, 0));
  }
  // The shadow: column 66 on rows 8-16 and row 17 from column 17 to 66, in
  // attribute 8, over characters that stay as they were.
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const bool inWindow = row >= 6 && row <= 16 && column >= 15 && column <= 65;
      // The shadow starts two rows below the top edge and two columns right of the left edge. Its
      // corner, row 17 and column 66, belongs to the second part.
      const bool shadow = (column == 66 && row >= 8 && row <= 16) ||
                          (row == 17 && column >= 17 && column <= 66);
      if (inWindow) continue;
      EXPECT_EQ(p.Char(row, column), before[CellOffset(row, column)]) << row << "," << column;
      // Checks every cell outside the window, so a shadow one cell too long or too short fails as
      // well.
      EXPECT_EQ(p.Attr(row, column), shadow ? kShadowAttribute : 0x1E) << row << "," << column;
    }
  }
}

TEST(DrawWindow, TitleStartsRightOfTheCornerEvenWhenLongerThanTheWindow) {
  TestProgram p;
  // The title has 16 characters, so from column 11 it runs to column 26, six past the right edge.
  DrawWindow(p.ctx.ui, 2, 10, 5, 20, " [Name Details] ");
  // The title runs over the right corner at column 20 and past the window.
  EXPECT_EQ(p.Text(2, 10, 17), "\xD5 [Name Details] ");
  // The long title does not widen the window: the bottom corner stays at column 20.
  EXPECT_EQ(p.Text(5, 20, 1), "\xBE");
  DrawWindow(p.ctx.ui, 8, 10, 11, 20, "");
  EXPECT_EQ(p.Text(8, 10, 11), "\xD5" + std::string(9, '\xCD') + "\xB8");
}

TEST(SaveScreen, NestedDialogsComeBackExactly) {
  TestProgram p;
  FillWithPattern(p);
  const ScreenImage original = p.ctx.ui.screen.cells;
  GotoRowColumn(p.ctx.ui, 3, 4);
  // Saved screens nest like a stack and must be restored in the reverse order, the inner one
  // first.
  const SavedScreen outer = SaveScreen(p.ctx.ui);
  DrawWindow(p.ctx.ui, 5, 10, 15, 60, " outer ");
  const ScreenImage withOuter = p.ctx.ui.screen.cells;
  // A position other than the outer one's, so that restoring the wrong cursor would be noticed.
  GotoRowColumn(p.ctx.ui, 7, 12);
  const SavedScreen inner = SaveScreen(p.ctx.ui);
  DrawWindow(p.ctx.ui, 8, 20, 12, 50, " inner ");
  RestoreScreen(p.ctx.ui, inner);
  EXPECT_EQ(p.ctx.ui.screen.cells, withOuter);  // the outer dialog's shadow included
  EXPECT_EQ(p.ctx.ui.screen.cursorRow, 7);
  EXPECT_EQ(p.ctx.ui.screen.cursorColumn, 12);
  RestoreScreen(p.ctx.ui, outer);
  EXPECT_EQ(p.ctx.ui.screen.cells, original);
  EXPECT_EQ(p.ctx.ui.screen.cursorRow, 3);
}

TEST(RestoreScreen, PlacesAndShowsTheCursorOnlyForRowsOneToTwentyFour) {
  struct Case {
    int savedRow;
    bool moves;
  } cases[] = {{24, true}, {1, true}, {25, false}, {0, false}};
  for (const Case& c : cases) {
    TestProgram p;
    SavedScreen saved = SaveScreen(p.ctx.ui);
    // Set by hand to try both sides of each limit: 24 and 1 are taken, 25 and 0 are not.
    saved.row = c.savedRow;
    saved.column = 9;
    GotoRowColumn(p.ctx.ui, 12, 40);
    // Hidden first, so that a visible cursor afterwards can only come from RestoreScreen.
    HideCursor(p.ctx.ui);
    WriteTextAt(p.ctx.ui, 1, 1, "changed");
    // Writing text moves the cursor, so it is put back to the place that rows 25 and 0 must leave
    // alone.
    GotoRowColumn(p.ctx.ui, 12, 40);
    RestoreScreen(p.ctx.ui, saved);
    EXPECT_EQ(p.Text(1, 1, 7), std::string(7, ' ')) << c.savedRow;  // the cells always
    EXPECT_EQ(p.ctx.ui.screen.cursorRow, c.moves ? c.savedRow : 12) << c.savedRow;
    EXPECT_EQ(p.ctx.ui.screen.cursorColumn, c.moves ? 9 : 40) << c.savedRow;
    EXPECT_EQ(p.ctx.ui.screen.cursorVisible, c.moves) << c.savedRow;
  }
}

TEST(TextScreen, ColourToAttributeAndWritingStopsAtColumnEighty) {
  EXPECT_EQ(AttributeOf(15, 0), 0x0F);
  // The 16 in the foreground becomes the top bit: 0x80 + 0x10 for background 1 + 0x0F.
  EXPECT_EQ(AttributeOf(15 + 16, 1), 0x9F);  // blinking
  EXPECT_EQ(AttributeOf(0, 15), 0x70);       // background 8-15 lose their top bit
  TestProgram p;
  // Columns 78 to 80 take "abc"; the rest is dropped and does not wrap to row 5.
  WriteTextAt(p.ctx.ui, 4, 78, "abcdef");
  EXPECT_EQ(p.Text(4, 78, 3), "abc");
  EXPECT_EQ(p.Char(5, 1), ' ');
  // One past the last column, so the cursor column may lie outside the screen after a full line.
  EXPECT_EQ(p.ctx.ui.screen.cursorColumn, 81);
}

TEST(TextHelpers, PadRightAndTrimBoth) {
  EXPECT_EQ(PadRight("Smith", 8), "Smith   ");
  // PadRight also cuts, so the result has exactly the width asked for.
  EXPECT_EQ(PadRight("Smithers", 5), "Smith");
  EXPECT_EQ(PadRight("Smith", 0), "");
  EXPECT_EQ(TrimBoth("  ab  cd  "), "ab  cd");
  EXPECT_EQ(TrimBoth("    "), "");
  // Bytes of code page 437, in which an accented letter and its capital have unrelated codes.
  EXPECT_EQ(UpperCase437("a\x84\x94\x81\x82\xA4\x86\x87z\x91"),
            "A\x8E\x99\x9A\x90\xA5\x8F\x80Z\x91");  // æ (145) has no capital here
}

TEST(Sounds, ExactToneSequences) {
  const std::vector<platform::Tone> chirp = ChirpTones();
  // Asserted first, because front and back of an empty vector are undefined.
  ASSERT_EQ(chirp.size(), 20u);
  EXPECT_EQ(chirp.front().hertz, 100);
  // Twenty tones in steps of 150 fit these ends: 100 + 19 * 150 = 2950.
  EXPECT_EQ(chirp.back().hertz, 2950);
  for (const auto& tone : chirp) EXPECT_DOUBLE_EQ(tone.ticks, 0.05);

  const std::vector<platform::Tone> alarm = AlarmTones();
  // The six parts start at 0, 20, 32, 39, 59 and 66, 86 tones in all; the indexes below rest on
  // these lengths.
  ASSERT_EQ(alarm.size(), 20u + 12 + 7 + 20 + 7 + 20);
  EXPECT_EQ(alarm[20].hertz, 100);
  // The twelfth tone of the second part: 100 + 11 * 250.
  EXPECT_EQ(alarm[31].hertz, 2850);  // the 250-step sweep ends below 3000
  const int falling[] = {2100, 1850, 1600, 1350, 1100, 850, 600};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(alarm[32 + i].hertz, falling[i]);
  // The second falling part starts again from the top.
  EXPECT_EQ(alarm[59].hertz, 2100);
  EXPECT_EQ(alarm.back().hertz, 2950);

  const std::vector<platform::Tone> triple = TripleTones();
  ASSERT_EQ(triple.size(), 3u);
  EXPECT_EQ(triple[0].hertz, 1000);
  EXPECT_EQ(triple[2].hertz, 3000);
  EXPECT_DOUBLE_EQ(triple[1].ticks, 1);
  EXPECT_EQ(LimitTones().front().hertz, 100);

  TestProgram p;
  PlayAlarm(p.ctx.ui);
  PlayChirp(p.ctx.ui);
  Beep(p.ctx.ui);
  EXPECT_EQ(p.CountSounds(AlarmTones()), 1);
  EXPECT_EQ(p.CountSounds(ChirpTones()), 1);
  EXPECT_EQ(p.CountBeeps(), 1);
}

TEST(FlushKeyboard, DiscardsWaitingKeysAndNeverWaits) {
  TestProgram p;
  FlushKeyboard(p.ctx.ui);  // nothing waiting: returns at once
  p.console.Type("abc");
  // Due at time 5 while the clock stands at 0, so these five keys are not waiting yet.
  p.console.Type("later", 5.0);
  FlushKeyboard(p.ctx.ui);
  EXPECT_EQ(p.console.keys.size(), 5u);  // keys not yet typed stay
  // The clock has not moved, so the flush did not wait for the later keys.
  EXPECT_EQ(p.console.now, 0);
}

}  // namespace
