// The window over the user's shell, resident in a real pseudo-terminal:
// every cell it draws is in its own colours whatever the shell's screen
// holds there (default colours, characters code page 437 lacks, a reverse
// screen), cells it never draws keep the shell's own look, and Esc gives
// the shell's screen back cell for cell, also after the terminal was
// resized while the window was up.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e/program_session.h"
#include "e2e/pty_harness.h"
#include "support/test_program.h"

namespace e2e {
namespace {

// The list window and its shadow, as the list draws them.
constexpr int kTop = 5, kLeft = 20, kBottom = 22, kRight = 61;
constexpr int kHighlightedRow = 6, kFirstTextColumn = 21, kLastTextColumn = 59;
constexpr int kShadowAttributeForeground = 8;  // dark grey (bright black)
constexpr const char* kTooSmall = "ADDRIBOX needs a terminal of at least 80 x 25";

bool InWindow(int row, int column) {
  return row >= kTop && row <= kBottom && column >= kLeft && column <= kRight;
}

// The shadow: one column right of the window (from its third row) and one
// row below it (from its third column).
bool InShadow(int row, int column) {
  return (column == kRight + 1 && row >= kTop + 2 && row <= kBottom + 1) ||
         (row == kBottom + 1 && column >= kLeft + 2 && column <= kRight + 1);
}

struct Size {
  int rows, columns;
};

std::string Where(int row, int column) {
  return "row " + std::to_string(row) + " column " + std::to_string(column);
}

class WindowColoursEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    WriteContactFiles(dir.path, {Person("John", "Smith", "2125551234"),
                                 Person("Ann", "Snow", "3125550101")});
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  }

  // The banner needs 80 x 25.
  void Start() {
    PtyOptions options;
    options.workingDirectory = dir.path;
    options.environment["PS1"] = kPrompt;
    options.environment["XDG_RUNTIME_DIR"] = runtime;
    StartResident(session, options);
  }

  // Runs a shell script of the test's (output the shell is to leave on
  // its screen) and waits for the prompt after it.
  void RunScript(const std::string& script) {
    WriteWholeFile(dir.File("screen.sh"), script);
    RunInShell(*session, "sh screen.sh");
  }

  // Resizes the terminal while the shell runs, until the shell has the size.
  void ResizeShell(Size size) {
    session->Resize(size.rows, size.columns);
    const std::string wanted = std::to_string(size.rows) + " " + std::to_string(size.columns);
    for (int attempt = 0; attempt < 20; ++attempt) {
      RunInShell(*session, "stty size");
      if (session->Text(session->CursorRow() - 1, 1, static_cast<int>(wanted.size())) == wanted) {
        return;
      }
    }
    FAIL() << "the shell does not get the size " << wanted << session->Dump();
  }

  TempDirectory dir;
  const std::string runtime = dir.File("run/");
  std::unique_ptr<PtySession> session;
};

TEST_F(WindowColoursEndToEnd, TheWindowIsInItsOwnColoursOverTheShellsDefaultBlanks) {
  Start();
  const Snapshot before = Take(*session);
  PopUp(*session);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const Cell cell = session->CellAt(row, column);
      const std::string what = Where(row, column) + ": " + Describe(cell);
      if (InWindow(row, column) || InShadow(row, column)) {
        EXPECT_FALSE(cell.foreground.isDefault || cell.background.isDefault) << what;
      } else {
        EXPECT_TRUE(cell.foreground.isDefault && cell.background.isDefault) << what;
      }
    }
  }
  // The highlighted row, light grey on black, gaps and all.
  for (int column = kFirstTextColumn; column <= kLastTextColumn; ++column) {
    const Cell cell = session->CellAt(kHighlightedRow, column);
    EXPECT_EQ(cell.foreground.index, 7) << Where(kHighlightedRow, column);
    EXPECT_EQ(cell.background.index, 0) << Where(kHighlightedRow, column);
  }
  EXPECT_EQ(session->CellAt(kBottom + 1, 40).foreground.index, kShadowAttributeForeground);
  CloseWindow(*session);
  EXPECT_TRUE(WaitForSnapshot(*session, before))
      << Difference(before, Take(*session), 80) << session->Dump();
}

