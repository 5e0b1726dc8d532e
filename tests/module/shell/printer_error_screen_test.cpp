/*
 * Checks the window that comes up when the printer refuses to print, and what Enter, Esc and other
 * keys do there. The fixture draws a list, stores one contact and hooks the headless console so
 * that the screen is copied whenever the program waits for a key. A test queues its keys with
 * their times first, because PrintRange then runs to its end without a user. Afterwards it
 * compares the copies, the final screen, the printed text and the counts of alarms, refusals and
 * abandoned jobs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/errors.h"
#include "printing/reports.h"
#include "shell/error_screens.h"
#include "support/print_fixture.h"
#include "support/test_program.h"

namespace {

const std::string kQuestion = "Correct then Press <Enter> OR <Esc> to Quit: ";

// The screen as the user sees it at each wait for a key.
struct Sight {
  // Two bytes to a cell: the character at CellOffset(row, column), its attribute in the byte after
  // it.
  ScreenImage cells;
  int cursorRow, cursorColumn;
  bool cursorVisible;
};

class PrinterErrorScreenTest : public ::testing::Test {
 protected:
  // The cursor is parked at row 3, column 7, outside the list, so that a test can tell a restored
  // cursor from one left behind by the window.
  PrinterErrorScreenTest() {
    // Something of a list on the screen that the window must give back.
    SetColor(p.ctx.ui, 15, 1);
    DrawWindow(p.ctx.ui, 5, 20, 22, 61, " Names ");
    WriteTextAt(p.ctx.ui, 10, 22, "Smith, John");
    GotoRowColumn(p.ctx.ui, 3, 7);
    StoreContacts(p.ctx, p.directory.path, {Named("Smith", "John")});
    p.console.onWait = [this](platform::HeadlessConsole&) {
      sights.push_back({p.ctx.ui.screen.cells, p.ctx.ui.screen.cursorRow, p.ctx.ui.screen.cursorColumn,
                        p.ctx.ui.screen.cursorVisible});
    };
  }
  std::string TextOf(const Sight& sight, int row, int column, int length) const {
    std::string text;
    for (int c = column; c < column + length; ++c) text += static_cast<char>(sight.cells[CellOffset(row, c)]);
    return text;
  }
  int Alarms() const { return p.CountSounds(AlarmTones()); }

  TestProgram p;
  std::vector<Sight> sights;
};

TEST_F(PrinterErrorScreenTest, OffLineWindowOverTheList) {
  p.printer.notReady = true;
  p.console.Type("\x1b", 10);
  const ScreenImage before = p.ctx.ui.screen.cells;
  PrintRange(p.ctx.forPrinting, '1', "", "");

  ASSERT_EQ(sights.size(), 1u);
  const Sight& s = sights[0];
  // The corner character and the 18 characters of the title make the 19 cells read here; the frame
  // spans rows 9 to 15 and columns 15 to 65.
  EXPECT_EQ(TextOf(s, 9, 15, 19), "\xd5 ADDRIBOX !ERROR! ");
  EXPECT_EQ(s.cells[CellOffset(9, 65)], 184);
  EXPECT_EQ(s.cells[CellOffset(15, 15)], 212);
  EXPECT_EQ(TextOf(s, 11, 17, 38), "The printer is Off-Line, Out of Paper,");
  EXPECT_EQ(TextOf(s, 12, 17, 43), "or you are not attatched to a network Queue");
  EXPECT_EQ(TextOf(s, 14, 17, static_cast<int>(kQuestion.size())), kQuestion);
  const uint8_t blackOnGrey = AttributeOf(p.ctx.ui.colors.back, p.ctx.ui.colors.text);
  EXPECT_EQ(s.cells[CellOffset(9, 15) + 1], blackOnGrey);
  EXPECT_EQ(s.cells[CellOffset(11, 17) + 1], blackOnGrey);
  EXPECT_EQ(s.cells[CellOffset(14, 17) + 1], blackOnGrey);
  EXPECT_EQ(s.cursorRow, 14);
  EXPECT_EQ(s.cursorColumn, 17 + static_cast<int>(kQuestion.size()));
  EXPECT_TRUE(s.cursorVisible);
  EXPECT_EQ(Alarms(), 1);

  // Esc: back to the list exactly as it was, nothing printed.
  EXPECT_EQ(p.ctx.ui.screen.cells, before);
  EXPECT_EQ(p.ctx.ui.screen.cursorRow, 3);
  EXPECT_EQ(p.ctx.ui.screen.cursorColumn, 7);
  EXPECT_EQ(p.printer.output, "");
  EXPECT_EQ(p.printer.abandons, 1);
}

TEST_F(PrinterErrorScreenTest, OtherKeysOnlyRewriteTheQuestionAndEnterRetries) {
  p.printer.notReady = true;
  p.console.Type("x", 10);
  p.console.PressExtended(59, 20);  // F1
  p.console.Type(" ", 30);
  p.console.Type("\r", 40);    // still off line: the window comes back
  p.console.Type("\x1b", 50);
  PrintRange(p.ctx.forPrinting, '1', "", "");

  ASSERT_EQ(sights.size(), 5u);
  // Four waits belong to the first window (x, F1, space, Enter) and the fifth to the second one
  // (Esc). Comparing whole images shows that a wrong key leaves no trace and that the second
  // window is drawn like the first.
  for (const Sight& s : sights) {
    EXPECT_EQ(s.cells, sights[0].cells);
    EXPECT_EQ(s.cursorColumn, 17 + static_cast<int>(kQuestion.size()));
  }
  EXPECT_EQ(Alarms(), 2);  // one for each time the window came up
  EXPECT_EQ(p.printer.refusals, 2);
  EXPECT_EQ(p.printer.output, "");
}

TEST_F(PrinterErrorScreenTest, EnterAfterThePrinterIsBackPrintsAndRestoresTheScreen) {
  p.printer.notReady = true;
  // Replaces the fixture's hook, so sights stays empty in this test. The printer becomes ready
  // during the first wait, after one refusal and before Enter asks for the retry.
  p.console.onWait = [this](platform::HeadlessConsole&) { p.printer.notReady = false; };
  p.console.Type("\r", 10);
  const ScreenImage before = p.ctx.ui.screen.cells;
  PrintRange(p.ctx.forPrinting, '1', "", "");
  EXPECT_EQ(p.printer.output,
            Lines({"Smith, John", "1 Main St", "", "Springfield, IL 62701", "", ""}));
  EXPECT_EQ(p.printer.refusals, 1);
  // the window is gone: its rows show the list again
  for (int row = 9; row <= 16; ++row) {
    for (int column = 15; column <= 66; ++column) {
      if (row == 16 && column >= 26) continue;  // the name being printed
      EXPECT_EQ(p.ctx.ui.screen.cells[CellOffset(row, column)], before[CellOffset(row, column)]);
      EXPECT_EQ(p.Attr(row, column), before[CellOffset(row, column) + 1]);
    }
  }
}

TEST_F(PrinterErrorScreenTest, KeyTypedBeforeTheWindowIsThrownAway) {
  // Only the first attempt fails. If an early Enter were taken as the answer, the retry would
  // print and the output would not be empty; the empty output and the one abandoned job show that
  // Esc was the key that counted.
  p.printer.failuresLeft = 1;
  p.console.Type("\r", 0);      // typed before the window: must not retry
  p.console.Type("\r", 0.05);   // typed during the alarm, before the window
  p.console.Type("\x1b", 10);
  PrintRange(p.ctx.forPrinting, '1', "", "");
  EXPECT_EQ(p.printer.output, "");
  EXPECT_EQ(p.printer.abandons, 1);
}

TEST_F(PrinterErrorScreenTest, AnswersEnterAndEsc) {
  p.console.Type("\r", 10);
  EXPECT_TRUE(PrinterErrorScreen(p.ctx, kErrorPrinter, kPlacePrinter));
  // The q must be passed over without ending the call, so that the false comes from Esc.
  p.console.Type("q", 20);
  p.console.Type("\x1b", 30);
  EXPECT_FALSE(PrinterErrorScreen(p.ctx, kErrorPrinter, kPlacePrinter));
}

TEST_F(PrinterErrorScreenTest, OtherErrorGoesToTheGeneralErrorScreen) {
  EXPECT_THROW(PrinterErrorScreen(p.ctx, kErrorDeviceIo, kPlaceReadRecord), platform::ProgramEnded);
  EXPECT_EQ(p.Text(12, 17, 7), "Error# ");
  EXPECT_EQ(p.Text(12, 24, 2), "57");
  EXPECT_EQ(p.Text(12, 36, 3), "130");
  EXPECT_EQ(p.Text(11, 17, 10), "          ");  // not the printer window
}

TEST_F(PrinterErrorScreenTest, DiskErrorWhilePrintingEndsTheProgram) {
  // The printer is ready here, so the failure comes from the data file alone and must lead to the
  // general error screen instead of the printer's retry window.
  CloseDataFile(p.ctx.records);  // reading a record now fails
  EXPECT_THROW(PrintRange(p.ctx.forPrinting, '1', "", ""), platform::ProgramEnded);
  EXPECT_EQ(p.Text(12, 17, 7), "Error# ");
  EXPECT_EQ(p.printer.output, "");
}

}  // namespace
