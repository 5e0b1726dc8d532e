/*
 * Checks EditField, the one-line editor of the dialogs, by queuing keys and looking at the
 * returned text, the screen, the cursor and the tones. FieldTest draws a dialog with an empty
 * field; Edit runs an edit to its end, while EditUnfinished lets the keys run out so that the
 * screen can be seen in the middle of an edit. The insert mode and the last exit key live in
 * ctx.ui.editor, and the type and text are passed by reference, so tests can set them beforehand
 * and read what the editor made of them. Tables cover the keys that leave a field and the number
 * and telephone types.
 */
#include "toolkit/field_editor.h"

#include <gtest/gtest.h>

#include "support/test_program.h"
#include "toolkit/phone_editor.h"

namespace {

constexpr int kRow = 8, kStart = 20;
constexpr uint8_t kFieldAttr = AttributeOf(0, 7);
// The field's colours swapped: light grey on black.
constexpr uint8_t kHighlightAttr = AttributeOf(7, 0);

// Extended keys in a key string: '\x01' followed by the scan code.
std::string Ext(uint8_t scan) { return std::string("\x01") + static_cast<char>(scan); }
const std::string kUp = Ext(72), kDown = Ext(80), kLeft = Ext(75), kRight = Ext(77);
const std::string kHome = Ext(71), kEnd = Ext(79), kIns = Ext(82), kDel = Ext(83);
const std::string kPgUp = Ext(73), kPgDn = Ext(81), kF1 = Ext(59), kF4 = Ext(62), kF10 = Ext(68);

// All the keys of one call get the same time. The queue has to be filled before the editor runs,
// because nothing can be typed while it waits.
void Press(TestProgram& p, std::string_view keys, double at = -1) {
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == '\x01') {
      // Takes the scan code and steps over it, so '\x01' must not be the last character of a key
      // string, nor can it be sent as a key of its own.
      p.console.PressExtended(static_cast<uint8_t>(keys[++i]), at);
    } else {
      // The cast keeps characters above 127, such as '\x82', from turning negative where char is
      // signed.
      p.console.PressKey(platform::Key{static_cast<uint8_t>(keys[i]), 0}, at);
    }
  }
}

// A dialog with a field of black on light grey at row 8, column 20.
struct FieldTest : testing::Test {
  TestProgram p;
  std::string type = "S";
  std::string text;

  FieldTest() {
    // The bottom edge is row 15, where the tests look for the insert and lock indicators.
    p.ctx.ui.dialogWindow = {5, 10, 15, 70};
    SetColor(p.ctx.ui, 15, 0);
    DrawWindow(p.ctx.ui, p.ctx.ui.dialogWindow, " [Test] ");
    SetColor(p.ctx.ui, 0, 7);
    WriteTextAt(p.ctx.ui, kRow, kStart, std::string(40, ' '));
  }

  // The field begins where the cursor stands, so the cursor is placed just before the call. The
  // text is kept in a member because the editor changes it and tests read it afterwards.
  std::string Edit(std::string_view keys, std::string given, int width = 20) {
    Press(p, keys);
    text = std::move(given);
    GotoRowColumn(p.ctx.ui, kRow, kStart);
    return EditField(p.ctx.ui, type, width, text);
  }
  // Types keys that do not end the edit; the screen is then as the editor
  // left it while it waits for the next key.
  void EditUnfinished(std::string_view keys, std::string given, int width = 20) {
    // The editor draws the field before it asks for a key, and the exception comes at the first
    // request the queue cannot meet.
    EXPECT_THROW(Edit(keys, std::move(given), width), platform::OutOfKeys);
  }
  int Tones() const { return p.CountSounds(TripleTones()); }
  // 13 for Enter and 27 for Esc, but the scan code for an arrow: 72 for Up, 80 for Down.
  int Exit() const { return p.ctx.ui.editor.lastExitKey; }
};

