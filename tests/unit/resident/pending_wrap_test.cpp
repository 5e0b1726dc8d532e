// The wrap the shell's output leaves pending, as the shadow follows it and
// as Esc's state gives it back: what clears it is what clears it in tmux
// (the column set), what leaves it is what tmux leaves it over.
#include "resident/pending_wrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resident/shadow_screen.h"

namespace {

using platform::ShadowScreen;

// With no column given the cursor goes to column 1, so the number of cells written after this is
// also the column they reach.
const std::string kRow10 = "\x1b[10H";
// The zeros fill columns 1 to 79 and "c" takes column 80, which on an 80-column screen leaves the
// wrap pending. The last character differs from the rest so that a restored cell can be told from
// its neighbours.
const std::string kEndsInLastColumn = kRow10 + std::string(79, '0') + "c";
// After 78 zeros it fits in columns 79 and 80 and leaves the wrap pending; after 79 it has one
// column too few and goes to the next row.
const std::string kWide = "\xe4\xb8\xad";  // U+4E2D, two cells
const std::string kCombining = "\xcc\x81";  // U+0301

std::string RestoreStateOf(ShadowScreen& shadow) {
  return shadow.Drain({.backdrop = true}).backdrop.restoreState;
}

// Esc's state writes a cell after placing the cursor, rather than going on
// to the cursor's visibility: the wrap is made pending again.
bool WritesTheLastCellAgain(const std::string& restore) {
  // The first 'H' is taken as the end of the cursor's address, and the five characters after it
  // decide. Any mode written between the address and the visibility would therefore be read as a
  // cell, so this helper depends on that order in the state.
  const size_t place = restore.find('H');
  return place != std::string::npos && restore.compare(place + 1, 5, "\x1b[?25") != 0;
}

struct WrapCase {
  const char* name;
  // Each string is an Append of its own, so a case can check that the wrap is followed across the
  // border between two writes.
  std::vector<std::string> writes;  // appended one after another
  bool pending;
};

TEST(PendingWrap, IsFollowedAsTmuxFollowsIt) {
  const std::string& text = kEndsInLastColumn;
  // The split case cuts the 85 bytes (5 of address, 80 of text) into 50, 34 and 1. With auto-wrap
  // off the state writes no cell, yet turning it on again brings the wrap back, so the wrap is
  // only withheld meanwhile and not forgotten.
  const std::vector<WrapCase> cases = {
      {"text ending in the last column", {text}, true},
      {"the same, its last character in a write of its own",
       {text.substr(0, 50), text.substr(50, text.size() - 51), "c"},
       true},
      {"at the bottom row", {"\x1b[25H" + std::string(80, '0')}, true},
      {"one column short", {kRow10 + std::string(79, '0')}, false},
      {"a character more", {text + "x"}, false},
      {"CR", {text + "\r"}, false},
      {"BS", {text + "\b"}, false},
      {"cursor addressed where it is", {text + "\x1b[10;80H"}, false},
      {"cursor forward", {text + "\x1b[C"}, false},
      {"cursor up", {text + "\x1b[A"}, false},
      {"cursor down", {text + "\x1b[B"}, false},
      {"row absolute", {text + "\x1b[3d"}, true},
      {"a tab", {text + "\t"}, true},
      {"column absolute", {text + "\x1b[80G"}, false},
      {"next line", {text + "\x1b" "E"}, false},
      {"restored cursor", {text + "\x1b" "7\x1b" "8"}, false},
      {"erase in display", {text + "\x1b[J"}, true},
      {"erase in line", {text + "\x1b[K"}, true},
      {"the pen", {text + "\x1b[1;31m"}, true},
      {"a title", {text + "\x1b]0;title\x07"}, true},
      {"BEL", {text + "\x07"}, true},
      {"the cursor hidden", {text + "\x1b[?25l"}, true},
      {"index (a row down)", {text + "\x1b" "D"}, true},
      {"a wide character ending in the last column", {kRow10 + std::string(78, '0') + kWide}, true},
      {"a wide character at the last column wraps first",
       {kRow10 + std::string(79, '0') + kWide},
       false},
      {"a combining character on the last cell", {text + kCombining}, true},
      {"a combining character before the last column",
       {kRow10 + std::string(78, '0') + "e" + kCombining},
       false},
      {"a byte that is no UTF-8 in the last cell", {kRow10 + std::string(79, '0') + "\xff"}, true},
      {"DEC graphics", {"\x1b(0" + kRow10 + std::string(80, 'q')}, true},
      {"auto-wrap off before", {"\x1b[?7l" + text}, false},
      {"auto-wrap off after", {text + "\x1b[?7l"}, false},
      {"auto-wrap off and on again", {text + "\x1b[?7l\x1b[?7h"}, true},
      {"a scrolling region set (the cursor goes home)", {text + "\x1b[5;20r"}, false},
      {"inside a scrolling region", {"\x1b[5;20r" + text}, true},
      {"the alternate screen entered", {text + "\x1b[?1049h"}, true},
      {"the alternate screen entered and left", {text + "\x1b[?1049h\x1b[?1049l"}, false},
      {"on the alternate screen", {"\x1b[?1049h" + text}, true},
      {"a soft reset, auto-wrap on again", {text + "\x1b[!p\x1b[?7h"}, true},
      {"a full reset", {text + "\x1b" "c"}, false},
  };
  for (const WrapCase& c : cases) {
    // A new shadow for each case keeps character sets, regions and the alternate screen of one
    // case out of the next.
    ShadowScreen shadow(25, 80);
    for (const std::string& bytes : c.writes) shadow.Append(bytes);
    EXPECT_EQ(WritesTheLastCellAgain(RestoreStateOf(shadow)), c.pending) << c.name;
  }
}

TEST(PendingWrap, IsGoneAfterAResize) {
  ShadowScreen shadow(25, 80);
  shadow.Append(kEndsInLastColumn);
  // Only the rows change, so the text still ends in the last column; the wrap is dropped all the
  // same.
  shadow.Resize(30, 80);
  EXPECT_FALSE(WritesTheLastCellAgain(RestoreStateOf(shadow)));
}

TEST(PendingWrap, TheLastCellIsWrittenInItsPenBeforeTheShellsModes) {
  ShadowScreen shadow(25, 80);
  // Insert mode is on before the text, but the expected state turns it on only after the cell. The
  // green is set just before "c", so it belongs to that cell alone.
  shadow.Append("\x1b[4h" + kRow10 + std::string(79, '0') + "\x1b[32mc");
  const std::string expected = "\x1b[10;80H\x1b[0;32mc\x1b[4h";
  EXPECT_EQ(RestoreStateOf(shadow).substr(0, expected.size()), expected);
}

TEST(PendingWrap, TheLastCellKeepsWhatLibvtermHasNoPlaceFor) {
  ShadowScreen shadow(25, 80);
  // The closing reset leaves the pen plain, so the 2 and 53 expected below can only come from what
  // was kept for the cell.
  shadow.Append(kRow10 + std::string(79, '0') + "\x1b[2;53mc\x1b[0m");
  const std::string expected = "\x1b[10;80H\x1b[0;2;53mc";
  EXPECT_EQ(RestoreStateOf(shadow).substr(0, expected.size()), expected);
}

TEST(PendingWrap, AWideLastCharacterIsWrittenFromItsLeftHalf) {
  ShadowScreen shadow(25, 80);
  shadow.Append(kRow10 + std::string(78, '0') + kWide);
  // Eight characters are just the address: column 79, where the wide character begins, and not 80,
  // where the cursor waits.
  EXPECT_EQ(RestoreStateOf(shadow).substr(0, 8), "\x1b[10;79H");
}

TEST(PendingWrap, UnderOriginModeTheCellIsWrittenInsideTheRegion) {
  ShadowScreen shadow(25, 80);
  // Origin mode counts rows from the top of the region, so row 6 here is screen row 10 (5 + 6 -
  // 1). The expected address is again 6, as origin mode is on before it is sent; insert mode is
  // lifted for the cell and set again after it.
  shadow.Append("\x1b[5;20r\x1b[?6h\x1b[4h\x1b[6H" + std::string(79, '0') + "c");
  const std::string expected = "\x1b[?6h\x1b[4h\x1b[4l\x1b[6;80H\x1b[0mc\x1b[4h";
  EXPECT_EQ(RestoreStateOf(shadow).substr(0, expected.size()), expected);
}

// The repaint given to a terminal leaves the next character where the
// shell's terminal puts it: at the next row, scrolling at the bottom.
TEST(PendingWrap, ARepaintLeavesTheNextCharacterWhereTheShellsWouldGo) {
  for (const std::string& output :
       {kEndsInLastColumn, "\x1b[25H" + std::string(80, '0'),
        kRow10 + std::string(78, '0') + "\x1b[7m" + kWide}) {
    ShadowScreen shell(25, 80);
    shell.Append(output);
    ShadowScreen terminal(25, 80);
    // The 2000 x's fill the screen and leave a wrap of the terminal's own pending, so a repaint
    // that misses a cell or relies on a blank screen shows up below.
    terminal.Append("\x1b[H" + std::string(80 * 25, 'x'));
    terminal.Append(shell.Drain({.repaint = true}).repaint);
    // One more character makes the wrap visible: after the first output Y belongs in row 11,
    // column 1, and after the second the screen scrolls first.
    shell.Append("Y");
    terminal.Append("Y");
    EXPECT_EQ(terminal.Drain({.backdrop = true}).backdrop.cells,
              shell.Drain({.backdrop = true}).backdrop.cells);
    // Equal cells don't show where the cursor stands or which modes are on, so the restore states
    // are compared too.
    EXPECT_EQ(RestoreStateOf(terminal), RestoreStateOf(shell));
  }
}

}  // namespace
