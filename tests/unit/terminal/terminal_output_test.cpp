/*
 * Checks the bytes that bring a terminal from what it shows to what a TextScreen holds.
 * RenderChanges compares the screen with a TerminalState, returns text and escape sequences for
 * the difference, and brings the state up to date, so repeating the call with the same screen
 * returns nothing. Tests of incremental drawing first let the state catch up through Showing, then
 * change cells and compare the next output byte for byte. Colour changes, line output and the
 * choice of style from the environment are also checked on their own.
 */
#include "terminal/terminal_output.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using platform::ColorMode;
using platform::OutputStyle;
using platform::PenChange;
using platform::RenderChanges;
using platform::TerminalState;

// The second member is utf8: whether glyphs may go out as UTF-8 or must be replaced by ASCII.
const OutputStyle kColour{ColorMode::kStandard16, true};
const OutputStyle kMono{ColorMode::kMonochrome, true};

// The expected strings rely on what a cleared screen is: blanks in attribute 0x07, with a visible
// underline cursor at row 1, column 1.
TextScreen Blank() {
  TextScreen screen;
  ClearTextScreen(screen);
  return screen;
}

// Rows and columns count from 1, and a cell is two bytes, character then attribute. There is no
// wrapping, so the text must fit in its row. The written bits are left alone; OverForeign::Write
// sets them itself.
void Put(TextScreen& screen, int row, int column, std::string_view text, uint8_t attribute) {
  for (char c : text) {
    screen.cells[CellOffset(row, column)] = static_cast<uint8_t>(c);
    screen.cells[CellOffset(row, column) + 1] = attribute;
    ++column;
  }
}

// The terminal after it has shown `screen`.
TerminalState Showing(const TextScreen& screen, const OutputStyle& style = kColour) {
  TerminalState state;
  // The output is dropped on purpose: only the state it leaves behind is wanted.
  RenderChanges(state, screen, style);
  return state;
}

TEST(TerminalOutput, SendsOnlyTheCellsThatChanged) {
  TextScreen screen = Blank();
  TerminalState state = Showing(screen);
  EXPECT_EQ(RenderChanges(state, screen, kColour), "") << "nothing changed, nothing sent";

  Put(screen, 5, 10, "X", AttributeOf(15, 1));
  // Collects the cells that were sent, indexed from 0 row by row: row 5, column 10 is 4 * 80 + 9 =
  // 329.
  std::bitset<kScreenCells> written;
  EXPECT_EQ(RenderChanges(state, screen, kColour, &written),
            "\x1b[?25l"       // cursor hidden while drawing
            "\x1b[5;10H"      // to the cell
            "\x1b[97;44m"     // bright white on PC blue
            "X"
            "\x1b[H"          // the cursor back to its place
            "\x1b[?25h");
  EXPECT_EQ(written.count(), 1u);
  EXPECT_TRUE(written[(5 - 1) * 80 + (10 - 1)]);
  EXPECT_EQ(RenderChanges(state, screen, kColour), "");
}

TEST(TerminalOutput, ACellThatIsNotKnownIsAlwaysDrawn) {
  const TextScreen screen = Blank();
  TerminalState state = Showing(screen);
  // Index 3 is column 4. Its value still equals the screen's, so only the cleared bit causes
  // drawing. Three blanks to get there and the cell's own make the four spaces; "\x1b[3C" would
  // cost four bytes instead of three.
  state.known.reset(3);
  // From the cursor at 1,1 the three blanks before the cell are shorter
  // written again than jumped over.
  EXPECT_EQ(RenderChanges(state, screen, kColour), "\x1b[?25l    \x1b[H\x1b[?25h");
}

