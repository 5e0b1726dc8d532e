/*
 * Runs the general error window on a headless test program and checks what it leaves behind.
 * ShowGeneralError catches the ProgramEnded exception that ends the screen, so each test can then
 * look at the screen cells, cursor, sounds and frame calls as they stood at the end. The tests
 * cover the layout and closing down, colours that do not follow the palette, and numbers wider
 * than the gap left for them.
 */
#include <gtest/gtest.h>

#include "shell/error_screens.h"
#include "shell/loading.h"
#include "support/test_program.h"

namespace {

// Runs the screen to the end of the program; false if it did not end.
bool ShowGeneralError(TestProgram& p, int16_t number, int16_t place) {
  try {
    GeneralErrorScreen(p.ctx, number, place);
  } catch (const platform::ProgramEnded&) {
    return true;
  }
  return false;
}

}  // namespace

TEST(GeneralErrorScreen, ShowsNumberAndPlaceInItsWindowAndEndsTheProgram) {
  TestProgram p;
  ASSERT_TRUE(OpenFiles(p.ctx));
  ASSERT_TRUE(ShowGeneralError(p, 54, 100));

  const uint8_t grey = AttributeOf(7, 0), white = AttributeOf(15, 0);
  EXPECT_EQ(p.Char(10, 15), 213);
  EXPECT_EQ(p.Char(14, 65), 190);
  EXPECT_EQ(p.Attr(10, 15), grey);
  EXPECT_EQ(p.Text(10, 16, 18), " ADDRIBOX !ERROR! ");
  EXPECT_EQ(p.Text(11, 16, 49), std::string(49, ' '));
  EXPECT_EQ(p.Attr(13, 40), grey);
  // The label starts at column 17, so the digits of 54 fall on columns 24 and 25, "Address#" on 27
  // and the place on 36. The attribute checks below rely on these columns.
  EXPECT_EQ(p.Text(12, 17, 19), "Error# 54 Address# ");
  EXPECT_EQ(p.Attr(12, 17), grey);
  EXPECT_EQ(p.Attr(12, 24), white);
  EXPECT_EQ(p.Attr(12, 25), white);
  EXPECT_EQ(p.Attr(12, 27), grey);
  EXPECT_EQ(p.Text(12, 36, 3), "100");
  EXPECT_EQ(p.Attr(12, 36), white);
  EXPECT_EQ(p.Attr(12, 38), white);

  EXPECT_EQ(p.CountSounds(AlarmTones()), 1);
  // Row 15 is the first row under the window, whose bottom edge is row 14.
  EXPECT_EQ(p.ctx.ui.screen.cursorRow, 15);
  EXPECT_EQ(p.ctx.ui.screen.cursorColumn, 1);
  EXPECT_EQ(p.Char(15, 1), ' ');  // nothing written there
  EXPECT_EQ(p.ctx.ui.screen.foreground, p.ctx.ui.colors.text);
  EXPECT_EQ(p.ctx.ui.screen.background, p.ctx.ui.colors.back);

  // Files closed, the window left on the screen, the program ended.
  EXPECT_EQ(p.ctx.records.dataFd.Get(), -1);
  EXPECT_EQ(p.ctx.config.fd.Get(), -1);
  EXPECT_EQ(p.console.detaches, 1);
  EXPECT_TRUE(p.console.keptOnScreen);
  ASSERT_FALSE(p.frame.calls.empty());
  EXPECT_EQ(p.frame.calls.back(), "EndProgram()");
  // The key table was not saved.
  EXPECT_FALSE(FileExists(p.directory.File("ADDRIBOX.KEY")));
}

TEST(GeneralErrorScreen, KeepsItsOwnColoursInEveryPalette) {
  TestProgram p;
  p.ctx.ui.colors = MonochromePalette();
  // Text 0 on back 7 is the reverse of the window's own 7 on 0, so a window that took its colours
  // from the palette would show up here.
  p.ctx.ui.colors.text = 0;
  p.ctx.ui.colors.back = 7;
  ASSERT_TRUE(ShowGeneralError(p, 61, 110));
  EXPECT_EQ(p.Attr(10, 15), AttributeOf(7, 0));
  EXPECT_EQ(p.Attr(12, 17), AttributeOf(7, 0));
  EXPECT_EQ(p.Attr(12, 24), AttributeOf(15, 0));
  EXPECT_EQ(p.ctx.ui.screen.foreground, 0);
  EXPECT_EQ(p.ctx.ui.screen.background, 7);
}

TEST(GeneralErrorScreen, LongNumbersRunIntoTheLabel) {
  struct Case {
    int16_t number, place;
    const char* row;  // columns 17 to 40
  };
  // The number is written over the label from column 24 on, and "Address#" begins at 27. Five
  // digits reach column 28 and hide "Ad"; the six characters of -32768 reach 29 and hide "Add".
  // The place stays at column 36.
  const Case cases[] = {
      {5, 0, "Error# 5  Address# 0    "},
      {12345, -1, "Error# 12345dress# -1   "},
      {-32768, 32767, "Error# -32768ress# 32767"},
  };
  for (const Case& c : cases) {
    TestProgram p;
    ASSERT_TRUE(ShowGeneralError(p, c.number, c.place));
    EXPECT_EQ(p.Text(12, 17, 24), c.row) << c.number;
  }
}