TEST_F(FieldTest, TextIsShownHighlightedWithDotsBeforeTheFirstKey) {
  EditUnfinished("", "Smith");
  // Five letters and fifteen dots fill the width of 20; the 21st cell lies outside the field and
  // stays blank.
  EXPECT_EQ(p.Text(kRow, kStart, 21), "Smith" + std::string(15, '.') + " ");
  EXPECT_EQ(p.Attr(kRow, kStart), kHighlightAttr);
  EXPECT_EQ(p.Attr(kRow, kStart + 19), kHighlightAttr);
  EXPECT_EQ(p.ctx.ui.screen.cursorColumn, kStart);
  EXPECT_TRUE(p.ctx.ui.screen.cursorVisible);
  EXPECT_EQ(p.ctx.ui.screen.cursorTopLine, 6);  // underline: overwrite
  EXPECT_EQ(p.Text(15, 54, 3), "Ovr");       // the indicators on the edge
}

TEST_F(FieldTest, EmptyFieldIsShownInTheFieldColour) {
  EditUnfinished("", "");
  EXPECT_EQ(p.Text(kRow, kStart, 20), std::string(20, '.'));
  EXPECT_EQ(p.Attr(kRow, kStart), kFieldAttr);
}

TEST_F(FieldTest, FirstTypedKeyReplacesTheText) {
  EditUnfinished("J", "Smith");
  EXPECT_EQ(p.Text(kRow, kStart, 20), "J" + std::string(19, '.'));
  EXPECT_EQ(p.Attr(kRow, kStart), kFieldAttr);
  EXPECT_EQ(p.Attr(kRow, kStart + 5), kFieldAttr);
  EXPECT_EQ(p.ctx.ui.screen.cursorColumn, kStart + 1);
}

TEST_F(FieldTest, RightFirstKeepsTheTextInTheFieldColour) {
  EditUnfinished(kRight, "Smith");
  EXPECT_EQ(p.Text(kRow, kStart, 20), "Smith" + std::string(15, '.'));
  EXPECT_EQ(p.Attr(kRow, kStart), kFieldAttr);
  EXPECT_EQ(p.ctx.ui.screen.cursorColumn, kStart + 1);
}

TEST_F(FieldTest, RightThenOverwrite) {
  // Right counts as the first key, so J no longer replaces the whole text: it overwrites the m at
  // the second position.
  EXPECT_EQ(Edit(kRight + "J\r", "Smith"), "SJith");
  EXPECT_EQ(Exit(), 13);
}

TEST_F(FieldTest, InsertModeInTheMiddle) {
  p.ctx.ui.editor.insertState = true;
  EXPECT_EQ(Edit(kRight + kRight + "X\r", "Smith"), "SmXith");
}

TEST_F(FieldTest, FullFieldInInsertModeRefusesWithATone) {
  p.ctx.ui.editor.insertState = true;
  // In insert mode the first character does not clear the field. With five of five cells taken, X
  // and Y are each refused with a tone.
  EXPECT_EQ(Edit("XY\r", "Smith", 5), "Smith");
  EXPECT_EQ(Tones(), 2);
}

TEST_F(FieldTest, DelMakesRoomInAFullField) {
  p.ctx.ui.editor.insertState = true;
  // The first X is refused, Del takes away the S, and the second X goes in before "mith".
  EXPECT_EQ(Edit("X" + kDel + "X\r", "Smith", 5), "Xmith");
  EXPECT_EQ(Tones(), 1);
}

TEST_F(FieldTest, FirstCharacterInOverwriteModeReplacesAFullField) {
  EXPECT_EQ(Edit("X\r", "Smith", 5), "X");
  EXPECT_EQ(Tones(), 0);
}

