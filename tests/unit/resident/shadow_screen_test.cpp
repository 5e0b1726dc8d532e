// The shadow of the shell's screen: what it makes of the shell's cells for
// the program's screen, how it paints them back, where a pop-up may safely
// begin, and that cutting a flood short leaves the same screen as parsing
// every byte.
#include "resident/shadow_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using platform::ShadowScreen;
using platform::TerminalBackdrop;

void ExpectSameScreen(const TerminalBackdrop& cut, const TerminalBackdrop& all);

// The backdrop once every byte appended is parsed.
TerminalBackdrop BackdropNow(ShadowScreen& shadow) {
  return shadow.Drain({.backdrop = true}).backdrop;
}

TerminalBackdrop BackdropOf(const std::string& output, int rows = 25, int columns = 80) {
  ShadowScreen shadow(rows, columns);
  shadow.Append(output);
  return BackdropNow(shadow);
}

int Index(int row, int column) { return (row - 1) * kScreenColumns + (column - 1); }
uint8_t CharAt(const TerminalBackdrop& b, int row, int column) {
  return b.cells[2 * Index(row, column)];
}
uint8_t AttrAt(const TerminalBackdrop& b, int row, int column) {
  return b.cells[2 * Index(row, column) + 1];
}

struct CellCase {
  const char* name;
  std::string output;  // written at row 1, column 1
  uint8_t character;
  uint8_t attribute;
  std::string repaint;
};

class ShadowCell : public testing::TestWithParam<CellCase> {};

TEST_P(ShadowCell, BecomesACp437CellAndPaintsBackExactly) {
  const CellCase& c = GetParam();
  const TerminalBackdrop backdrop = BackdropOf(c.output);
  EXPECT_EQ(CharAt(backdrop, 1, 1), c.character);
  EXPECT_EQ(AttrAt(backdrop, 1, 1), c.attribute);
  EXPECT_EQ(backdrop.repaint[0], c.repaint);
}

INSTANTIATE_TEST_SUITE_P(
    Cells, ShadowCell,
    testing::Values(
        CellCase{"DefaultColours", "A", 'A', 0x07, "\x1b[0mA"},
        CellCase{"ErasedCell", "", ' ', 0x07, "\x1b[0m\x1b[X"},
        CellCase{"AnsiRedIsPcRed", "\x1b[31mA", 'A', 0x04, "\x1b[0;31mA"},
        CellCase{"AnsiBlueIsPcBlue", "\x1b[34mA", 'A', 0x01, "\x1b[0;34mA"},
        CellCase{"BoldIsBright", "\x1b[1;34mA", 'A', 0x09, "\x1b[0;1;34mA"},
        CellCase{"BrightCyan", "\x1b[96mA", 'A', 0x0B, "\x1b[0;96mA"},
        CellCase{"Background", "\x1b[33;41mA", 'A', 0x46, "\x1b[0;33;41mA"},
        CellCase{"BrightBackgroundLosesItsBrightness", "\x1b[102mA", 'A', 0x27, "\x1b[0;102mA"},
        CellCase{"ReverseSwaps", "\x1b[7mA", 'A', 0x70, "\x1b[0;7mA"},
        CellCase{"ReverseWithColours", "\x1b[7;31;44mA", 'A', 0x41, "\x1b[0;7;31;44mA"},
        CellCase{"Blink", "\x1b[5mA", 'A', 0x87, "\x1b[0;5mA"},
        CellCase{"Palette256", "\x1b[38;5;196mA", 'A', 0x04, "\x1b[0;38;5;196mA"},
        CellCase{"TrueColour", "\x1b[38;2;0;0;170mA", 'A', 0x01, "\x1b[0;38;2;0;0;170mA"},
        CellCase{"UnderlineItalicStrike", "\x1b[3;4;9mA", 'A', 0x07, "\x1b[0;3;4;9mA"},
        CellCase{"LatinLetterInCp437", "\xc3\xa9", 130, 0x07, "\x1b[0m\xc3\xa9"},
        CellCase{"BoxDrawing", "\xe2\x94\x80", 196, 0x07, "\x1b[0m\xe2\x94\x80"},
        CellCase{"NotInCp437", "\xe2\x82\xac", '?', 0x07, "\x1b[0m\xe2\x82\xac"},
        CellCase{"DecGraphics", "\x1b(0q\x1b(B", 196, 0x07, "\x1b[0m\xe2\x94\x80"},
        CellCase{"ErasedInColour", "\x1b[44m\x1b[K", ' ', 0x17, "\x1b[0;44m\x1b[X"},
        // What libvterm keeps no place for, or reads otherwise than terminals.
        CellCase{"Dim", "\x1b[2mA", 'A', 0x07, "\x1b[0;2mA"},
        CellCase{"Hidden", "\x1b[8mA", 'A', 0x07, "\x1b[0;8mA"},
        CellCase{"Overline", "\x1b[53mA", 'A', 0x07, "\x1b[0;53mA"},
        CellCase{"RapidBlink", "\x1b[6mA", 'A', 0x07, "\x1b[0;6mA"},
        CellCase{"AlternateFont", "\x1b[12mA", 'A', 0x07, "\x1b[0;12mA"},
        CellCase{"DottedUnderline", "\x1b[4:4mA", 'A', 0x07, "\x1b[0;4:4mA"},
        CellCase{"DashedThenSingleUnderline", "\x1b[4:5m\x1b[4mA", 'A', 0x07, "\x1b[0;4mA"},
        CellCase{"UnderlinePaletteColour", "\x1b[4;58;5;9mA", 'A', 0x07, "\x1b[0;4;58:5:9mA"},
        CellCase{"UnderlineTrueColour", "\x1b[58;2;10;200;30mA", 'A', 0x07,
                 "\x1b[0;58:2::10:200:30mA"},
        CellCase{"UnderlineColourColonForm", "\x1b[4:3;58:2::1:2:3mA", 'A', 0x07,
                 "\x1b[0;4:3;58:2::1:2:3mA"},
        CellCase{"ColonTrueColour", "\x1b[38:2::255:0:0mA", 'A', 0x04,
                 "\x1b[0;38;2;255;0;0mA"},
        CellCase{"ColonTrueColourWithoutColourSpace", "\x1b[48:2:0:0:170mA", 'A', 0x17,
                 "\x1b[0;48;2;0;0;170mA"},
        CellCase{"ColonPalette", "\x1b[38:5:196mA", 'A', 0x04, "\x1b[0;38;5;196mA"},
        CellCase{"PaletteNumbersAreNoAttributes", "\x1b[38;5;2;48;2;0;8;53mA", 'A', 0x02,
                 "\x1b[0;32;48;2;0;8;53mA"},
        CellCase{"NormalIntensityEndsDim", "\x1b[1;2m\x1b[22mA", 'A', 0x07, "\x1b[0mA"},
        CellCase{"ResetInTheMiddle", "\x1b[2;58;5;1;0;8mA", 'A', 0x07, "\x1b[0;8mA"},
        CellCase{"EveryAttribute", "\x1b[1;2;3;4;5;6;7;8;9;53;58;5;1;31;42mA", 'A', 0xC2,
                 "\x1b[0;1;2;3;4;5;6;7;8;9;31;42;53;58:5:1mA"},
        // Text that is no UTF-8: one cell, painted back with the byte itself.
        CellCase{"InvalidByte", "\xff", '?', 0x07, "\x1b[0m\xff"},
        CellCase{"StrayContinuationByte", "\x80", '?', 0x07, "\x1b[0m\x80"},
        CellCase{"UnfinishedCharacter", "\xe2\x82z", '?', 0x07, "\x1b[0m\xe2"},
        // Strings terminals do not print.
        CellCase{"ScreenTitleString", "\x1bktitle\x1b\\A", 'A', 0x07, "\x1b[0mA"},
        CellCase{"ApplicationProgramCommand", "\x1b_G a=T;AAAA\x1b\\A", 'A', 0x07, "\x1b[0mA"},
        CellCase{"PrivacyMessage", "\x1b^secret\x1b\\A", 'A', 0x07, "\x1b[0mA"},
        CellCase{"StartOfString", "\x1bXstring\x1b\\A", 'A', 0x07, "\x1b[0mA"},
        CellCase{"BelDoesNotEndAnApc", "\x1b_a\x07" "b\x1b\\A", 'A', 0x07, "\x1b[0mA"},
        CellCase{"AnEscapeEndsAnApc", "\x1b_abc\x1b[31mA", 'A', 0x04, "\x1b[0;31mA"},
        CellCase{"ControlsInAnOscAreNotExecuted", "\x1b]0;a\nb\x07" "A", 'A', 0x07, "\x1b[0mA"}),
    [](const testing::TestParamInfo<CellCase>& info) { return info.param.name; });