// PC and ANSI colours have the red and blue bits swapped: PC 1 is ANSI 4, so 34, and PC 6 is ANSI
// 3, so 33. The bright half starts at 90, and backgrounds are 10 higher than foregrounds.
TEST(TerminalOutput, PcColoursBecomeAnsiColours) {
  // PC order: blue, green, cyan, red, magenta, brown, light grey.
  const int foregroundSgr[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
  const int backgroundSgr[8] = {40, 44, 42, 46, 41, 45, 43, 47};
  for (int fg = 0; fg < 16; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      // With no known pen the sequence starts with a reset and names both colours, as nothing can
      // be assumed about what was set before.
      EXPECT_EQ(PenChange(std::nullopt, AttributeOf(fg, bg), kColour),
                "\x1b[0;" + std::to_string(foregroundSgr[fg]) + ";" +
                    std::to_string(backgroundSgr[bg]) + "m")
          << fg << " on " << bg;
    }
  }
  EXPECT_EQ(PenChange(AttributeOf(7, 0), AttributeOf(1, 0), kColour), "\x1b[34m");
}

// The low four bits are the foreground, the next three the background and the top bit is blinking.
// So 0xCE is foreground 14, background 4 and blinking, which gives 93, 41 and 5. Parts equal to
// the pen's are left out.
TEST(TerminalOutput, ColourIsTheDifferenceFromThePen) {
  EXPECT_EQ(PenChange(0x07, 0x07, kColour), "");
  EXPECT_EQ(PenChange(0x07, 0x0F, kColour), "\x1b[97m");
  EXPECT_EQ(PenChange(0x07, 0x47, kColour), "\x1b[41m");
  EXPECT_EQ(PenChange(0x07, 0x87, kColour), "\x1b[5m");   // blinking
  EXPECT_EQ(PenChange(0x87, 0x07, kColour), "\x1b[25m");
  EXPECT_EQ(PenChange(0x07, 0xCE, kColour), "\x1b[93;41;5m");
  EXPECT_EQ(PenChange(std::nullopt, 0x8E, kColour), "\x1b[0;93;40;5m");
}

TEST(TerminalOutput, TrueColourUsesTheVgaPalette) {
  const OutputStyle trueColour{ColorMode::kTrueColor, true};
  // Colour 6 is brown, 170;85;0, with its green halved; a plain mix of red and green would be a
  // dark yellow.
  EXPECT_EQ(PenChange(std::nullopt, AttributeOf(1, 6), trueColour),
            "\x1b[0;38;2;0;0;170;48;2;170;85;0m");
  EXPECT_EQ(PenChange(AttributeOf(1, 6), AttributeOf(15, 6), trueColour), "\x1b[38;2;255;255;255m");
}

// In these cases a bright foreground becomes bold, foreground 8 faint, background 7 reverse and
// the top bit blinking. Other colours vanish, so 0x01 and 0x17 look like 0x07.
TEST(TerminalOutput, MonochromeShowsIntensityOnly) {
  struct Case {
    uint8_t attribute;
    const char* sgr;
  };
  const Case cases[] = {
      {0x07, "\x1b[0m"},     {0x0F, "\x1b[0;1m"},   {0x08, "\x1b[0;2m"},  {0x70, "\x1b[0;7m"},
      {0x7F, "\x1b[0;1;7m"}, {0x78, "\x1b[0;2;7m"}, {0x8F, "\x1b[0;1;5m"}, {0x01, "\x1b[0m"},
      {0x17, "\x1b[0m"},     {0x4E, "\x1b[0;1m"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PenChange(std::nullopt, c.attribute, kMono), c.sgr) << int(c.attribute);
  }
  EXPECT_EQ(PenChange(0x07, 0x17, kMono), "") << "a background colour alone shows the same";
  // Leaving bold goes through a full reset; monochrome sequences here start with 0 and so never
  // depend on the previous pen.
  EXPECT_EQ(PenChange(0x0F, 0x07, kMono), "\x1b[0m");

  TextScreen screen = Blank();
  Put(screen, 1, 1, "abc", AttributeOf(14, 4));
  TerminalState state;
  const std::string out = RenderChanges(state, screen, kMono);
  EXPECT_NE(out.find("\x1b[0;1mabc\x1b[0m "), std::string::npos);
  // Every SGR holds only 0, 1, 2, 5 and 7: no colour.
  for (size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1)) {
    const size_t end = out.find_first_not_of("0123456789;", at + 2);
    // Cursor moves end in another letter, and "\x1b[?25l" already stops at its question mark, so
    // only SGR sequences get past this.
    if (out[end] != 'm') continue;
    const std::string parameters = out.substr(at + 2, end - at - 2);
    // The standard colour codes 30 to 47 and 90 to 97 each begin with 3, 4 or 9, so one digit
    // outside the set gives a colour away.
    EXPECT_EQ(parameters.find_first_not_of("01257;"), std::string::npos) << parameters;
  }
}

