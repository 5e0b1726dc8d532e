// The terminal layer end to end: a small probe program drives the real
// terminal console in a pseudo-terminal; the screen is read back through
// libvterm and the raw bytes the program wrote are checked too.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "base/cp437.h"
#include "e2e/pty_harness.h"

namespace {

using e2e::PtyOptions;
using e2e::PtySession;

// DrawnBytes cuts the output at this text, and the tests that leave the probe look for it again on
// row 1 of the normal screen, so it has to match what the probe prints before it takes the
// terminal.
constexpr std::string_view kStarted = "probe started";

// The mode is the probe's only argument. With "glyphs" it draws its test screen and stays up until
// a key or a signal ends it; with "keep" it ends without any key. Tests add environment or size to
// the returned options before they start a session.
PtyOptions Probe(const std::string& mode) {
  PtyOptions options;
  options.program = ADDRIBOX_RENDER_PROBE;
  options.arguments = {mode};
  return options;
}

// The bytes the probe wrote once it had the terminal.
std::string DrawnBytes(const PtySession& session) {
  // The result is empty as long as the start line or its line end has not arrived, so callers
  // first wait for something the probe has drawn.
  const std::string& out = session.Output();
  const size_t start = out.find(kStarted);
  if (start == std::string::npos) return std::string();
  const size_t lineEnd = out.find('\n', start);  // the terminal makes it "\r\r\n"
  return lineEnd == std::string::npos ? std::string() : out.substr(lineEnd + 1);
}

// The probe's test screen drawn to its end: the cursor is put on row 20
// after every cell.
bool WaitForTestScreen(PtySession& session) {
  // The title alone would be true while the table below is still being drawn; the cursor on row 20
  // is what marks the end.
  return session.WaitForText(1, 1, "PROBE glyphs") && session.WaitForCursor(20, 1);
}

// Row and column of byte b in the probe's table of all 256 bytes.
int RowOfByte(int b) { return 3 + b / 32; }
// Rows and columns count from 1, with 32 bytes to a row, so the table fills rows 3 to 10. Byte 213
// is at row 3 + 6 = 9, column 1 + 21 = 22.
int ColumnOfByte(int b) { return 1 + b % 32; }

TEST(PtyHarness, ReadsTextColoursAndExitStatusOfAProgram) {
  PtyOptions options;
  options.program = "/bin/sh";
  // The read holds the shell open while the cells are checked. Only the c is written in colour 4,
  // so a and b must keep the default foreground, and status 3 cannot be mistaken for an ordinary
  // success.
  options.arguments = {"-c", "printf 'ab\\033[34mc\\033[0m'; read x; exit 3"};
  PtySession session(options);
  ASSERT_TRUE(session.Started());
  ASSERT_TRUE(session.WaitForText(1, 1, "abc")) << session.Dump();
  EXPECT_TRUE(session.CellAt(1, 3).foreground.indexed);
  EXPECT_EQ(session.CellAt(1, 3).foreground.index, 4);
  EXPECT_TRUE(session.CellAt(1, 1).foreground.isDefault);
  session.Type("\r");
  ASSERT_TRUE(session.WaitForExit()) << session.Dump();
  EXPECT_EQ(session.ExitCode(), 3);
}

TEST(TerminalE2e, ControlBytesAndGraphicsReachTheTerminalAsTheirGlyphs) {
  PtySession session(Probe("glyphs"));
  ASSERT_TRUE(WaitForTestScreen(session)) << session.Dump();
  EXPECT_EQ(session.Text(RowOfByte(1), ColumnOfByte(1), 1), "☺");
  EXPECT_EQ(session.Text(RowOfByte(3), ColumnOfByte(3), 1), "♥");
  EXPECT_EQ(session.Text(RowOfByte(7), ColumnOfByte(7), 1), "•");
  EXPECT_EQ(session.Text(RowOfByte(10), ColumnOfByte(10), 1), "◙");
  EXPECT_EQ(session.Text(RowOfByte(13), ColumnOfByte(13), 1), "♪");
  EXPECT_EQ(session.Text(RowOfByte(26), ColumnOfByte(26), 1), "→");
  EXPECT_EQ(session.Text(RowOfByte(27), ColumnOfByte(27), 1), "←");
  EXPECT_EQ(session.Text(RowOfByte(127), ColumnOfByte(127), 1), "⌂");
  EXPECT_EQ(session.Text(RowOfByte(130), ColumnOfByte(130), 1), "é");
  EXPECT_EQ(session.Text(RowOfByte(213), ColumnOfByte(213), 1), "╒");
  EXPECT_EQ(session.Text(RowOfByte(0), ColumnOfByte(0), 1), " ");
  for (int b = 1; b < 256; ++b) {
    if (b == 32 || b == 255) continue;  // blanks
    EXPECT_EQ(session.CellAt(RowOfByte(b), ColumnOfByte(b)).codepoint, platform::Cp437ToUnicode(b))
        << "byte " << b;
  }

  // What went over the wire: no control byte but the escape of a CSI.
  const std::string drawn = DrawnBytes(session);
  // With no bytes the loop below would check nothing and pass.
  ASSERT_FALSE(drawn.empty());
  for (size_t i = 0; i < drawn.size(); ++i) {
    const auto byte = static_cast<uint8_t>(drawn[i]);
    if (byte == 0x1B) {
      // Only the escape itself is skipped here; the bracket and the parameters after it go through
      // the control byte check like any other byte. The bytes of UTF-8 glyphs are all 0x80 or
      // above and pass it.
      ASSERT_LT(i + 1, drawn.size());
      EXPECT_EQ(drawn[i + 1], '[') << "at " << i;
      continue;
    }
    EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << "control byte " << int(byte) << " at " << i;
  }
  // Nothing but SGR colours for the cells: no attribute beyond blink.
  EXPECT_EQ(drawn.find("\x1b[1m"), std::string::npos);
}

// PC colours and ANSI colours have the red and blue bits swapped: PC blue 1 becomes ANSI 4, PC red
// 4 becomes 1, and PC yellow 14 becomes 11. The letters B, R and K on row 12 each carry a
// different colour pair.
TEST(TerminalE2e, PcColoursShowAsTheirAnsiColours) {
  PtySession session(Probe("glyphs"));
  ASSERT_TRUE(session.WaitForText(12, 1, "BRK")) << session.Dump();
  const e2e::Cell blue = session.CellAt(12, 1);
  EXPECT_TRUE(blue.foreground.indexed);
  EXPECT_EQ(blue.foreground.index, 4);  // ANSI blue
  EXPECT_EQ(blue.background.index, 0);
  const e2e::Cell onRed = session.CellAt(12, 2);
  EXPECT_EQ(onRed.foreground.index, 15);
  EXPECT_EQ(onRed.background.index, 1);  // ANSI red
  const e2e::Cell blinking = session.CellAt(12, 3);
  EXPECT_TRUE(blinking.blink);
  EXPECT_EQ(blinking.foreground.index, 11);  // bright yellow
  EXPECT_EQ(blinking.background.index, 4);
  EXPECT_FALSE(session.CellAt(12, 1).blink);
}

TEST(TerminalE2e, TrueColourTerminalGetsTheVgaPalette) {
  PtyOptions options = Probe("glyphs");
  options.environment["COLORTERM"] = "truecolor";
  PtySession session(options);
  ASSERT_TRUE(session.WaitForText(12, 1, "BRK")) << session.Dump();
  const e2e::Cell blue = session.CellAt(12, 1);
  // With COLORTERM set the colour comes as red, green and blue values, not as a palette index, so
  // the terminal's own palette has no say in it.
  EXPECT_FALSE(blue.foreground.indexed);
  EXPECT_EQ(blue.foreground.red, 0);
  EXPECT_EQ(blue.foreground.green, 0);
  EXPECT_EQ(blue.foreground.blue, 0xAA);
  const e2e::Cell brown = session.CellAt(12, 2);
  EXPECT_EQ(brown.background.red, 0xAA);
  EXPECT_EQ(brown.background.green, 0);
}

TEST(TerminalE2e, MonochromeTerminalShowsIntensityInsteadOfColours) {
  // Either variable alone must be enough to turn the colours off, so each gets a session of its
  // own.
  for (const char* variable : {"TERM", "NO_COLOR"}) {
    SCOPED_TRACE(variable);
    PtyOptions options = Probe("glyphs");
    if (std::string(variable) == "TERM") {
      options.environment["TERM"] = "vt100";
    } else {
      options.environment["NO_COLOR"] = "1";
    }
    PtySession session(options);
    // Row 13 is the lower of the two rows checked, so the wait is for its text.
    ASSERT_TRUE(session.WaitForText(13, 1, "WID")) << session.Dump();
    EXPECT_TRUE(session.CellAt(12, 1).foreground.isDefault);  // no colour at all
    EXPECT_TRUE(session.CellAt(12, 2).background.isDefault);
    EXPECT_TRUE(session.CellAt(13, 1).bold);
    EXPECT_TRUE(session.CellAt(13, 2).reverse);
    EXPECT_FALSE(session.CellAt(13, 3).bold);
    EXPECT_TRUE(session.CellAt(12, 3).blink);
    EXPECT_NE(DrawnBytes(session).find("\x1b[0;2m"), std::string::npos) << "dark grey as dim";
  }
}

TEST(TerminalE2e, TerminalWithoutUtf8GetsTheNearestAscii) {
  PtyOptions options = Probe("glyphs");
  options.environment["LANG"] = "C";
  PtySession session(options);
  ASSERT_TRUE(WaitForTestScreen(session)) << session.Dump();
  EXPECT_EQ(session.Text(RowOfByte(213), ColumnOfByte(213), 1), "+");
  EXPECT_EQ(session.Text(RowOfByte(205), ColumnOfByte(205), 1), "-");
  EXPECT_EQ(session.Text(RowOfByte(179), ColumnOfByte(179), 1), "|");
  EXPECT_EQ(session.Text(RowOfByte(130), ColumnOfByte(130), 1), "e");
  // Byte 1, the smiling face, has no ASCII character near it and falls back to a question mark.
  EXPECT_EQ(session.Text(RowOfByte(1), ColumnOfByte(1), 1), "?");
  for (char c : DrawnBytes(session)) EXPECT_LT(static_cast<uint8_t>(c), 0x80);
}

TEST(TerminalE2e, SmallTerminalGetsAMessageAndTheWindowOnceItIsLargeEnough) {
  PtyOptions options = Probe("glyphs");
  options.rows = 20;
  options.columns = 70;
  PtySession session(options);
  ASSERT_TRUE(session.WaitForText(
      1, 1, "ADDRIBOX needs a terminal of at least 80 x 25; this one is 70 x 20."))
      << session.Dump();
  // The message is written whole after a clear, its last character last.
  for (int row = 2; row <= 20; ++row) EXPECT_EQ(session.Row(row), std::string(70, ' ')) << row;

  // Resize takes rows first, while the message names columns first: 20 rows of 70 columns read "70
  // x 20".
  session.Resize(25, 80);
  ASSERT_TRUE(WaitForTestScreen(session)) << session.Dump();
  EXPECT_EQ(session.Text(RowOfByte(1), ColumnOfByte(1), 1), "☺");
  EXPECT_EQ(session.Text(12, 1, 3), "BRK");

  // A resize while the window is up draws it again.
  const size_t mark = session.Output().size();
  session.Resize(30, 100);
  // The same title is already on the screen from the first drawing, so waiting for it there would
  // succeed at once. Only output written after the mark proves a new drawing.
  ASSERT_TRUE(session.WaitForOutputSince(mark, "PROBE glyphs")) << session.Dump();
  ASSERT_TRUE(WaitForTestScreen(session)) << session.Dump();
  EXPECT_EQ(session.Text(1, 1, 12), "PROBE glyphs");
  EXPECT_EQ(session.Text(RowOfByte(26), ColumnOfByte(26), 1), "→");
  // One row short of 25 is enough to bring the message back, even with the window already up.
  session.Resize(24, 80);
  ASSERT_TRUE(session.WaitForTextAnywhere("this one is 80 x 24.")) << session.Dump();
}

TEST(TerminalE2e, AfterDetachTheTerminalsOwnScreenIsBack) {
  PtySession session(Probe("glyphs"));
  ASSERT_TRUE(session.WaitForText(1, 1, "PROBE glyphs")) << session.Dump();
  // These two checks show that the probe did change the terminal; without them the checks after
  // the exit could pass with nothing restored.
  EXPECT_TRUE(session.AlternateScreen());
  EXPECT_FALSE(session.TerminalInCanonicalMode());
  session.Type("q");
  ASSERT_TRUE(session.WaitForExit()) << session.Dump();
  EXPECT_EQ(session.ExitCode(), 0);
  EXPECT_FALSE(session.AlternateScreen());
  EXPECT_EQ(session.Row(1).substr(0, 13), "probe started");
  // The search is for capitals, so the "probe started" line does not match it; a hit would be a
  // leftover of the test screen.
  EXPECT_FALSE(session.WaitForTextAnywhere("PROBE", 0));
  EXPECT_TRUE(session.CursorVisible());
  // Row 2 is just below the start line, where the cursor stood before the probe took the screen.
  EXPECT_EQ(session.CursorRow(), 2);
  EXPECT_EQ(session.CursorColumn(), 1);
  EXPECT_TRUE(session.TerminalInCanonicalMode());
  // The cursor's shape is checked in the raw bytes, by the sequence that sets it back to the
  // terminal's default.
  EXPECT_NE(session.Output().find("\x1b[0 q"), std::string::npos) << "cursor shape reset";
}

TEST(TerminalE2e, KeepOnScreenLeavesTheWindowRowsOnTheNormalScreen) {
  PtySession session(Probe("keep"));
  ASSERT_TRUE(session.WaitForExit()) << session.Dump();
  EXPECT_EQ(session.ExitCode(), 0);
  EXPECT_FALSE(session.AlternateScreen());
  EXPECT_EQ(session.Row(1).substr(0, 13), "probe started");
  // The kept rows follow the start line directly, on rows 2 to 4, and leave the cursor at the
  // start of row 5 for whatever prints next.
  EXPECT_EQ(session.Text(2, 1, 12), "KEPT ROW ONE");
  EXPECT_EQ(session.Text(3, 1, 14), "  KEPT ROW TWO");
  EXPECT_EQ(session.Text(4, 1, 14), "KEPT ROW THREE");
  // Row 3 begins with two blanks, so column 3 is its first coloured letter and column 1 one of the
  // blanks.
  EXPECT_EQ(session.CellAt(3, 3).foreground.index, 11);
  EXPECT_EQ(session.CellAt(3, 3).background.index, 4);
  EXPECT_TRUE(session.CellAt(3, 1).background.isDefault) << "black blanks are plain";
  EXPECT_EQ(session.CursorRow(), 5);
  EXPECT_EQ(session.CursorColumn(), 1);
  EXPECT_TRUE(session.TerminalInCanonicalMode());
}

TEST(TerminalE2e, KeysTypedAtTheTerminalArriveAsPcKeys) {
  PtySession session(Probe("glyphs"));
  ASSERT_TRUE(session.WaitForText(1, 1, "PROBE glyphs")) << session.Dump();
  struct Case {
    std::string typed;
    std::string shown;
  };
  // The probe shows a key as its character code and its PC scan code, both decimal: the up arrow
  // is 0 and 72, and é arrives as two UTF-8 bytes but shows as the single code page 437 byte 130.
  // The last entry puts a mouse report and a paste marker before an x; only the x may count as a
  // key.
  const Case cases[] = {
      {"\x1b[A", "K:000:072"},   {"\x1bOB", "K:000:080"},  {"\x1b[21~", "K:000:068"},
      {"\x1b[3~", "K:000:083"},  {"\xc3\xa9", "K:130:000"}, {"\x1bt", "K:000:020"},
      {"\x7f", "K:008:000"},     {"\r", "K:013:000"},       {"\x1b", "K:027:000"},
      {"\x1b[<0;10;5M\x1b[200~x", "K:120:000"},
  };
  int count = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    session.Type(c.typed);
    ++count;
    // The count is padded to three digits, 9 as "N:009" and 10 as "N:010", which holds up to 99
    // keys.
    const std::string keys = "N:" + std::string(count < 10 ? "00" : "0") + std::to_string(count);
    // Waiting for the count before typing on keeps the keys apart: the lone Esc must be taken as a
    // key before the next entry, which itself starts with an escape, is sent. It also tells a new
    // key from the text the last one left on row 20.
    ASSERT_TRUE(session.WaitUntil([&] { return session.Text(21, 1, 5) == keys; })) << session.Dump();
    EXPECT_EQ(session.Text(20, 1, 9), c.shown);
  }
}

