/*
 * Runs the print menu on a headless console and compares what the printer received with what
 * PrintRange prints when called directly with the expected letter and names. Keys are queued with
 * rising press times before PrintMenu is called, since the call returns once the menu is closed or
 * the printing is done. While the menu waits for a key, a callback reads the screen, so that
 * windows which are gone at the end can still be checked. The fixture's callback collects the
 * sights of both name fields; some tests put their own in its place.
 */
#include "browser/print_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "printing/reports.h"
#include "support/print_fixture.h"
#include "support/test_program.h"

namespace {

constexpr uint8_t kUp = 72, kDown = 80, kDel = 83, kF1 = 59;

// The last name sorts after "zzz...": only an empty last name reaches it.
std::vector<Contact> Fixture() {
  // The bytes are code page 437: the last name begins with 0x8e (142), above 'z' (122), which is
  // why it sorts there. No hex digit may follow an escape directly, or it would become part of it;
  // the n, m and s here are none.
  return {Named("Adams", "Ann"), Named("Moore", "Max"), Named("Young", "Yu"),
          Named("\x8engstr\x94m", "\x8fsa")};
}

// What PrintRange prints for these arguments, in a program of its own.
std::string Expected(char kind, const std::string& from, const std::string& to) {
  // A second program keeps this run away from the screen, files and printer of the program under
  // test. It stores the same contacts first, so that the outputs can be compared byte for byte.
  TestProgram other;
  StoreContacts(other.ctx, other.directory.path, Fixture());
  PrintRange(other.ctx.forPrinting, kind, from, to);
  return other.printer.output;
}

// What the user sees at a wait for a key.
struct Sight {
  std::string fromField, toField, confirmLine, choiceLine;
  bool operator==(const Sight&) const = default;
};

class PrintMenuTest : public ::testing::Test {
 protected:
  // Puts a window with one name in it and the cursor at 7,22 behind the menu. The menu covers rows
  // 9 to 18 inside this window, so the tests of the restored screen have something that must be
  // given back.
  PrintMenuTest() {
    SetColor(p.ctx.ui, 15, 1);
    DrawWindow(p.ctx.ui, 5, 20, 22, 61, " Names ");
    WriteTextAt(p.ctx.ui, 7, 22, "Adams, Ann");
    GotoRowColumn(p.ctx.ui, 7, 22);
    StoreContacts(p.ctx, p.directory.path, Fixture());
    p.console.onWait = [this](platform::HeadlessConsole&) {
      // The fields are ten cells wide at column 37. A field being edited shows dots behind its
      // text ("First....."), one that was left shows blanks, which is how the tests tell where the
      // user was typing.
      Sight sight{p.Text(13, 37, 10), p.Text(14, 37, 10), p.Text(16, 26, 23), p.Text(17, 24, 14)};
      // Waits that show the same screen again are folded into one sight; a sight that returns
      // after a different one is stored anew, and Find depends on that.
      if (sights.empty() || !(sights.back() == sight)) sights.push_back(sight);
    };
  }
  // Each key a second after the one before, so that no flush takes it.
  void Type(std::string_view text) {
    for (char c : text) p.console.PressKey({static_cast<uint8_t>(c), 0}, at++);
  }
  void Extended(uint8_t scan) { p.console.PressExtended(scan, at++); }
  bool Saw(std::string_view fromField, std::string_view toField = "") const {
    return std::any_of(sights.begin(), sights.end(), [&](const Sight& s) {
      return s.fromField == fromField && (toField.empty() || s.toField == toField);
    });
  }
  // Position of the first sight matching, after `from`.
  size_t Find(std::string_view fromField, size_t after = 0) const {
    // The sight at `after` itself is looked at too. Without a match the result is sights.size(),
    // so a caller asserts that the first position is in range before it starts a second search
    // from it.
    for (size_t n = after; n < sights.size(); ++n) {
      if (sights[n].fromField == fromField) return n;
    }
    return sights.size();
  }