// Wide characters on the shadow's row: one cut by the shadow's left end
// (columns 21-22), an emoji, a euro sign and a combining accent inside it,
// and one cut by its right end (62-63). In the shadow's column, on rows 8
// to 21 in turn: a wide character there, a euro sign, and a wide character
// whose left half the window's frame covers.
constexpr const char* kWideScript = R"(
printf '\033[H\033[2J'
printf '\033[23;1H\344\270\255\346\226\207\345\255\227\347\254\246\344\270\255\346\226\207\345\255\227\347\254\246\344\270\255\346\226\207\345\255\227'
printf '\360\237\230\200\342\202\254e\314\201\342\202\254'
i=0
while [ $i -lt 18 ]; do printf '\346\226\207'; i=$((i + 1)); done
r=8
while [ $r -le 21 ]; do
  case $((r % 3)) in
    0) printf '\033[%d;1H\344\270\255\033[%d;62H\344\270\255' $r $r ;;
    1) printf '\033[%d;1H\342\202\254\033[%d;62H\342\202\254' $r $r ;;
    2) printf '\033[%d;1H\033[32m\344\270\255\033[0m\033[%d;61H\344\270\255' $r $r ;;
  esac
  r=$((r + 1))
done
printf '\033[2;1H'
)";

TEST_F(WindowColoursEndToEnd, CharactersCodePage437LacksStayUnderTheShadow) {
  Start();
  RunScript(kWideScript);
  ASSERT_EQ(session->CellAt(23, 23).text, "\xf0\x9f\x98\x80") << session->Dump();
  ASSERT_EQ(session->CellAt(23, 26).text, "e\xcc\x81") << session->Dump();
  ASSERT_EQ(session->CellAt(23, 62).text, "\xe6\x96\x87") << session->Dump();
  const Snapshot before = Take(*session);
  std::vector<Cell> shell;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) shell.push_back(session->CellAt(row, column));
  }
  auto shellCell = [&](int row, int column) { return shell[(row - 1) * 80 + (column - 1)]; };

  PopUp(*session);
  auto shownText = [](const Cell& cell) { return cell.text.empty() ? std::string(" ") : cell.text; };
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      if (!InShadow(row, column)) continue;
      const Cell cell = session->CellAt(row, column);
      const std::string what = Where(row, column) + ": " + Describe(cell);
      // The right half of a wide character shows in its left half's colours
      // and cannot show it when the window covers its left half.
      const bool rightHalf =
          shellCell(row, column).codepoint == 0 && shellCell(row, column - 1).text.size() > 1;
      if (rightHalf && InWindow(row, column - 1)) {
        EXPECT_EQ(shownText(cell), " ") << what;
      } else {
        EXPECT_EQ(shownText(cell), shownText(shellCell(row, column))) << what;
      }
      const Cell& colours = rightHalf && !InWindow(row, column - 1)
                                ? session->CellAt(row, column - 1)
                                : cell;
      EXPECT_EQ(colours.foreground.index, kShadowAttributeForeground) << what;
      EXPECT_EQ(colours.background.index, 0) << what;
    }
  }
  // A wide character the shadow's end cuts stays whole.
  EXPECT_EQ(session->CellAt(23, 21).text, "\xe5\xad\x97");
  EXPECT_EQ(session->CellAt(23, 62).text, "\xe6\x96\x87");
  // Beside the window the shell's own cells, in its own colours.
  EXPECT_EQ(Describe(session->CellAt(11, 1)), Describe(shellCell(11, 1)));
  EXPECT_EQ(Describe(session->CellAt(9, 1)), Describe(shellCell(9, 1)));
  CloseWindow(*session);
  EXPECT_TRUE(WaitForSnapshot(*session, before))
      << Difference(before, Take(*session), 80) << session->Dump();
}

TEST_F(WindowColoursEndToEnd, AReverseScreenIsTurnedOffForTheWindowAndBackOnAfterIt) {
  Start();
  RunInShell(*session, "printf '\\033[?5h'; echo reversed");
  const Snapshot before = Take(*session);
  const size_t beforePopUp = session->Output().size();
  PopUp(*session);
  const std::string popUp = session->Output().substr(beforePopUp);
  const size_t off = popUp.find("\x1b[?5l");
  ASSERT_NE(off, std::string::npos) << "the reverse screen stays on under the window";
  EXPECT_LT(off, popUp.find("Contact's Name")) << "turned off before the window is drawn";
  EXPECT_EQ(popUp.find("\x1b[?5h", off), std::string::npos);

  const size_t beforeClose = session->Output().size();
  CloseWindow(*session);
  ASSERT_TRUE(session->WaitForOutputSince(beforeClose, "\x1b[?5h"))
      << "the shell's reverse screen is not given back";
  ASSERT_TRUE(WaitForSnapshot(*session, before))
      << Difference(before, Take(*session), 80) << session->Dump();
  const std::string close = session->Output().substr(beforeClose);
  const size_t on = close.rfind("\x1b[?5h");
  EXPECT_EQ(close.find("\x1b[?5l", on), std::string::npos);
}

