/*
 * Feeds scripted keys to EditPhone and checks the stored text, the code left in style, the screen
 * cells, the cursor and the beeps. Keys are queued before the call, and when they run out before
 * the edit ends, platform::OutOfKeys is thrown; several tests use that to look at a half-typed
 * field. A table of cases runs whole edits, and the tests after it cover the display, the output
 * styles and the column limit. Text and style are passed in and out: style brings the format in
 * and carries the ending key out.
 */
#include "toolkit/phone_editor.h"

#include <gtest/gtest.h>

#include "support/test_program.h"

namespace {

// The field is 14 characters long, so from column 20 it fills columns 20 to 33.
constexpr int kRow = 8, kStart = 20;  // s

// What the edit left in its two in-out arguments. After an edit, style is 13 for Enter, 27 for
// Esc, 72 for Up and 80 for Down.
struct PhoneResult {
  std::string text;
  int16_t style;
};

// Keys: text with '\r' Enter, '\x1b' Esc, '\b' Backspace; 'R' stands for
// the Right arrow, 'U' and 'D' for Up and Down.
void Press(TestProgram& p, std::string_view keys) {
  // The three capitals are taken by the arrows, so a case cannot type them as letters;
  // OtherKeysIgnored types 'H' for that reason.
  for (char c : keys) {
    if (c == 'R') {
      p.console.PressExtended(77);
    } else if (c == 'U') {
      p.console.PressExtended(72);
    } else if (c == 'D') {
      p.console.PressExtended(80);
    } else {
      p.console.Type(std::string(1, c));
    }
  }
}

// The keys must end the edit, or OutOfKeys leaves this function and there is no result. The text
// is a copy that the editor changes and that is then returned.
PhoneResult RunPhone(TestProgram& p, std::string text, std::string_view keys, int16_t style = 1) {
  Press(p, keys);
  GotoRowColumn(p.ctx.ui, kRow, kStart);
  EditPhone(p.ctx.ui, text, style);
  return {text, style};
}

struct PhoneCase {
  const char* name;
  const char* given;
  const char* keys;
  // Not looked at when style is 0, since such an edit never ends.
  const char* result;
  // The expected ending code, not the format: every finishing case runs with format 1. A 0 marks a
  // case that runs out of keys.
  int16_t style;
  int beeps;
};

// Enter acts by how much is typed. In "2125\r" the exchange is begun but not full, so it beeps and
// waits; in "212\b9\r" the area code is full and the exchange untouched, so the edit ends with "()
// -". In "212555\b61234\r" one Backspace takes the hyphen and the last 5, and the 6 makes 556. Esc
// and Up give back the number that was there, in the format asked for.
const PhoneCase kPhoneCases[] = {
    {"FullNumber", "", "2125551234\r", "(212) 555-1234", 13, 0},
    {"DefaultAreaCodeKept", "(217) ...-....", "\r5551234\r", "(217) 555-1234", 13, 0},
    {"AreaCodeOfThreeCharacters", "217", "\r5551234\r", "(217) 555-1234", 13, 0},
    {"BlankAreaCodeOverTheDefault", "(217) ...-....", "   5551234\r", "(   ) 555-1234", 13, 0},
    {"EnterAtOnceBlanksTheAreaCode", "", "\r5551234\r", "(   ) 555-1234", 13, 0},
    {"ZeroAreaCodeIsBlanked", "0005551234", "\r8675309\r", "(   ) 867-5309", 13, 0},
    {"PartialNumberBeeps", "", "2125551\r234\r", "(212) 555-1234", 13, 1},
    {"EnterInTheAreaCodeBeeps", "", "21\r25551234\r", "(212) 555-1234", 13, 1},
    {"BackspaceOverTheHyphen", "", "212555\b61234\r", "(212) 556-1234", 13, 0},
    {"AreaCodeAloneGivesNoNumber", "", "212\b9\r", "() -", 13, 0},
    {"EnterInTheExchangeWaits", "", "2125\r", "", 0, 1},
    {"Esc", "2125551234", "99\x1b", "(212) 555-1234", 27, 0},
    {"Up", "2125551234", "U", "(212) 555-1234", 72, 0},
    {"Down", "", "1D", "(...) ...-....", 80, 0},
    {"EnterTwiceKeepsTheNumber", "2125551234", "\r\r", "(212) 555-1234", 13, 0},
    {"NewAreaCodeKeepsExchangeAndLine", "2125551234", "805\r", "(805) 555-1234", 13, 0},
    {"SevenTypedKeepTheOldAreaCode", "2125551234", "\r8675309\r", "(212) 867-5309", 13, 0},
    {"SevenDigitNumberGetsNoAreaCode", "5551234", "\r8675309\r", "(   ) 867-5309", 13, 0},
    {"EightCharacterForm", "555-1234", "\r\r", "(   ) 555-1234", 13, 0},
    {"RightPassesOverShownDigits", "2125551234", "RRRRRRRRRR\r", "(212) 555-1234", 13, 0},
    {"RightThenTyping", "2125551234", "RRR9991111\r", "(212) 999-1111", 13, 0},
    {"RightOverDotsDoesNothing", "", "RR2125551234\r", "(212) 555-1234", 13, 0},
    {"BlankAreaCodeTyped", "", "   5551234\r", "(   ) 555-1234", 13, 0},
    {"OtherKeysIgnored", "", "21a2-555x1234H\r", "(212) 555-1234", 13, 0},
    {"DigitsPastTheFieldIgnored", "", "21255512349\r", "(212) 555-1234", 13, 0},
};

class PhoneCases : public testing::TestWithParam<PhoneCase> {};

TEST_P(PhoneCases, StoresTheTypedNumber) {
  const PhoneCase& c = GetParam();
  TestProgram p;
  if (c.style == 0) {
    // The edit may not finish: the editor waits for more keys.
    Press(p, c.keys);
    std::string text = c.given;
    int16_t style = 1;
    GotoRowColumn(p.ctx.ui, kRow, kStart);
    // Passes only if the editor is still asking for a key after the last one.
    EXPECT_THROW(EditPhone(p.ctx.ui, text, style), platform::OutOfKeys);
  } else {
    const PhoneResult r = RunPhone(p, c.given, c.keys);
    EXPECT_EQ(r.text, c.result);
    EXPECT_EQ(r.style, c.style);
  }
  // Counted for both kinds of case, so the waiting one must still give its single beep.
  EXPECT_EQ(p.CountBeeps(), c.beeps);
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(EditPhone, PhoneCases, testing::ValuesIn(kPhoneCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EditPhone, WritesThePunctuationItselfAndWaitsPastTheField) {
  TestProgram p;
  Press(p, "2125551234");
  std::string text;
  int16_t style = 1;
  GotoRowColumn(p.ctx.ui, kRow, kStart);
  EXPECT_THROW(EditPhone(p.ctx.ui, text, style), platform::OutOfKeys);
  EXPECT_EQ(p.Text(kRow, kStart, 14), "(212) 555-1234");
  // Column 34, the first one past the field.
  EXPECT_EQ(p.ctx.ui.screen.cursorColumn, kStart + 14);
  // The ten digits are on the screen, but the caller's text is still the empty template: the
  // number is stored only when the edit ends.
  EXPECT_EQ(text, kPhoneTemplate);
}

TEST(EditPhone, EnterAtOnceShowsTheAreaCodeAndMovesToTheExchange) {
  TestProgram p;
  Press(p, "\r");
  std::string text = "(217) ...-....";
  int16_t style = 1;
  GotoRowColumn(p.ctx.ui, kRow, kStart);
  EXPECT_THROW(EditPhone(p.ctx.ui, text, style), platform::OutOfKeys);
  EXPECT_EQ(p.Text(kRow, kStart, 14), "(217) ...-....");
  // "(217) " takes six characters, so this is the first place of the exchange.
  EXPECT_EQ(p.ctx.ui.screen.cursorColumn, kStart + 6);
}

TEST(EditPhone, BackspaceAfterTheHyphenErasesItAndTypingWritesItAgain) {
  TestProgram p;
  Press(p, "212555\b");
  std::string text;
  int16_t style = 1;
  GotoRowColumn(p.ctx.ui, kRow, kStart);
  EXPECT_THROW(EditPhone(p.ctx.ui, text, style), platform::OutOfKeys);
  // A single Backspace blanks two cells: the hyphen at offset 9 and the third exchange digit at
  // offset 8, where the cursor then stands.
  EXPECT_EQ(p.Text(kRow, kStart, 14), "(212) 55  ....");
  EXPECT_EQ(p.ctx.ui.screen.cursorColumn, kStart + 8);

  // The first edit was broken off by the exception, so the same keys are played again in a new
  // program with a 7 added. The 7 fills the exchange, the hyphen returns, and the cursor goes past
  // it to offset 10.
  TestProgram q;
  Press(q, "212555\b7");
  text.clear();
  GotoRowColumn(q.ctx.ui, kRow, kStart);
  EXPECT_THROW(EditPhone(q.ctx.ui, text, style), platform::OutOfKeys);
  EXPECT_EQ(q.Text(kRow, kStart, 14), "(212) 557-....");
  EXPECT_EQ(q.ctx.ui.screen.cursorColumn, kStart + 10);
}

TEST(EditPhone, BackspaceOverTheExchangeStepsBackIntoTheAreaCode) {
  TestProgram p;
  Press(p, "212\b");
  std::string text;
  int16_t style = 1;
  GotoRowColumn(p.ctx.ui, kRow, kStart);
  EXPECT_THROW(EditPhone(p.ctx.ui, text, style), platform::OutOfKeys);
  // The third digit and the closing bracket are both gone, and the cursor is back at offset 3, on
  // the place of that digit.
  EXPECT_EQ(p.Text(kRow, kStart, 14), "(21   ...-....");
  EXPECT_EQ(p.ctx.ui.screen.cursorColumn, kStart + 3);
}

TEST(EditPhone, EveryStyle) {
  const std::pair<int16_t, const char*> styles[] = {
      {1, "(212) 555-1234"}, {2, "(212)555-1234"}, {3, "212 555-1234"},
      {4, "2125551234"},     {5, ""},             {0, ""},
  };
  // Styles 5 and 0 store an empty text, yet the edit still ends as an ordinary Enter.
  for (const auto& [style, expected] : styles) {
    TestProgram p;
    const PhoneResult r = RunPhone(p, "", "2125551234\r", style);
    EXPECT_EQ(r.text, expected) << "style " << style;
    EXPECT_EQ(r.style, 13);
  }
}

TEST(EditPhone, FieldRightOfColumn66IsRefusedWithABeep) {
  TestProgram p;
  Press(p, "1");
  std::string text = "2125551234";
  int16_t style = 1;
  GotoRowColumn(p.ctx.ui, kRow, 67);
  EditPhone(p.ctx.ui, text, style);
  // To the caller a refusal looks like Esc.
  EXPECT_EQ(style, 27);
  // Not even put into format 1, whereas Esc in the table turns the same digits into "(212)
  // 555-1234".
  EXPECT_EQ(text, "2125551234");
  EXPECT_EQ(p.CountBeeps(), 1);
  EXPECT_EQ(p.console.keys.size(), 1u);  // no key was read
  EXPECT_EQ(p.Char(kRow, 67), ' ');
}

TEST(EditPhone, Column66StillEdits) {
  TestProgram p;
  Press(p, "2125551234\r");
  std::string text;
  int16_t style = 1;
  // The last column accepted: the field fills columns 66 to 79, and the cursor past it still fits
  // in column 80.
  GotoRowColumn(p.ctx.ui, kRow, 66);
  EditPhone(p.ctx.ui, text, style);
  EXPECT_EQ(style, 13);
  EXPECT_EQ(p.Text(kRow, 66, 14), "(212) 555-1234");
}

}  // namespace