  TestProgram p;
  std::vector<Sight> sights;
  double at = 1;
};

TEST_F(PrintMenuTest, DrawsTheMenuAndEscGivesTheListBack) {
  const SavedScreen before = SaveScreen(p.ctx.ui);
  std::vector<std::string> rows;
  p.console.onWait = [&](platform::HeadlessConsole&) {
    if (rows.empty()) {
      // Ten rows of 37 cells from column 22 reach to column 58, the right edge checked below.
      // Position 0 of a row is the frame, and the text begins at position 2, column 24.
      for (int row = 9; row <= 18; ++row) rows.push_back(p.Text(row, 22, 37));
    }
  };
  Type("\x1b");
  PrintMenu(p.ctx.forBrowser);

  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[0].substr(0, 17), "\xd5 [ Print Menu ] ");
  EXPECT_EQ(rows[2].substr(2, 29), "Listing/Report (8 x 10 Paper)");
  EXPECT_EQ(rows[3].substr(2, 28), "1-Up Lables    (Avery #4013)");
  EXPECT_EQ(rows[4].substr(2, 28), "2-Up Lables    (Avery #5161)");
  EXPECT_EQ(rows[5].substr(2, 28), "Rolodex(tm)    (Avery #4168)");
  EXPECT_EQ(rows[8].substr(2, 14), "Enter Choice: ");
  EXPECT_EQ(rows[9].substr(0, 1), "\xd4");
  EXPECT_EQ(p.ctx.ui.dialogWindow.top, 9);
  EXPECT_EQ(p.ctx.ui.dialogWindow.right, 58);
  EXPECT_EQ(p.printer.begins, 0);
  EXPECT_EQ(p.ctx.ui.screen.cells, before.image);
  EXPECT_EQ(p.ctx.ui.screen.cursorRow, 7);
  EXPECT_EQ(p.ctx.ui.screen.cursorColumn, 22);
}

TEST_F(PrintMenuTest, MenuColours) {
  const ColorRoles& c = p.ctx.ui.colors;
  std::vector<uint8_t> attributes;
  p.console.onWait = [&](platform::HeadlessConsole&) {
    if (attributes.empty()) {
      // Columns 24 and 25 hold the letter that chooses a layout and the one behind it, such as the
      // L and i of Listing. The key is bright, the rest plain; the four pairs are followed by the
      // prompt and the corner of the frame.
      for (int row = 11; row <= 14; ++row) {
        attributes.push_back(p.Attr(row, 24));
        attributes.push_back(p.Attr(row, 25));
      }
      attributes.push_back(p.Attr(17, 24));
      attributes.push_back(p.Attr(9, 22));
    }
  };
  Type("\x1b");
  PrintMenu(p.ctx.forBrowser);
  const uint8_t bright = AttributeOf(c.bright, c.back), text = AttributeOf(c.text, c.back);
  EXPECT_EQ(attributes, (std::vector<uint8_t>{bright, text, bright, text, bright, text, bright,
                                               text, text, bright}));
}

TEST_F(PrintMenuTest, LayoutLettersInEitherCase) {
  struct Case {
    std::string key;
    char kind;
  } cases[] = {{"l", 'L'}, {"L", 'L'}, {"1", '1'}, {"2", '2'}, {"r", 'R'}, {"R", 'R'}};
  for (const Case& c : cases) {
    TestProgram fresh;
    StoreContacts(fresh.ctx, fresh.directory.path, Fixture());
    double t = 1;
    for (char k : c.key + "\r\rx") fresh.console.PressKey({static_cast<uint8_t>(k), 0}, t++);
    PrintMenu(fresh.ctx.forBrowser);
    EXPECT_EQ(fresh.printer.output, Expected(c.kind, "", "")) << c.key;
  }
}

TEST_F(PrintMenuTest, OtherKeysAreIgnoredWithoutASound) {
  Type("03945\r ");
  Extended(kF1);
  Type("2\r\rx");
  PrintMenu(p.ctx.forBrowser);
  EXPECT_EQ(p.printer.output, Expected('2', "", ""));
  EXPECT_EQ(p.console.sounds.size(), 1u);  // the confirmation's alarm only
}