TEST(TerminalOutput, ControlBytesGoOutAsGlyphs) {
  TextScreen screen = Blank();
  // Puts byte b in column b + 1 of row 2. The string is built with a length because byte 0 would
  // end a literal.
  for (int b = 0; b < 32; ++b) Put(screen, 2, 1 + b, std::string(1, static_cast<char>(b)), 0x07);
  Put(screen, 3, 1, "\x7f\xff", 0x07);
  TerminalState state;
  const std::string out = RenderChanges(state, screen, kColour);
  for (size_t i = 0; i < out.size(); ++i) {
    const auto byte = static_cast<uint8_t>(out[i]);
    // An Esc is allowed only as the start of a sequence. One coming from cell value 27 would not
    // be followed by a bracket here, since the next cell holds 28.
    if (byte == 0x1B) {
      EXPECT_EQ(out[i + 1], '[');
      continue;
    }
    EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << "control byte " << int(byte) << " at " << i;
  }
  EXPECT_NE(out.find("\x1b[2H \xe2\x98\xba\xe2\x98\xbb\xe2\x99\xa5"), std::string::npos)
      << "0 as a blank, then ☺ ☻ ♥";
  EXPECT_NE(out.find("\xe2\x86\x92\xe2\x86\x90"), std::string::npos) << "26 → and 27 ←";
  EXPECT_NE(out.find("\xe2\x8c\x82"), std::string::npos) << "127 ⌂";
}

TEST(TerminalOutput, WithoutUtf8EachGlyphIsItsNearestAscii) {
  TextScreen screen = Blank();
  Put(screen, 1, 1, "\xd5\xcd\xb8 caf\x82 \x1a", 0x07);
  TerminalState state;
  const std::string out = RenderChanges(state, screen, OutputStyle{ColorMode::kStandard16, false});
  EXPECT_NE(out.find("+-+ cafe >"), std::string::npos);
  for (char c : out) EXPECT_LT(static_cast<uint8_t>(c), 0x80);
}

TEST(TerminalOutput, CursorMovesAreShort) {
  TextScreen screen = Blank();
  TerminalState state = Showing(screen);
  // With the cursor already hidden, the later strings hold no hiding, showing or returning of the
  // cursor, only the moves under test.
  screen.cursorVisible = false;
  RenderChanges(state, screen, kColour);

  // Neighbours: one move. A gap of two in the same colour: the two are
  // written again. A wide gap: cursor forward. The next row: a position.
  Put(screen, 3, 5, "ab", 0x07);
  Put(screen, 3, 9, "c", 0x07);
  Put(screen, 3, 30, "d", 0x07);
  Put(screen, 4, 1, "e", 0x07);
  // After c in column 9 the cursor is at 10, so d in column 30 is 20 forward. Column 1 is the
  // default and is left out of "\x1b[4H".
  EXPECT_EQ(RenderChanges(state, screen, kColour), "\x1b[3;5Hab  c\x1b[20Cd\x1b[4He");

  // A gap in another colour than the pen is jumped over.
  Put(screen, 6, 1, "y", 0x07);
  Put(screen, 6, 3, "x", 0x1F);
  Put(screen, 6, 5, "z", 0x07);
  // Column 2 has the pen's colour and is written again as a blank. Column 4 is still 0x07 while
  // the pen is 0x1F, so one step forward replaces two colour changes.
  EXPECT_EQ(RenderChanges(state, screen, kColour), "\x1b[6Hy \x1b[97;44mx\x1b[C\x1b[37;40mz");
}