struct ResizeCase {
  const char* name;
  Size start;
  std::vector<Size> whileUp;  // the terminal's sizes while the window is up, in turn
};

void PrintTo(const ResizeCase& c, std::ostream* out) { *out << c.name; }

// The shell's screen full of lines in colours and in default colours, each
// line as wide as the terminal allows, the prompt on the last row but one.
std::string FilledScreenScript(Size size) {
  std::string script = "printf '\\033[H\\033[2J'\n";
  for (int row = 1; row <= size.rows - 2; ++row) {
    std::string line = "line " + std::to_string(row) + " ";
    line.resize(static_cast<size_t>(size.columns - 2), static_cast<char>('a' + row % 26));
    const std::string colour = row % 3 == 0 ? "\\033[3" + std::to_string(row % 8) + ";4" +
                                                  std::to_string((row + 3) % 8) + "m"
                                            : "";
    script += "printf '" + colour + line + "\\033[0m\\n'\n";
  }
  return script;
}

// The shell's screen as the shadow keeps it at a larger size: blank default
// cells right of and below what it had.
Snapshot Grown(const Snapshot& before, Size from, Size to) {
  Cell blank;
  blank.foreground.isDefault = blank.background.isDefault = true;
  Snapshot grown = before;
  grown.cells.clear();
  for (int row = 1; row <= to.rows; ++row) {
    for (int column = 1; column <= to.columns; ++column) {
      grown.cells.push_back(row <= from.rows && column <= from.columns
                                ? before.cells[(row - 1) * from.columns + (column - 1)]
                                : Describe(blank));
    }
  }
  return grown;
}

class ResizeWhileUp : public WindowColoursEndToEnd,
                      public testing::WithParamInterface<ResizeCase> {};

TEST_P(ResizeWhileUp, EscGivesTheWholeScreenBack) {
  const ResizeCase& c = GetParam();
  Start();
  if (c.start.rows != 25 || c.start.columns != 80) {
    ASSERT_NO_FATAL_FAILURE(ResizeShell(c.start));
  }
  RunScript(FilledScreenScript(c.start));
  const Snapshot before = Take(*session);

  // The window drawn whole, or the message for a terminal too small: the
  // message is written in one go, ending with the terminal's size.
  const auto drawnFor = [&](Size size, size_t mark) {
    if (size.rows >= 25 && size.columns >= 80) {
      return session->WaitForOutputSince(mark, "<F10=Menu>") &&
             session->WaitUntil([&] { return ListWindowWhole(*session); });
    }
    return session->WaitForOutputSince(mark, std::to_string(size.columns) + " x " +
                                                 std::to_string(size.rows) + ".") &&
           session->WaitForText(1, 1, kTooSmall);
  };
  size_t mark = session->Output().size();
  session->Type(keys::kAltT);
  ASSERT_TRUE(drawnFor(c.start, mark)) << session->Dump();
  for (const Size& size : c.whileUp) {
    mark = session->Output().size();
    session->Resize(size.rows, size.columns);
    ASSERT_TRUE(drawnFor(size, mark)) << size.rows << " x " << size.columns << session->Dump();
  }
  ASSERT_TRUE(session->WaitForText(5, 22, kListTitle)) << session->Dump();
  CloseWindow(*session);

  // Esc repaints the whole terminal at its new size: the picture is taken
  // once that repaint is through.
  const Size end = c.whileUp.back();
  const Snapshot grown = Grown(before, c.start, end);
  EXPECT_TRUE(WaitForSnapshot(*session, grown))
      << Difference(grown, Take(*session), end.columns) << session->Dump();
  // The shell goes on at the new size.
  session->Type("stty size\r");
  ASSERT_TRUE(session->WaitForTextAnywhere(std::to_string(end.rows) + " " +
                                           std::to_string(end.columns)))
      << session->Dump();
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ResizeWhileUp,
    testing::Values(ResizeCase{"GrownFromTooSmall", {20, 60}, {{25, 80}}},
                    ResizeCase{"ShrunkAndGrownAgain", {40, 120}, {{25, 80}, {40, 120}}},
                    ResizeCase{"ThroughTooSmallAndBack", {40, 120}, {{20, 70}, {40, 120}}},
                    ResizeCase{"Grown", {25, 80}, {{30, 100}}}),
    [](const testing::TestParamInfo<ResizeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