TEST_F(PrintMenuTest, RangeWindowAndConfirmation) {
  const ColorRoles& c = p.ctx.ui.colors;
  std::vector<std::string> rows;
  std::vector<uint8_t> attributes;
  int alarmsBefore = -1;
  p.console.onWait = [&](platform::HeadlessConsole&) {
    // The picture is taken once, at the first wait of the confirmation. alarmsBefore is still -1
    // if that wait does not come; 1 shows that the alarm sounds before the key is read.
    if (p.Text(16, 26, 23) == "Press <Enter> to Print " && rows.empty()) {
      for (int row = 11; row <= 17; ++row) rows.push_back(p.Text(row, 24, 34));
      attributes = {p.Attr(13, 26), p.Attr(14, 26), p.Attr(14, 37), p.Attr(16, 26)};
      alarmsBefore = p.CountSounds(AlarmTones());
    }
  };
  Type("1\r\rx");
  PrintMenu(p.ctx.forBrowser);
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0].substr(0, 22), "\xd5 [ Range Selection ] ");
  EXPECT_EQ(rows[2].substr(2, 21), "From Name: First     ");
  EXPECT_EQ(rows[3].substr(2, 21), "  To Name: Last      ");
  EXPECT_EQ(rows[5].substr(2, 23), "Press <Enter> to Print ");
  EXPECT_EQ(rows[6].substr(0, 1), "\xd4");
  EXPECT_EQ(rows[6].substr(33, 1), "\xbe");
  const uint8_t bright = AttributeOf(c.bright, c.back), text = AttributeOf(c.text, c.back);
  EXPECT_EQ(attributes, (std::vector<uint8_t>{text, text, bright, bright}));
  EXPECT_EQ(alarmsBefore, 1);
  EXPECT_EQ(p.ctx.ui.dialogWindow.top, 11);
  EXPECT_EQ(p.ctx.ui.dialogWindow.bottom, 17);
}

TEST_F(PrintMenuTest, EnterOnBothFieldsPrintsEveryNameWithTwoEmptyNames) {
  Type("1\r\rx");
  PrintMenu(p.ctx.forBrowser);
  EXPECT_EQ(p.printer.output, Expected('1', "", ""));
  EXPECT_NE(p.printer.output.find("\x8engstr\x94m"), std::string::npos);
  EXPECT_TRUE(Saw("First.....", ""));
  EXPECT_TRUE(Saw("First     ", "Last......"));
}

TEST_F(PrintMenuTest, TypedNamesArePassedOn) {
  Type("2Moore\rYoung\r\r");
  PrintMenu(p.ctx.forBrowser);
  EXPECT_EQ(p.printer.output, Expected('2', "Moore", "Young"));
  EXPECT_EQ(p.printer.output.find("Adams"), std::string::npos);
  EXPECT_NE(p.printer.output.find("Young, Yu"), std::string::npos);
}

TEST_F(PrintMenuTest, OnlyTheExactWordsStandForTheEnds) {
  Type("1first\rLAST\rx");
  PrintMenu(p.ctx.forBrowser);
  EXPECT_EQ(p.printer.output, Expected('1', "first", "LAST"));
  EXPECT_NE(p.printer.output, Expected('1', "", ""));
}

TEST_F(PrintMenuTest, EscInTheLastNameGoesBackToTheFirstNameShowingIt) {
  Type("RMoore\r\x1b\r\rx");
  PrintMenu(p.ctx.forBrowser);
  EXPECT_EQ(p.printer.output, Expected('R', "Moore", ""));
  const size_t lastShown = Find("Moore     ");
  ASSERT_LT(lastShown, sights.size());
  // "Moore....." was on the screen already while the name was typed, so the search starts at the
  // sight where the field had been left.
  EXPECT_LT(Find("Moore.....", lastShown), sights.size()) << "first name edited again";
}

TEST_F(PrintMenuTest, UpInTheLastNameGoesBackToo) {
  Type("LMoore\r");
  Extended(kUp);
  Type("Adams\r\rx");
  PrintMenu(p.ctx.forBrowser);
  EXPECT_EQ(p.printer.output, Expected('L', "Adams", ""));
}