TEST(TerminalOutput, CellsWrittenAgainOnTheWayCountAsWritten) {
  TextScreen screen = Blank();
  TerminalState state = Showing(screen);
  screen.cursorVisible = false;
  RenderChanges(state, screen, kColour);
  Put(screen, 3, 5, "a", 0x07);
  Put(screen, 3, 8, "b", 0x07);
  std::bitset<kScreenCells> written;
  EXPECT_EQ(RenderChanges(state, screen, kColour, &written), "\x1b[3;5Ha  b");
  // Over another program's screen the two blanks between must be repainted
  // with that program's own cells too.
  EXPECT_EQ(written.count(), 4u);
  // Row 3 starts at index 160, so these are indexes 164 to 167.
  for (int column = 5; column <= 8; ++column) EXPECT_TRUE(written[2 * 80 + column - 1]) << column;
}

// Over another program's screen: cells it shows that the program has not
// written, and the program's own writing.
struct OverForeign {
  OverForeign() {
    screen.cursorVisible = false;
    // The state must catch up before the marks below are set. From then on every cell counts as
    // foreign, the pen is unknown, so the first output has a full colour setting, and only what
    // Write and Shade mark counts as the program's.
    state = Showing(screen);
    state.foreign.set();
    state.pen.reset();
    screen.written.reset();
    screen.charactersWritten.reset();
  }
  void Write(int row, int column, std::string_view text, uint8_t attribute) {
    Put(screen, row, column, text, attribute);
    for (size_t i = 0; i < text.size(); ++i) {
      screen.written.set((row - 1) * 80 + column - 1 + static_cast<int>(i));
      screen.charactersWritten.set((row - 1) * 80 + column - 1 + static_cast<int>(i));
    }
  }
  // Changes the colour only. Leaving charactersWritten unset is what tells the renderer that the
  // character underneath is still the other program's.
  void Shade(int row, int column) {  // as a window's shadow does
    screen.cells[CellOffset(row, column) + 1] = 0x08;
    screen.written.set((row - 1) * 80 + column - 1);
  }
  std::string Render(const OutputStyle& style = kColour) { return RenderChanges(state, screen, style); }
  TextScreen screen = Blank();
  TerminalState state;
};

TEST(TerminalOutput, OverForeignCellsEveryCellWrittenIsSentAndNoOther) {
  OverForeign over;
  EXPECT_EQ(over.Render(), "");
  // The same value as the cell had: its look may still be another.
  over.Write(2, 3, "  ", 0x07);
  EXPECT_EQ(over.Render(), "\x1b[2;3H\x1b[0;37;40m  ");
  // The screen's written bits are still set, as rendering takes the screen as const; it is the
  // state that now knows these cells were sent.
  EXPECT_EQ(over.Render(), "");
  // A foreign cell between two written ones is stepped over, not written again.
  over.Write(4, 1, " ", 0x07);
  over.Write(4, 3, " ", 0x07);
  EXPECT_EQ(over.Render(), "\x1b[4H \x1b[C ");
}