TEST(TerminalE2e, ASoundIsOneBellAndKeepsItsTime) {
  for (bool silenced : {false, true}) {
    SCOPED_TRACE(silenced);
    PtyOptions options = Probe("glyphs");
    if (silenced) options.environment["ADDRIBOX_SOUND"] = "off";
    PtySession session(options);
    ASSERT_TRUE(session.WaitForText(1, 1, "PROBE glyphs")) << session.Dump();
    session.Type("b");
    // The bells are counted only once the probe reports the sound as over, so a late or second
    // bell would still be seen. The silenced run must get this far too.
    ASSERT_TRUE(session.WaitForText(22, 1, "SOUND DONE")) << session.Dump();
    EXPECT_EQ(session.Bells(), silenced ? 0 : 1);
  }
}

// The signal is sent only after the screen is up, when there is a terminal state to restore. Exit
// status 3, unlike the 0 after a typed q, shows that the program ended through its own exit and
// was not simply killed by the signal.
TEST(TerminalE2e, SigtermWhileWaitingEndsTheProgramWithTheTerminalRestored) {
  for (int signalNumber : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signalNumber);
    PtySession session(Probe("glyphs"));
    ASSERT_TRUE(session.WaitForText(1, 1, "PROBE glyphs")) << session.Dump();
    session.Signal(signalNumber);
    ASSERT_TRUE(session.WaitForExit()) << session.Dump();
    EXPECT_EQ(session.ExitCode(), 3);
    EXPECT_FALSE(session.AlternateScreen());
    EXPECT_TRUE(session.CursorVisible());
    EXPECT_TRUE(session.TerminalInCanonicalMode());
  }
}

}  // namespace