TEST(ShadowScreen, AWideCharacterIsPaintedWholeFromEitherHalf) {
  const TerminalBackdrop backdrop = BackdropOf("\x1b[32m\xe4\xb8\xad");
  EXPECT_EQ(CharAt(backdrop, 1, 1), '?');
  EXPECT_EQ(CharAt(backdrop, 1, 2), ' ');
  // The right half erased in its own colours (default here), then the
  // whole character in its pen.
  EXPECT_EQ(backdrop.repaint[0], "\x1b[0m\x1b[C\x1b[X\x1b[D\x1b[0;32m\xe4\xb8\xad");
  // From the right half: one cell back, then the same.
  EXPECT_EQ(backdrop.repaint[1], "\x1b[D\x1b[0m\x1b[C\x1b[X\x1b[D\x1b[0;32m\xe4\xb8\xad");
  EXPECT_EQ(backdrop.glyphs.text[0], "\xe4\xb8\xad");
  EXPECT_TRUE(backdrop.glyphs.rightHalves[1]);
}

TEST(ShadowScreen, RestoreStatePutsBackCursorVisibilityShapeAndPen) {
  const TerminalBackdrop backdrop = BackdropOf("abc\x1b[5;10H\x1b[?25l\x1b[4 q\x1b[1;32m");
  EXPECT_EQ(backdrop.restoreState, "\x1b[5;10H\x1b[?25l\x1b[4 q\x1b[0;1;32m");
}

TEST(ShadowScreen, ThePenKeepsWhatLibvtermHasNoPlaceFor) {
  EXPECT_EQ(BackdropOf("\x1b[2;58;5;9m").restoreState.substr(17), "\x1b[0;2;58:5:9m");
  // Saved with the cursor and restored with it.
  EXPECT_EQ(BackdropOf("\x1b[8;53m\x1b" "7\x1b[0m\x1b" "8").restoreState.substr(17),
            "\x1b[0;8;53m");
  EXPECT_EQ(BackdropOf("\x1b[2m\x1b[?1049h\x1b[0mx\x1b[?1049l").restoreState.substr(17),
            "\x1b[0;2m");
}

TEST(ShadowScreen, AnUnsetCursorShapeIsTheTerminalsOwn) {
  const TerminalBackdrop backdrop = BackdropOf("$ ");
  EXPECT_EQ(backdrop.restoreState, "\x1b[1;3H\x1b[?25h\x1b[0 q\x1b[0m");
}

TEST(ShadowScreen, FollowsTheAlternateScreenAndBack) {
  ShadowScreen shadow(25, 80);
  shadow.Append("shell text\r\n\x1b[?1049h\x1b[H\x1b[2Jfull screen");
  EXPECT_EQ(CharAt(BackdropNow(shadow), 1, 1), 'f');
  shadow.Append("\x1b[?1049l");
  const TerminalBackdrop back = BackdropNow(shadow);
  EXPECT_EQ(CharAt(back, 1, 1), 's');
  EXPECT_EQ(back.restoreState.substr(0, 6), "\x1b[2;1H");
}