TEST(TerminalOutput, AShadowOverForeignCharactersKeepsThem) {
  OverForeign over;
  over.state.glyphs.text[0] = "\xe2\x82\xac";  // a euro sign at column 1
  // These are indexes from 0, one less than the column, and the right half sits at the next index.
  for (const int left : {2, 5, 8}) {              // wide characters at 3-4, 6-7, 9-10
    over.state.glyphs.text[left] = "\xe4\xb8\xad";
    over.state.glyphs.rightHalves.set(left + 1);
  }
  over.Shade(1, 1);
  over.Shade(1, 3);
  over.Shade(1, 4);
  // Both halves of the character at columns 3 and 4 are shaded, yet it goes out once. Column 2 was
  // not touched, so it is stepped over.
  EXPECT_EQ(over.Render(), "\x1b[H\x1b[0;90;40m\xe2\x82\xac\x1b[C\xe4\xb8\xad");
  // A shadow's end on a right half: the whole character in the shadow's colours.
  over.Shade(1, 7);
  // The cursor stands at column 5 after the last output; one step leads to column 6, the left
  // half, though only column 7 was shaded. The pen already has the shadow's colours.
  EXPECT_EQ(over.Render(), "\x1b[C\xe4\xb8\xad");
  // The program writes over one half: the other half becomes a blank.
  over.Write(1, 9, "x", 0x0F);
  // From column 8 one step leads to 9. Column 10, which has lost its left half, is blanked in its
  // own 0x07 colours.
  EXPECT_EQ(over.Render(), "\x1b[C\x1b[97mx\x1b[37m ");
  EXPECT_EQ(over.Render(), "");
  // A character the program writes is its own, even where it is the stand-in.
  over.Write(1, 1, "?", 0x08);
  EXPECT_EQ(over.Render(), "\x1b[H\x1b[90m?");
}

TEST(TerminalOutput, WithoutUtf8ForeignCharactersAreTheirStandIns) {
  OverForeign over;
  over.screen.cells[0] = '?';
  over.state.cells[0] = '?';
  over.state.glyphs.text[0] = "\xe2\x82\xac";
  over.Shade(1, 1);
  EXPECT_EQ(over.Render(OutputStyle{ColorMode::kStandard16, false}), "\x1b[H\x1b[0;90;40m?");
}

// Row 8, column 1 is the very next cell after row 7, column 80, but terminals differ in where the
// cursor is after the last column, so a full position is sent.
TEST(TerminalOutput, AfterTheLastColumnTheCursorIsPlacedAgain) {
  TextScreen screen = Blank();
  TerminalState state = Showing(screen);
  screen.cursorVisible = false;
  RenderChanges(state, screen, kColour);
  Put(screen, 7, 80, "a", 0x07);
  Put(screen, 8, 1, "b", 0x07);
  EXPECT_EQ(RenderChanges(state, screen, kColour), "\x1b[7;80Ha\x1b[8Hb");
}

TEST(TerminalOutput, CursorShapeAndVisibility) {
  TextScreen screen = Blank();
  TerminalState state;
  const std::string first = RenderChanges(state, screen, kColour);
  EXPECT_NE(first.find("\x1b[4 q"), std::string::npos) << "scan lines 6-7: underline";
  EXPECT_EQ(first.substr(first.size() - 6), "\x1b[?25h");

  screen.cursorTopLine = 0;
  screen.cursorBottomLine = 7;
  screen.cursorRow = 10;
  screen.cursorColumn = 20;
  EXPECT_EQ(RenderChanges(state, screen, kColour), "\x1b[2 q\x1b[10;20H");
  screen.cursorVisible = false;
  EXPECT_EQ(RenderChanges(state, screen, kColour), "\x1b[?25l");
  EXPECT_EQ(RenderChanges(state, screen, kColour), "");
  EXPECT_EQ(platform::CursorStyleOf(6, 7), 4);
  EXPECT_EQ(platform::CursorStyleOf(0, 7), 2);
}

TEST(TerminalOutput, AClearedAlternateScreenNeedsNoBlankCells) {
  TerminalState state;
  // Black is set before the erase because many terminals fill erased cells with the current
  // background.
  EXPECT_EQ(platform::ClearToBlack(state, kColour), "\x1b[0;40m\x1b[H\x1b[2J");
  TextScreen screen = Blank();
  screen.cursorVisible = false;
  // The clear says nothing about the cursor, so its visibility and shape are set to match the
  // screen by hand; otherwise sequences for them would be sent.
  state.cursorVisible = false;
  state.cursorStyle = 4;
  EXPECT_EQ(RenderChanges(state, screen, kColour), "");
}