TEST_F(PrintMenuTest, UpOrDownInTheFirstNameKeepTheValueShown) {
  Type("LMoore");
  // One Enter follows for two fields, so Down has to leave the first name by itself. The typed
  // Moore is dropped and First counts again, hence the two empty names.
  Extended(kDown);
  Type("\rx");
  PrintMenu(p.ctx.forBrowser);
  EXPECT_EQ(p.printer.output, Expected('L', "", ""));
}

TEST_F(PrintMenuTest, EscInTheFirstNameAndChoosingAgainStartsAfresh) {
  Type("LMoore\rYoung");
  Extended(kUp);     // back to the first name, which shows Moore
  Type("\x1b");      // back to the menu
  Type("L\r\rx");    // the range starts again from First and Last
  PrintMenu(p.ctx.forBrowser);
  EXPECT_EQ(p.printer.output, Expected('L', "", ""));
  const size_t again = Find("Moore.....");
  ASSERT_LT(again, sights.size());
  EXPECT_LT(Find("First.....", again), sights.size());
}

TEST_F(PrintMenuTest, EscAtTheConfirmationLosesTheRange) {
  // The literal is split because "\x1b1" would be read as one longer hex escape. The second choice
  // prints from First to Last, not from Moore to Young; the alarm sounds once for each of the two
  // confirmations.
  Type("1Moore\rYoung\r\x1b" "1\r\rx");
  PrintMenu(p.ctx.forBrowser);
  EXPECT_EQ(p.printer.output, Expected('1', "", ""));
  EXPECT_EQ(p.printer.begins, 1);
  EXPECT_EQ(p.CountSounds(AlarmTones()), 2);
}

TEST_F(PrintMenuTest, AnyKeyButEscAtTheConfirmationPrints) {
  for (platform::Key key : {platform::Key{'x', 0}, platform::Key{' ', 0}, platform::Key{13, 0},
                            platform::Key{0, kF1}, platform::Key{'n', 0}}) {
    TestProgram fresh;
    StoreContacts(fresh.ctx, fresh.directory.path, Fixture());
    fresh.console.Type("1", 1);
    fresh.console.Type("\r", 2);
    fresh.console.Type("\r", 3);
    fresh.console.PressKey(key, 4);
    PrintMenu(fresh.ctx.forBrowser);
    EXPECT_EQ(fresh.printer.output, Expected('1', "", "")) << int(key.character);
  }
}

TEST_F(PrintMenuTest, EscAtTheConfirmationThenEscAtTheMenuPrintsNothing) {
  const SavedScreen before = SaveScreen(p.ctx.ui);
  Type("2\r\r\x1b\x1b");
  PrintMenu(p.ctx.forBrowser);
  EXPECT_EQ(p.printer.begins, 0);
  EXPECT_EQ(p.ctx.ui.screen.cells, before.image);
}

TEST_F(PrintMenuTest, EmptiedFieldsAreEditedAgainWithTheirWords) {
  Type("L");
  // Five Del keys for the five letters of First, four below for Last.
  for (int n = 0; n < 5; ++n) Extended(kDel);
  Type("\r");  // empty: edited again, showing First
  Type("\r");
  for (int n = 0; n < 4; ++n) Extended(kDel);
  Type("\r");  // empty: edited again, showing Last
  Type("\rx");
  PrintMenu(p.ctx.forBrowser);
  EXPECT_EQ(p.printer.output, Expected('L', "", ""));
  const size_t emptied = Find("..........");
  ASSERT_LT(emptied, sights.size());
  EXPECT_LT(Find("First.....", emptied), sights.size());
  EXPECT_TRUE(Saw("First     ", ".........."));
  EXPECT_TRUE(Saw("First     ", "Last......"));
}

TEST_F(PrintMenuTest, AfterPrintingTheListIsBack) {
  const SavedScreen before = SaveScreen(p.ctx.ui);
  Type("1\r\rx");
  PrintMenu(p.ctx.forBrowser);
  EXPECT_FALSE(p.printer.output.empty());
  EXPECT_EQ(p.ctx.ui.screen.cells, before.image);
  EXPECT_EQ(p.ctx.ui.screen.cursorRow, 7);
  EXPECT_EQ(p.ctx.ui.screen.cursorColumn, 22);
}

}  // namespace