TEST(ShadowScreen, ModesAWindowDependsOnAreNeutralisedAndRestored) {
  ShadowScreen shadow(25, 80);
  shadow.Append("\x1b(0\x1b[4h");
  EXPECT_EQ(shadow.Drain().output.NeutralModes(), "\x1b(B\x1b[4l");
  const std::string restore = BackdropNow(shadow).restoreState;
  EXPECT_EQ(restore.substr(0, 7), "\x1b[4h\x1b(0");
  shadow.Append("\x1b(B\x1b[4l");
  EXPECT_EQ(shadow.Drain().output.NeutralModes(), "");
}

TEST(ShadowScreen, AReverseScreenIsTurnedOffForTheWindowAndItsCellsAreTheirOwn) {
  ShadowScreen shadow(25, 80);
  shadow.Append("\x1b[?5h\x1b[31mr\x1b[7mv");
  EXPECT_EQ(shadow.Drain().output.NeutralModes(), "\x1b[?5l");
  const TerminalBackdrop backdrop = BackdropNow(shadow);
  EXPECT_EQ(backdrop.restoreState.substr(0, 5), "\x1b[?5h");
  EXPECT_EQ(AttrAt(backdrop, 1, 1), 0x04) << "red on black, as the shell wrote it";
  EXPECT_EQ(backdrop.repaint[0], "\x1b[0;31mr");
  EXPECT_EQ(backdrop.repaint[1], "\x1b[0;7;31mv");
  shadow.Append("\x1b[?5l");
  EXPECT_EQ(shadow.Drain().output.NeutralModes(), "");
}

struct MouseCase {
  const char* name;
  std::string output;
  std::string neutral;  // what the window switches off; Esc sets it again
};

void PrintTo(const MouseCase& mouse, std::ostream* out) { *out << mouse.name; }

class MouseTracking : public testing::TestWithParam<MouseCase> {};

// The window reads no mouse, and a terminal in between that holds Esc back
// while tracking is on would keep the window's Esc.
TEST_P(MouseTracking, IsOffWhileTheWindowIsUpAndBackAfter) {
  ShadowScreen shadow(25, 80);
  shadow.Append(GetParam().output);
  const std::string& neutral = GetParam().neutral;
  EXPECT_EQ(shadow.Drain().output.NeutralModes(), neutral);
  std::string restore = neutral;
  if (!restore.empty()) restore.back() = 'h';
  EXPECT_EQ(BackdropNow(shadow).restoreState.substr(0, restore.size()), restore);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, MouseTracking,
    testing::Values(MouseCase{"Clicks", "\x1b[?1000h", "\x1b[?1000l"},
                    MouseCase{"TheLastSetWins", "\x1b[?1000h\x1b[?1003h", "\x1b[?1003l"},
                    MouseCase{"TheReportFormatStays", "\x1b[?1002;1006h", "\x1b[?1002l"},
                    MouseCase{"ResettingAnyEndsIt", "\x1b[?1003h\x1b[?1000l", ""},
                    MouseCase{"X10", "\x1b[?9h", "\x1b[?9l"},
                    MouseCase{"AFullReset", "\x1b[?1000h\x1b" "c", ""}),
    [](const testing::TestParamInfo<MouseCase>& info) { return info.param.name; });

// What the terminal shows after a repaint, whatever it showed before.
TEST(ShadowScreen, ARepaintPaintsTheWholeScreenAndTheStateBack) {
  const std::string output =
      "ab\x1b[31mc\x1b[2;5H\x1b[44m\x1b[K\xe4\xb8\xad\xe2\x82\xac\x1b[0m"
      "\x1b[3;118Hend\x1b[40;1Hlast\x1b[4 q\x1b[?25l\x1b[?5h\x1b[4h\x1b[1;33m";
  ShadowScreen shell(40, 120);
  shell.Append(output);
  // The same terminal after it moved and lost cells.
  ShadowScreen terminal(40, 120);
  terminal.Append(output + "\x1b[0m\x1b[H" + std::string(40 * 120, 'x') + "\x1b[2;3H");
  terminal.Append(shell.Drain({.repaint = true}).repaint);
  ExpectSameScreen(BackdropNow(terminal), BackdropNow(shell));
  EXPECT_EQ(terminal.Drain().output.NeutralModes(), "\x1b[4l\x1b[?5l")
      << "the shell's modes are back";
}

TEST(ShadowScreen, OriginModeCursorIsRestoredRelativeToTheRegion) {
  ShadowScreen shadow(25, 80);
  shadow.Append("\x1b[5;20r\x1b[?6h\x1b[3;4H");
  EXPECT_EQ(shadow.Drain().output.NeutralModes(), "\x1b[?6l");
  EXPECT_EQ(BackdropNow(shadow).restoreState.substr(0, 11), "\x1b[?6h\x1b[3;4H");
}

struct SafePointCase {
  const char* name;
  std::string output;
  bool safe;
  std::string more;
  size_t safeAfter;  // npos: `more` does not reach one
};

class SafePoint : public testing::TestWithParam<SafePointCase> {};