// Colours are reset before each line end and set again for the next text, so CR LF goes out
// uncoloured. A line without text gets no colour sequence at all.
TEST(TerminalOutput, TeletypeLines) {
  EXPECT_EQ(platform::RenderTeletype("ab\ncd", 0x0F, kColour),
            "\x1b[0;97;40mab\x1b[0m\r\n\x1b[0;97;40mcd\x1b[0m");
  EXPECT_EQ(platform::RenderTeletype("\n", 0x07, kColour), "\r\n");
  EXPECT_EQ(platform::RenderTeletype("\x01\n\n", 0x07, kMono), "\x1b[0m\xe2\x98\xba\x1b[0m\r\n\r\n");
}

TEST(TerminalOutput, RowsAsLinesLeaveTheBlackMarginsPlain) {
  TextScreen screen = Blank();
  Put(screen, 1, 3, "XY", AttributeOf(15, 1));
  Put(screen, 1, 6, "z", 0x07);
  // The two blanks on the left are plain spaces, while the one between Y and z lies inside the
  // text and gets its colours. Nothing is sent for the blanks after z, and an empty row is just a
  // line end.
  EXPECT_EQ(platform::RenderRowsAsLines(screen, 1, 2, kColour),
            "  \x1b[0;97;44mXY\x1b[37;40m z\x1b[0m\r\n"
            "\r\n");
  // A last row before the first means no rows.
  EXPECT_EQ(platform::RenderRowsAsLines(screen, 1, 0, kColour), "");
}

// The cases also fix which variable wins: LC_ALL beats LANG, NO_COLOR set to 1 beats COLORTERM,
// and without TERM the terminal counts as monochrome. Both spellings, UTF-8 and utf8, are
// accepted.
TEST(TerminalOutput, StyleFromTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    ColorMode colors;
    bool utf8;
  };
  const Case cases[] = {
      {{{"TERM", "xterm-256color"}, {"LANG", "en_US.UTF-8"}}, ColorMode::kStandard16, true},
      {{{"TERM", "xterm"}, {"LANG", "de_DE.utf8"}, {"COLORTERM", "truecolor"}}, ColorMode::kTrueColor, true},
      {{{"TERM", "xterm"}, {"COLORTERM", "24bit"}}, ColorMode::kTrueColor, false},
      {{{"TERM", "linux"}, {"LC_ALL", "C"}, {"LANG", "en_US.UTF-8"}}, ColorMode::kStandard16, false},
      {{{"TERM", "xterm"}, {"LC_CTYPE", "C.UTF-8"}}, ColorMode::kStandard16, true},
      {{{"TERM", "dumb"}}, ColorMode::kMonochrome, false},
      {{{"TERM", "vt100"}}, ColorMode::kMonochrome, false},
      {{{"TERM", "vt220"}}, ColorMode::kMonochrome, false},
      {{{"TERM", "xterm-mono"}}, ColorMode::kMonochrome, false},
      {{{"TERM", "xterm"}, {"NO_COLOR", "1"}, {"COLORTERM", "truecolor"}}, ColorMode::kMonochrome, false},
      {{{"TERM", "xterm"}, {"NO_COLOR", ""}}, ColorMode::kStandard16, false},
      {{}, ColorMode::kMonochrome, false},
  };
  for (const Case& c : cases) {
    // A variable that is not set reads as an empty string, so the code under test cannot tell the
    // two apart.
    const auto reader = [&](const std::string& name) {
      const auto it = c.env.find(name);
      return it == c.env.end() ? std::string() : it->second;
    };
    const OutputStyle style = platform::StyleFromEnvironment(reader);
    EXPECT_EQ(style.colors, c.colors) << testing::PrintToString(c.env);
    EXPECT_EQ(style.utf8, c.utf8) << testing::PrintToString(c.env);
    // The separate check must agree with the style's colour mode in each case.
    EXPECT_EQ(platform::MonochromeTerminal(reader), c.colors == ColorMode::kMonochrome);
  }
}

}  // namespace