TEST_F(FieldTest, EnterOnAnUntouchedFieldReturnsItsTrimmedText) {
  EXPECT_EQ(Edit("\r", "Smith" + std::string(20, ' ')), "Smith");
  EXPECT_EQ(text, "Smith");
  EXPECT_EQ(Exit(), 13);
  // Shown again padded with spaces, the cursor just right of it.
  EXPECT_EQ(p.Text(kRow, kStart, 21), "Smith" + std::string(16, ' '));
  EXPECT_EQ(p.Attr(kRow, kStart), kFieldAttr);
  EXPECT_EQ(p.ctx.ui.screen.cursorColumn, kStart + 20);
  EXPECT_TRUE(p.ctx.ui.screen.cursorVisible);
}

TEST_F(FieldTest, TypeAndTextAreNormalisedForTheCaller) {
  type = "number";
  // The type is reduced to its first letter as a capital, and the text is cut to the width of 5
  // before the edit begins.
  EXPECT_EQ(Edit("\r", "12345xyz", 5), "12345");
  EXPECT_EQ(type, "N");
  EXPECT_EQ(text, "12345");
  type = "s";
  Edit("\r", "ab   ", 20);
  EXPECT_EQ(type, "S");
  EXPECT_EQ(text, "ab");
}

struct LeaveCase {
  const char* name;
  std::string keys;
  int exit;
};

class LeavingKeepsTheOldText : public FieldTest, public testing::WithParamInterface<LeaveCase> {};

// Only Enter takes over what was typed. Esc, Up and Down drop "Jones" and give back the old text
// without its trailing spaces, and the field shows it again.
TEST_P(LeavingKeepsTheOldText, AfterEdits) {
  EXPECT_EQ(Edit(GetParam().keys, "Smith  "), "Smith");
  EXPECT_EQ(Exit(), GetParam().exit);
  EXPECT_EQ(p.Text(kRow, kStart, 20), "Smith" + std::string(15, ' '));
}

INSTANTIATE_TEST_SUITE_P(EditField, LeavingKeepsTheOldText,
                         testing::Values(LeaveCase{"Esc", "Jones\x1b", 27},
                                         LeaveCase{"Up", "Jones" + kUp, 72},
                                         LeaveCase{"Down", "Jones" + kDown, 80}),
                         [](const auto& info) { return std::string(info.param.name); });

struct NumberCase {
  const char* name;
  const char* keys;
  const char* result;
  int tones;
};

class NumberField : public FieldTest, public testing::WithParamInterface<NumberCase> {};

TEST_P(NumberField, Filters) {
  type = "N";
  EXPECT_EQ(Edit(GetParam().keys, "", 10), GetParam().result);
  EXPECT_EQ(Tones(), GetParam().tones);
}