TEST_P(SafePoint, IsFoundWhereTheSequenceEnds) {
  const SafePointCase& c = GetParam();
  ShadowScreen shadow(25, 80);
  shadow.Append(c.output);
  const platform::OutputScanner output = shadow.Drain().output;
  EXPECT_EQ(output.AtSafePoint(), c.safe);
  EXPECT_EQ(platform::SafePointIn(output, c.more), c.safeAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, SafePoint,
    testing::Values(SafePointCase{"PlainText", "abc", true, "d", 1},
                    SafePointCase{"HalfACsi", "abc\x1b[3", false, "1mxyz", 2},
                    SafePointCase{"JustAnEsc", "abc\x1b", false, "[0m", 3},
                    SafePointCase{"InsideAnOsc", "\x1b]0;title", false, " more\x07z", 6},
                    SafePointCase{"OscEndedByST", "\x1b]0;title", false, "\x1b\\", 2},
                    SafePointCase{"HalfAUtf8Character", "\xe4\xb8", false, "\xad", 1},
                    SafePointCase{"NoEndYet", "\x1b[", false, "1;2;3", std::string::npos}),
    [](const testing::TestParamInfo<SafePointCase>& info) { return info.param.name; });

// What the output left open and the bytes that end it; the text after them
// lands where it would on a terminal that took the same bytes.
struct EndingCase {
  const char* name;
  std::string open;
  std::string ending;
};

class Ending : public testing::TestWithParam<EndingCase> {};

TEST_P(Ending, IsTheOneEveryTerminalHonours) {
  const EndingCase& c = GetParam();
  ShadowScreen shadow(25, 80);
  shadow.Append("ab" + c.open);
  EXPECT_EQ(shadow.Drain().output.SequenceEnding(), c.ending);
  shadow.Append(c.ending + "c");
  EXPECT_TRUE(shadow.Drain().output.AtSafePoint());
  EXPECT_EQ(CharAt(BackdropNow(shadow), 1, 3), 'c');
}

INSTANTIATE_TEST_SUITE_P(
    Open, Ending,
    testing::Values(EndingCase{"Nothing", "", ""},
                    EndingCase{"Dcs", "\x1bP1;2|abc", "\x1b\\"},
                    EndingCase{"Sixel", "\x1bPq#0;2;0;0;0", "\x1b\\"},
                    EndingCase{"Osc", "\x1b]0;title", "\x1b\\"},
                    EndingCase{"Apc", "\x1b_", "\x1b\\"},
                    // BEL ends an OSC but none of these, in tmux and xterm alike.
                    EndingCase{"ApcAfterABel", "\x1b_abc\a", "\x1b\\"},
                    EndingCase{"PmAfterABel", "\x1b^abc\a", "\x1b\\"},
                    EndingCase{"ScreenTitleAfterABel", "\x1bktitle\a", "\x1b\\"},
                    EndingCase{"OscEndedByABel", "\x1b]0;title\a", ""},
                    EndingCase{"StringAndTheEscOfItsEnd", "\x1bP1;2|abc\x1b", "\\"},
                    EndingCase{"Csi", "\x1b[1;3", "\x18"},
                    EndingCase{"Esc", "\x1b", "\x18"},
                    EndingCase{"EscWithIntermediate", "\x1b(", "\x18"}),
    [](const testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

// Each lead byte gets what makes a whole character of it, valid where the
// lead allows (never a C1 control or an overlong form); the shadow drops
// the character and goes on as if it had never begun.
TEST(ShadowScreen, AHalfWrittenCharacterIsDroppedAndItsCompletionGiven) {
  struct Case {
    std::string begun, completion;
  };
  const Case cases[] = {{"\xe2\x82", "\x80"},     {"\xe2", "\x80\x80"}, {"\xc2", "\xa0"},
                        {"\xe0", "\xa0\x80"},     {"\xf0", "\x90\x80\x80"},
                        {"\xf0\x9f\x98", "\x80"}, {"", ""}};
  for (const Case& c : cases) {
    ShadowScreen shadow(25, 80);
    shadow.Append("ab" + c.begun);
    EXPECT_EQ(shadow.Drain().output.SequenceEnding(), "");
    EXPECT_EQ(shadow.DropUnfinishedCharacter(), c.completion) << testing::PrintToString(c.begun);
    EXPECT_TRUE(shadow.Drain().output.AtSafePoint());
    shadow.Append("c\xc3\xa9");
    const TerminalBackdrop backdrop = BackdropNow(shadow);
    EXPECT_EQ(CharAt(backdrop, 1, 3), 'c') << testing::PrintToString(c.begun);
    EXPECT_EQ(CharAt(backdrop, 1, 4), 130) << testing::PrintToString(c.begun);  // é
  }
}

// Terminals mark pastes only while the shell has asked for it.
TEST(ShadowScreen, FollowsBracketedPasteAndCountsItsEnds) {
  ShadowScreen shadow(25, 80);
  EXPECT_FALSE(shadow.Drain().paste.on);
  const struct {
    std::string output;
    bool on;
    uint64_t ends;
  } steps[] = {
      {"\x1b[?2004h", true, 0},
      {"\x1b[?1;2004l", false, 1},
      {"\x1b[?2004l", false, 1},  // off already: no paste to end
      {"\x1b[?1049;2004h", true, 1},
      {"\x1b" "c", false, 2},  // a reset switches it off
  };
  for (const auto& step : steps) {
    shadow.Append(step.output);  // Drain parses it first
    const platform::PasteMode mode = shadow.Drain().paste;
    EXPECT_EQ(mode.on, step.on) << testing::PrintToString(step.output);
    EXPECT_EQ(mode.ends, step.ends) << testing::PrintToString(step.output);
  }
}

TEST(ShadowScreen, CanEndsASequenceForTheShadowToo) {
  ShadowScreen shadow(25, 80);
  shadow.Append("ab\x1b[3");
  ASSERT_FALSE(shadow.Drain().output.InGround());
  shadow.Append(
      "\x18"
      "c");
  EXPECT_TRUE(shadow.Drain().output.AtSafePoint());
  EXPECT_EQ(CharAt(BackdropNow(shadow), 1, 3), 'c');
}

TEST(ShadowScreen, AUtf8CharacterSplitAcrossAppendsIsOneCell) {
  ShadowScreen shadow(25, 80);
  shadow.Append("x\xc3");
  shadow.Drain();
  shadow.Append("\xa9y");
  const TerminalBackdrop backdrop = BackdropNow(shadow);
  EXPECT_EQ(CharAt(backdrop, 1, 2), 130);
  EXPECT_EQ(CharAt(backdrop, 1, 3), 'y');
}

TEST(ShadowScreen, InvalidTextTakesTheCellsTheTerminalGivesIt) {
  const std::string line = "A\xe2\x82" "B\xff" "C\xe2\xe2\x82\xac" "D\xed\xa0\x80" "E";
  // One cell for each invalid part; a new character begins at a lead byte.
  const TerminalBackdrop oneCell = BackdropOf(line);
  const std::vector<std::string> expected = {"A", "\xe2", "B", "\xff", "C", "\xe2", "\xe2\x82\xac",
                                             "D", "\xed", "\xa0", "\x80", "E"};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(oneCell.repaint[i], "\x1b[0m" + expected[i]) << "column " << i + 1;
  }
  EXPECT_EQ(oneCell.restoreState.substr(0, 7), "\x1b[1;13H");
  // None, as tmux 3.3a: it takes the byte that breaks a character with it.
  ShadowScreen none(25, 80, true, platform::InvalidUtf8::kNoCell);
  none.Append(line);
  const TerminalBackdrop noCell = BackdropNow(none);
  for (int column = 1; column <= 5; ++column) {
    EXPECT_EQ(CharAt(noCell, 1, column), "ABCDE"[column - 1]) << "column " << column;
  }
  EXPECT_EQ(noCell.restoreState.substr(0, 6), "\x1b[1;6H");
}

// The attributes libvterm lacks ride on its nine alternate fonts: one for
// each set in use. A set gone from the screen gives its font back.
TEST(ShadowScreen, FontsOfAttributeSetsGoneFromTheScreenAreUsedAgain) {
  ShadowScreen shadow(25, 80);
  std::string screenfulBelow = "\x1b[3H";  // output enough to look for unused fonts again
  for (int i = 0; i < 700; ++i) screenfulBelow += "\x1b[K";
  for (int colour = 0; colour < 30; ++colour) {
    shadow.Append("\x1b[2J\x1b[H\x1b[58;5;" + std::to_string(colour) + "mx\x1b[0m" +
                  screenfulBelow);
  }
  shadow.Append("\x1b[H");
  EXPECT_EQ(BackdropNow(shadow).repaint[0], "\x1b[0;58:5:29mx");
}

TEST(ShadowScreen, NineAttributeSetsAtOnceAreKeptBesideOneAnother) {
  std::string row;
  for (int colour = 1; colour <= 12; ++colour) {
    row += "\x1b[58;5;" + std::to_string(colour) + "m" + std::string(1, 'a' + colour - 1);
  }
  // The main screen's sets are kept while the alternate screen uses others.
  std::string alternate = "\x1b[?1049h";
  for (int colour = 100; colour < 120; ++colour) {
    alternate += "\x1b[2J\x1b[58;5;" + std::to_string(colour) + "mz" + std::string(2000, ' ');
  }
  const TerminalBackdrop backdrop = BackdropOf(row + alternate + "\x1b[?1049l");
  for (int colour = 1; colour <= 9; ++colour) {
    EXPECT_EQ(backdrop.repaint[colour - 1], "\x1b[0;58:5:" + std::to_string(colour) + "m" +
                                                std::string(1, 'a' + colour - 1));
  }
  for (int column = 10; column <= 12; ++column) {
    EXPECT_EQ(CharAt(backdrop, 1, column), 'a' + column - 1);
  }
}

TEST(ShadowScreen, CellsBeyondASmallTerminalAreBlankAndNotPainted) {
  const TerminalBackdrop backdrop = BackdropOf("abc", 10, 40);
  EXPECT_EQ(CharAt(backdrop, 1, 1), 'a');
  EXPECT_EQ(CharAt(backdrop, 11, 1), ' ');
  EXPECT_EQ(backdrop.repaint[Index(11, 1)], "");
  EXPECT_EQ(backdrop.repaint[Index(1, 41)], "");
}

// ---------------------------------------------------------------------------
// Floods: the shadow that cuts them short against one that parses every byte.

// Output as programs write it, from a fixed seed: long runs of lines with
// and without colour, erasing to the line's end, tabs, UTF-8 and wide
// characters, progress lines that return without a line feed, bare line
// feeds, UTF-8 characters broken off; and now and then a cursor move up, a
// cleared screen, a scrolling region, the alternate screen or insert mode.
std::string Flood(unsigned seed, size_t lines) {
  std::mt19937 random(seed);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::string out;
  for (size_t line = 0; line < lines; ++line) {
    switch (pick(12)) {
      case 0:
        out += "\x1b[K";
        break;
      case 1:
        out += "\x1b[3" + std::to_string(pick(8)) + ";4" + std::to_string(pick(8)) + "m";
        break;
      case 2:
        out += "\x1b[0m";
        break;
      case 3:
        out += "\r" + std::to_string(pick(100)) + "%";
        break;
      case 4:
        out +=
            "\t"
            "tabbed\tcolumns\t";
        break;
      case 5:
        out += "caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 ";
        break;
      case 6:
        out += "\n";
        break;  // a bare line feed: the column stays
      case 7:
        out += "\x1b[1m" + std::string(static_cast<size_t>(pick(120)), 'w') + "\x1b[22m";
        break;
      case 8:
        out += "\x1b[" + std::to_string(1 + pick(9)) + "C\x1b[2P\x1b[X";
        break;
      case 9:  // what libvterm keeps no place for, in fewer sets than it has fonts
        out += pick(2) ? "\x1b[2;58:5:" + std::to_string(pick(2)) + "m" : "\x1b[22;59m";
        break;
      default:
        break;
    }
    switch (pick(600)) {
      case 0:
        out += "\x1b[" + std::to_string(1 + pick(25)) + ";" + std::to_string(1 + pick(80)) + "H";
        break;
      case 1:
        out += "\x1b[3A";
        break;
      case 2:
        out += "\x1b[2J";
        break;
      case 3:
        out += "\x1b[5;15r\x1b[15;1Hin a region\r\n\n\n\x1b[r";
        break;
      case 4:
        out += pick(2) ? "\x1b[?1049h" : "\x1b[?1049l";
        break;
      case 5:
        out += pick(2) ? "\x1b[4h" : "\x1b[4l";
        break;
      case 6:
        out += "\x1b[2L";
        break;
      default:
        break;
    }
    out += "line " + std::to_string(line) + " " +
           std::string(static_cast<size_t>(pick(70)), 'a' + pick(26));
    if (pick(20) == 0) out += "\xe4\xb8";  // a character broken off by the line end
    out += "\r\n";
  }
  out += "\x1b[33mlast words, half a line";
  return out;
}

void ExpectSameScreen(const TerminalBackdrop& cut, const TerminalBackdrop& all) {
  for (int i = 0; i < kScreenCells; ++i) {
    ASSERT_EQ(cut.cells[2 * i], all.cells[2 * i]) << "cell " << i;
    ASSERT_EQ(cut.cells[2 * i + 1], all.cells[2 * i + 1]) << "cell " << i;
    ASSERT_EQ(cut.repaint[i], all.repaint[i]) << "cell " << i;
  }
  EXPECT_EQ(cut.restoreState, all.restoreState);
}

struct FloodCase {
  unsigned seed;
  int rows, columns;
};

// Feeds a flood in random pieces to a shadow that cuts and to one that
// parses every byte; their screens agree at random moments and at the end.
// The bytes each parsed: {cut, all}.
std::pair<size_t, size_t> FeedBothShadows(const std::string& flood, const FloodCase& c) {
  ShadowScreen cut(c.rows, c.columns, true);
  ShadowScreen all(c.rows, c.columns, false);
  std::mt19937 random(c.seed + 1);
  for (size_t at = 0; at < flood.size();) {
    const size_t length = std::min<size_t>(1 + random() % 9000, flood.size() - at);
    cut.Append(std::string_view(flood).substr(at, length));
    all.Append(std::string_view(flood).substr(at, length));
    at += length;
    if (random() % 40 == 0) ExpectSameScreen(BackdropNow(cut), BackdropNow(all));
  }
  ExpectSameScreen(BackdropNow(cut), BackdropNow(all));
  return {cut.Drain().bytesParsed, all.Drain().bytesParsed};
}

class Flooding : public testing::TestWithParam<FloodCase> {};

TEST_P(Flooding, LeavesTheScreenThatParsingEveryByteLeaves) {
  const FloodCase& c = GetParam();
  const auto [cut, all] = FeedBothShadows(Flood(c.seed, 6000), c);
  EXPECT_LT(cut, all * 3 / 4);  // it did cut
}

INSTANTIATE_TEST_SUITE_P(Seeds, Flooding,
                         testing::Values(FloodCase{1, 25, 80}, FloodCase{2, 24, 80},
                                         FloodCase{3, 40, 132}, FloodCase{4, 25, 80},
                                         FloodCase{5, 10, 40}));

// Lines that wrap: lengths around the width and many times it, lines that
// end exactly at the last column (a wrap pending at the CR or at a bare line
// feed), tabs, backspaces, wide characters, and now and then a line with
// auto-wrap off or after a soft reset.
std::string WrappingFlood(unsigned seed, size_t lines, int columns) {
  std::mt19937 random(seed);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const int widths[] = {columns - 1, columns, columns + 1, 2 * columns, 2 * columns + 40};
  std::string out;
  for (size_t line = 0; line < lines; ++line) {
    const int length = pick(3) == 0 ? widths[pick(5)] : pick(2500);
    std::string text = std::to_string(line) + " ";
    while (static_cast<int>(text.size()) < length) text += static_cast<char>('a' + pick(26));
    text.resize(static_cast<size_t>(std::max(length, 1)));
    switch (pick(100)) {
      case 0:
        text.insert(text.size() / 2, "\t");
        break;
      case 1:
        text.insert(text.size() / 2, "\b\b");
        break;
      case 2:
        text.insert(text.size() / 2, "\xe4\xb8\xad");
        break;
      case 3:
        text.insert(text.size() / 2, "\x1b[31m");
        text += "\x1b[0m";
        break;
      case 4:  // a line that does not wrap
        text = "\x1b[?7l" + text + "\x1b[?7h";
        break;
      case 5:
        text = "\x1b[!p" + text + "\x1b[?7h";
        break;
      default:
        break;
    }
    out += text;
    out += pick(15) == 0 ? "\n" : "\r\n";
  }
  out += "\x1b[?7hthe end";
  return out;
}

class WrappingFlooding : public testing::TestWithParam<FloodCase> {};

TEST_P(WrappingFlooding, LeavesTheScreenThatParsingEveryByteLeaves) {
  const FloodCase& c = GetParam();
  const auto [cut, all] = FeedBothShadows(WrappingFlood(c.seed, 3000, c.columns), c);
  EXPECT_LT(cut, all / 2);  // it did cut
}

INSTANTIATE_TEST_SUITE_P(Seeds, WrappingFlooding,
                         testing::Values(FloodCase{11, 25, 80}, FloodCase{12, 24, 80},
                                         FloodCase{13, 40, 132}, FloodCase{14, 10, 40}));

// A full-screen program redrawing, as top does: home, each row addressed,
// written and erased to its end, the rest erased, a progress bar redrawn
// with CR; now and then a row left out, a cursor placed mid-row, the other
// erases, characters inserted, deleted or erased, a line feed at the
// bottom, a scroll, a line that wraps, insert mode, a wide character, a
// double-width line or text with no erase after it.
std::string RedrawFlood(unsigned seed, size_t frames, int rows, int columns) {
  std::mt19937 random(seed);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const auto at = [](int row, int column) {
    return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
  };
  std::string out;
  for (size_t frame = 0; frame < frames; ++frame) {
    out += "\x1b[H";
    for (int row = 1; row < rows; ++row) {
      const int odd = pick(60);
      if (odd == 0) continue;  // a row not redrawn
      out += odd == 1 ? at(row, 1 + pick(columns)) : at(row, 1);
      out += "\x1b[3" + std::to_string(pick(8)) + "m" + std::to_string(frame) + " ";
      out += std::string(static_cast<size_t>(pick(columns / 2)), static_cast<char>('a' + pick(26)));
      out += "\x1b[0m";
      switch (pick(150)) {
        case 0: out += "\x1b[1K"; break;
        case 1: out += "\x1b[2K"; break;
        case 2: out += "\x1b[3@"; break;
        case 3: out += "\x1b[2P\x1b[K"; break;
        case 4: out += "\x1b[5X"; break;
        case 5: out += "\n"; break;
        case 6: out += "\x1b[S"; break;
        case 7: out += std::string(static_cast<size_t>(columns + 5), 'w'); break;
        case 8: out += "\x1b[4hins\x1b[4l\x1b[K"; break;
        case 9: out += "\xe4\xb8\xad\x1b[K"; break;
        case 10: if (frame + 10 > frames) out += "\x1b#6"; break;  // near the end: it stays
        case 11: out += "\x1b[3C\x1b[K"; break;
        case 12: break;  // no erase
        case 13: out += "\x1b[1J"; break;
        default: out += "\x1b[K"; break;
      }
    }
    out += pick(30) == 0 ? "\x1b[2J" : "\x1b[J";
    out += at(rows, 1);
    for (int step = 0; step < 4; ++step) {
      out += "\r[" + std::string(static_cast<size_t>(pick(columns / 2)), '#') + "] " +
             std::to_string(step);
    }
    if (pick(40) == 0) out += "\r\n";  // scrolls
  }
  out += at(3, 3) + "the end";
  return out;
}

class RedrawFlooding : public testing::TestWithParam<FloodCase> {};

TEST_P(RedrawFlooding, LeavesTheScreenThatParsingEveryByteLeaves) {
  const FloodCase& c = GetParam();
  const auto [cut, all] = FeedBothShadows(RedrawFlood(c.seed, 3000, c.rows, c.columns), c);
  EXPECT_LT(cut, all * 3 / 4);  // it did cut
}

INSTANTIATE_TEST_SUITE_P(Seeds, RedrawFlooding,
                         testing::Values(FloodCase{21, 25, 80}, FloodCase{22, 24, 80},
                                         FloodCase{23, 40, 132}, FloodCase{24, 10, 40}));

// Random bytes as a binary written to the terminal gives them: every C0
// control but ESC (SO and SI with G1 as line drawing now and then, VT and FF
// as line feeds, CAN, SUB, DEL), text that is no UTF-8 beside characters
// that are, some of them wide or combining or C1 controls; and now and then
// a colour, a charset designation or a cursor move up.
std::string RandomFlood(unsigned seed, size_t bytes, bool eightBit) {
  std::mt19937 random(seed);
  std::string out;
  while (out.size() < bytes) {
    auto byte = static_cast<char>(random() % (eightBit ? 256 : 128));
    if (byte == '\x1b') byte = '.';
    out += byte;
    switch (random() % 40000) {
      case 0: out += "\x1b[3" + std::to_string(random() % 8) + "m"; break;
      case 1: out += random() % 2 ? "\x1b)0" : "\x1b)B"; break;
      case 2: out += "\x1b[2A"; break;
      case 3: out += "\xe4\xb8\xad\xcc\x81\xc2\x85"; break;
      default: break;
    }
  }
  out += "\x18\x0f\x1b[0m\r\nthe end";
  return out;
}

class RandomFlooding : public testing::TestWithParam<FloodCase> {};

TEST_P(RandomFlooding, LeavesTheScreenThatParsingEveryByteLeaves) {
  const FloodCase& c = GetParam();
  for (const bool eightBit : {false, true}) {
    const auto [cut, all] = FeedBothShadows(RandomFlood(c.seed, 2 << 20, eightBit), c);
    EXPECT_LT(cut, all / 2) << eightBit;  // it did cut
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomFlooding,
                         testing::Values(FloodCase{31, 25, 80}, FloodCase{32, 24, 80},
                                         FloodCase{33, 40, 132}, FloodCase{34, 10, 40}));

// A box drawn in line drawing after SO: the SO is in the part of the
// stretch left unparsed, the box's last rows are on the screen. The SO
// comes after ASCII, and after a UTF-8 character (where the column is not
// followed).
TEST(ShadowScreen, AShiftInTheLinesLeftUnparsedStillHolds) {
  for (const std::string before : {"first", "caf\xc3\xa9"}) {
    std::string flood = "\x1b)0first\r\n" + before + "\x0e\r\n";
    for (int line = 0; line < 500; ++line) flood += "x" + std::string(40, 'q') + "x\r\n";
    const auto [cut, all] = FeedBothShadows(flood + "the end", FloodCase{41, 25, 80});
    EXPECT_LT(cut, all / 2) << before;
  }
}

// Text, controls and control sequences taken in one go leave the scanner
// where taking their bytes one by one does: characters begun in one run
// and ended in the next, five- and six-byte forms, runs of continuation
// bytes longer than any character, controls inside characters, SO and SI,
// sequences with leaders, intermediates, controls or an ESC inside.
TEST(OutputScanner, WhatIsTakenInOneGoLeavesItAsStepByStep) {
  const std::string alphabet[] = {"a",       "\x80",     "\xbf",  "\xc3",   "\xe4", "\xf0",
                                  "\xf8",    "\xfc",     "\xfe",  "\r",     "\x0e", "\x0f",
                                  "\x7f",    "\x1b[m",   "\x1b",  "\x1b[4h", "\x1b[?7l",
                                  "\x1b[1;2", "\x1b[ q", "\x1b[?", "\x1b[3\nm", "["};
  std::mt19937 random(5);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    const size_t length = random() % 48;
    while (bytes.size() < length) bytes += alphabet[random() % std::size(alphabet)];
    platform::OutputScanner fast, slow;
    for (size_t i = 0; i < bytes.size();) {
      bool above127 = false;
      size_t taken = fast.TakeText(bytes.data() + i, bytes.size() - i, i, &above127);
      if (taken == 0) {
        const auto byte = static_cast<uint8_t>(bytes[i]);
        taken = fast.TakeControlSequence(bytes.data() + i, bytes.size() - i);
        if (taken == 0 && !fast.TakeControl(byte)) fast.Step(byte);
        taken = std::max<size_t>(taken, 1);
      } else {
        const std::string_view run(bytes.data() + i, taken);
        EXPECT_EQ(above127, std::any_of(run.begin(), run.end(), [](char c) { return c & 0x80; }));
      }
      for (size_t k = i; k < i + taken; ++k) slow.Step(static_cast<uint8_t>(bytes[k]));
      i += taken;
      SCOPED_TRACE(testing::Message() << "round " << round << ", byte " << i);
      ASSERT_EQ(fast.UnfinishedCharacterBytes(), slow.UnfinishedCharacterBytes());
      ASSERT_EQ(fast.CharacterBytesDue(), slow.CharacterBytesDue());
      ASSERT_EQ(fast.LastTextWasAscii(), slow.LastTextWasAscii());
      ASSERT_EQ(fast.InGround(), slow.InGround());
      ASSERT_EQ(fast.RestoreModes(), slow.RestoreModes());
      ASSERT_EQ(fast.InsertMode(), slow.InsertMode());
      ASSERT_EQ(fast.AutoWrap(), slow.AutoWrap());
      ASSERT_EQ(fast.LastFinal(), slow.LastFinal());
      ASSERT_EQ(fast.LastParameters(), slow.LastParameters());
      ASSERT_EQ(fast.LastCsiPlain(), slow.LastCsiPlain());
    }
  }
}

// libvterm keeps 16 arguments of a control sequence and writes more over
// the rest of its state (it crashed when freed, found by fuzzing): it is
// given an SGR of more in pieces and any other sequence cut after 16.
TEST(ShadowScreen, ASequenceOfManyArgumentsReachesLibvtermInPieces) {
  std::string output;
  for (int i = 0; i < 50; ++i) output += "\x1b[" + std::string(40, ';') + "31mred\r\n";
  output += "\x1b[" + std::string(20, ';') + "38;5;4;1;2;3;4;5;6;7;8;9;22;23;24;25;27;28;29mblue";
  output += "\x1b[" + std::string(300, ';') + "0m";  // too long to hold
  output += "\x1b[4" + std::string(20, ':') + "m\x1b[0m";  // one parameter of many
  output += "\x1b[3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20HY";
  // Cut, its intermediate kept: without it this would be a cursor up.
  output += "\x1b[2;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1 AZ";
  const TerminalBackdrop backdrop = BackdropOf(output);
  EXPECT_EQ(backdrop.cells[2 * (2 * 80 + 3)], 'Y');
  EXPECT_EQ(backdrop.cells[2 * (2 * 80 + 4)], 'Z');
  EXPECT_EQ(backdrop.cells[2 * (24 * 80)], 'b');
  EXPECT_EQ(backdrop.cells[2 * (24 * 80) + 1], 0x01);  // blue, the colour kept whole
  EXPECT_EQ(backdrop.cells[2 * (23 * 80) + 1], 0x04);  // red
}

// Rows are counted, not line feeds: of lines many rows long only about the
// last screenfuls before each look at the shadow are parsed.
TEST(ShadowScreen, AFloodOfLongWrappingLinesIsMostlyNotParsed) {
  for (const size_t length : {200, 2000}) {
    std::string flood;
    for (int line = 0; flood.size() < (8u << 20); ++line) {
      std::string text = std::to_string(line) + " ";
      text.resize(length, 'x');
      flood += text + "\r\n";
    }
    ShadowScreen shadow(25, 80);
    for (size_t at = 0; at < flood.size(); at += 65536) {
      shadow.Append(std::string_view(flood).substr(at, 65536));
      if (at % (1u << 20) == 0) shadow.Drain();
    }
    EXPECT_LT(shadow.Drain().bytesParsed, flood.size() / 100) << length;
  }
}

TEST(ShadowScreen, AResizeInTheMiddleOfAFloodStaysInStep) {
  const std::string flood = Flood(7, 4000);
  ShadowScreen cut(25, 80, true);
  ShadowScreen all(25, 80, false);
  const size_t half = flood.size() / 2;
  for (ShadowScreen* shadow : {&cut, &all}) {
    shadow->Append(std::string_view(flood).substr(0, half));
    shadow->Resize(30, 100);
    shadow->Append(std::string_view(flood).substr(half));
    shadow->Drain();
  }
  ExpectSameScreen(BackdropNow(cut), BackdropNow(all));
}

TEST(ShadowScreen, AFloodOfPlainLinesIsMostlyNotParsed) {
  std::string flood;
  for (int line = 0; line < 100000; ++line) {
    flood += "\x1b[32mline\x1b[0m " + std::to_string(line) + " of a long listing\r\n";
  }
  ShadowScreen shadow(25, 80);
  for (size_t at = 0; at < flood.size(); at += 4096)
    shadow.Append(std::string_view(flood).substr(at, 4096));
  EXPECT_LT(shadow.Drain().bytesParsed, flood.size() / 20);
  const TerminalBackdrop backdrop = BackdropNow(shadow);
  EXPECT_EQ(CharAt(backdrop, 24, 6), '9');  // "line 99999" on the row above the cursor
  EXPECT_EQ(AttrAt(backdrop, 24, 1), 0x02);
}

}  // namespace