// Signs, commas and parentheses may be typed, but the result keeps only what belongs to the
// number, so "$1,234.50" gives 1234.50. In "-5%-%+$+$" the first of each sign is accepted and the
// second refused, which makes four tones. A letter is refused without a tone, unlike a second dot.
INSTANTIATE_TEST_SUITE_P(
    EditField, NumberField,
    testing::Values(NumberCase{"MoneyIsAcceptedAndCleaned", "$1,234.50\r", "1234.50", 0},
                    NumberCase{"SecondDotRefusedWithATone", "1.2.\r", "1.2", 1},
                    NumberCase{"LetterRefusedSilently", "1a2\r", "12", 0},
                    NumberCase{"OnceOnlySigns", "-5%-%+$+$\r", "-5", 4},
                    NumberCase{"CommasAndParenthesesRepeat", "(1,2,3)\r", "(123)", 0},
                    NumberCase{"ZipCode", "12345-6789\r", "12345-6789", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FieldTest, LeftAtTheFirstPositionTonesAndBackspaceThereIsSilent) {
  EXPECT_EQ(Edit(kLeft + "\b\r", "Smith"), "Smith");
  EXPECT_EQ(Tones(), 1);
  EXPECT_EQ(p.console.sounds.size(), 1u);  // Backspace made no sound
}

TEST_F(FieldTest, OnlyEnterEscUpAndDownEndTheEdit) {
  // Paging and function keys are passed over silently. None of these keys counts as a first typed
  // character, or "Smith" would be gone.
  EXPECT_EQ(Edit("\t" + kPgUp + kPgDn + kF1 + kF4 + kF10 + "\r", "Smith"), "Smith");
  EXPECT_EQ(Exit(), 13);
  EXPECT_EQ(Tones(), 1);  // Tab is refused
}

TEST_F(FieldTest, CharactersOutsidePrintableAsciiAreRefusedWithATone) {
  EXPECT_EQ(Edit("\x82\x7f\x05\r", "Smith"), "Smith");
  EXPECT_EQ(Tones(), 3);
}

TEST_F(FieldTest, RightPastTheEndThenTyping) {
  // End puts the cursor after the h, at offset 5, and Right moves it on to 6, leaving a gap at 5.
  EditUnfinished(kEnd + kRight + "X", "Smith");
  EXPECT_EQ(p.Char(kRow, kStart + 6), 'X');
  EXPECT_EQ(p.ctx.ui.screen.cursorColumn, kStart + 7);
}

TEST_F(FieldTest, RightPastTheEndLeavesSpacesInTheResult) {
  // X lands at offset 7, so offsets 5 and 6 become spaces. Only trailing spaces are trimmed, which
  // is why those before the X stay, even in a field that was empty.
  EXPECT_EQ(Edit(kEnd + kRight + kRight + "X\r", "Smith"), "Smith  X");
  EXPECT_EQ(Edit(kRight + kRight + "X\r", ""), "  X");
}

TEST_F(FieldTest, RightStopsAtTheFieldWidth) {
  // Four times Right in a field of three cells stops at the last one, offset 2, and X goes there.
  EXPECT_EQ(Edit(kRight + kRight + kRight + kRight + "X\r", "ab", 3), "abX");
}

TEST_F(FieldTest, HomeEndBackspaceAndDel) {
  EXPECT_EQ(Edit(kEnd + "\b\b\r", "Smith"), "Smi");
  EXPECT_EQ(Edit(kEnd + kHome + kDel + "\r", "Smith"), "mith");
  EXPECT_EQ(Edit(kEnd + "x\r", "Smith", 5), "Smitx");  // End stays on a full field's last cell
}

TEST_F(FieldTest, InsTogglesTheModeAndTheCursorShape) {
  EditUnfinished(kIns, "Smith");
  EXPECT_TRUE(p.ctx.ui.editor.insertState);
  EXPECT_EQ(p.ctx.ui.screen.cursorTopLine, 0);
  EXPECT_EQ(p.ctx.ui.screen.cursorBottomLine, 7);
  EXPECT_EQ(p.Text(15, 54, 3), "Ins");
}

TEST_F(FieldTest, EveryFieldStartsWithAFreshIndicatorDisplay) {
  Edit("\r", "Smith");
  // Spoils the indicator between two edits. The mode has not changed, so the second edit restores
  // it only if it draws the indicators anew at its start.
  WriteTextAt(p.ctx.ui, 15, 54, "xxx");
  Edit("\r", "Smith");
  EXPECT_EQ(p.Text(15, 54, 3), "Ovr");
}

TEST_F(FieldTest, IndicatorsFollowTheLocksWhileWaiting) {
  int wakeUps = 0;
  p.console.onWait = [&](platform::HeadlessConsole& c) {
    ++wakeUps;
    // No key arrives with the change, so the editor can notice it only by waking up from time to
    // time.
    if (c.now >= 0.5) c.locks.capsLock = true;
  };
  Press(p, "\r", 1.0);
  text = "Smith";
  GotoRowColumn(p.ctx.ui, kRow, kStart);
  EditField(p.ctx.ui, type, 20, text);
  // With Caps shown the indicators take nine cells and begin at column 53, one further left than
  // Ovr alone.
  EXPECT_EQ(p.Text(15, 53, 9), "Ovr" + std::string(2, '\xcd') + "Caps");
  // One second at twenty wake-ups makes about 20; one more or less is allowed for the first and
  // last wait.
  EXPECT_GE(wakeUps, 19);
  EXPECT_LE(wakeUps, 21);  // at most twenty a second
}

TEST_F(FieldTest, WithoutLockStatesTheWaitBlocksOnce) {
  int wakeUps = 0;
  p.console.lockStatesKnown = false;
  p.console.onWait = [&](platform::HeadlessConsole&) { ++wakeUps; };
  Press(p, "\r", 1.0);
  text = "Smith";
  GotoRowColumn(p.ctx.ui, kRow, kStart);
  EditField(p.ctx.ui, type, 20, text);
  // There are no locks to watch, so the editor waits for the key without waking up in between.
  EXPECT_EQ(wakeUps, 1);
  EXPECT_EQ(p.Text(15, 54, 3), "Ovr");
}

// Telephone fields.

TEST_F(FieldTest, EmptyTelephoneFieldStartsOnTheTemplate) {
  type = "T";
  EditUnfinished("", "", 14);
  EXPECT_EQ(p.Text(kRow, kStart, 14), kPhoneTemplate);
  EXPECT_EQ(Exit(), 1);  // the layout EditPhone was asked for
}

// given is the stored text, result what the edit returns, and shown the 14 cells of the field
// afterwards.
struct PhoneFieldCase {
  const char* name;
  const char* given;
  const char* keys;
  const char* result;
  int exit;
  const char* shown;
};

class PhoneField : public FieldTest, public testing::WithParamInterface<PhoneFieldCase> {};

TEST_P(PhoneField, StoresTenCharacters) {
  const PhoneFieldCase& c = GetParam();
  // A small letter is enough to get the telephone editor; it comes back as "T".
  type = "t";
  EXPECT_EQ(Edit(c.keys, c.given, 14), c.result);
  EXPECT_EQ(type, "T");
  EXPECT_EQ(Exit(), c.exit);
  EXPECT_EQ(p.Text(kRow, kStart, 14), c.shown);
}

// Ten characters are stored: three for the area code, blank if there is none, and seven for the
// number. The first Enter leaves the area code as it is and moves on to the number, the second
// ends the edit, so "\r5551234\r" over a stored 217 gives 2175551234. Ten digits typed in a row
// need only one Enter. Two Enters with nothing stored give an empty text and a blank field, not
// ten spaces and the template. In the key strings \x48 is 72, Up, and \x50 is 80, Down.
INSTANTIATE_TEST_SUITE_P(
    EditField, PhoneField,
    testing::Values(
        PhoneFieldCase{"Full", "", "3125551234\r", "3125551234", 13, "(312) 555-1234"},
        PhoneFieldCase{"NoAreaCode", "", "\r5551234\r", "   5551234", 13, "(   ) 555-1234"},
        PhoneFieldCase{"DefaultAreaCode", "217       ", "\r5551234\r", "2175551234", 13,
                       "(217) 555-1234"},
        PhoneFieldCase{"KeptWithTwoEnters", "2125551234", "\r\r", "2125551234", 13,
                       "(212) 555-1234"},
        PhoneFieldCase{"SevenStored", "   5551234", "\r\r", "   5551234", 13, "(   ) 555-1234"},
        PhoneFieldCase{"NothingTyped", "", "\r\r", "", 13, "              "},
        // Left without Enter, the field shows the stored text it was given.
        PhoneFieldCase{"EscKeepsTheOld", "2125551234", "99\x1b", "2125551234", 27,
                       "2125551234    "},
        PhoneFieldCase{"UpKeepsTheOld", "217", "\x01\x48", "217", 72, "217           "},
        PhoneFieldCase{"DownKeepsTheOld", "   5551234", "12\x01\x50", "   5551234", 80,
                       "   5551234    "}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
