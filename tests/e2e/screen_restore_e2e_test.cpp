// Esc gives the shell's screen back exactly, whatever the shell wrote: each
// case is printed by the shell in the resident copy's session, under where
// the window will be, and the terminal's cells (characters, colours, every
// attribute) and cursor after Alt+T and Esc are compared with those before.
// The terminal is a private tmux, read from outside (outer_terminal.h).
// After Esc the shell's pen is still the one it set: a key typed then
// echoes with the same attributes as one typed before the pop-up.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e/outer_terminal.h"
#include "e2e/program_session.h"
#include "support/test_program.h"

namespace e2e {
namespace {

// Where the cases are printed: inside the window's frame.
constexpr int kCaseRow = 8;
constexpr const char* kMoveToCase = "\\033[8;25H";

// The cursor is on `row`, right after a prompt.
bool AtPromptOn(const OuterScreen& screen, int row) {
  return screen.cursorRow == row && screen.cursorColumn > 4 &&
         screen.Text(row, screen.cursorColumn - 4, 4) == kPrompt;
}

// The character just left of the cursor.
const OuterCell& BeforeCursor(const OuterScreen& screen) {
  return screen.At(screen.cursorRow, screen.cursorColumn - 1);
}

class ResidentInTmux : public testing::Test {
 protected:
  void SetUp() override {
    WriteContactFiles(dir.path,
                      {Person("John", "Smith", "2125551234"), Person("Ann", "Snow", "3125550101")});
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  }

  // The program resident in the terminal, past its banner, the shell at
  // its first prompt.
  void StartResident() {
    OuterTerminalOptions options;
    options.directory = dir.path;
    options.environment = {{"HOME", dir.path}, {"PS1", kPrompt}, {"XDG_RUNTIME_DIR", runtime}};
    terminal = std::make_unique<OuterTerminal>(options);
    ASSERT_TRUE(terminal->Started());
    ASSERT_TRUE(terminal->WaitForText(15, 17, kInstallMessage)) << terminal->Dump();
    // Keys in the banner's first five seconds do not count: they pass first.
    ASSERT_TRUE(terminal->WaitForStill(5300, 9000)) << terminal->Dump();
    ASSERT_TRUE(terminal->Type(" "));
    ASSERT_TRUE(terminal->WaitForText(1, 1, kPrompt)) << terminal->Dump();
  }

  // Types a key and waits for its echo left of the cursor.
  void TypeAndSee(const std::string& key) {
    ASSERT_TRUE(terminal->Type(key));
    ASSERT_TRUE(terminal->WaitUntil(
        [&](const OuterScreen& screen) { return BeforeCursor(screen).text == key; }))
        << terminal->Dump();
    ASSERT_TRUE(terminal->WaitForStill(200));
  }

  void PopUpAndClose() {
    ASSERT_TRUE(terminal->Type("\x1bt"));
    ASSERT_TRUE(terminal->WaitForText(5, 22, kListTitle)) << terminal->Dump();
    ASSERT_TRUE(terminal->WaitForStill(200));
    ASSERT_TRUE(terminal->Type("\x1b"));
    ASSERT_TRUE(terminal->WaitUntil(
        [](const OuterScreen& screen) { return screen.Text(5, 22, 18) != kListTitle; }))
        << terminal->Dump();
    ASSERT_TRUE(terminal->WaitForStill(300));
  }

  TempDirectory dir;
  const std::string runtime = dir.File("run/");
  std::unique_ptr<OuterTerminal> terminal;
};

struct ShellOutput {
  const char* name;
  const char* printed;  // printf's format, as typed between single quotes
  int promptRow = kCaseRow;  // where the shell's next prompt comes
};

void PrintTo(const ShellOutput& output, std::ostream* out) { *out << output.name; }

class ScreenRestore : public ResidentInTmux, public testing::WithParamInterface<ShellOutput> {};

TEST_P(ScreenRestore, EscGivesBackEveryCellTheCursorAndThePen) {
  StartResident();
  ASSERT_TRUE(terminal->Type(std::string("printf '") + kMoveToCase + GetParam().printed + "'\r"));
  ASSERT_TRUE(terminal->WaitUntil(
      [](const OuterScreen& s) { return AtPromptOn(s, GetParam().promptRow); }))
      << terminal->Dump();
  TypeAndSee("x");  // echoed in the pen the output left set
  const OuterScreen before = terminal->Last();
  const OuterCell typedBefore = BeforeCursor(before);

  PopUpAndClose();
  EXPECT_EQ(FirstDifference(before, terminal->Last()), "") << terminal->Dump();

  TypeAndSee("y");
  EXPECT_EQ(Describe(WithText(BeforeCursor(terminal->Last()), "x")), Describe(typedBefore))
      << "the pen after Esc, against the pen before";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenRestore,
    testing::Values(ShellOutput{"Dim", R"(\033[2mdim text)"},
                    ShellOutput{"Hidden", R"(\033[8mhidden text)"},
                    ShellOutput{"UnderlinePaletteColour", R"(\033[4;58;5;9munder red)"},
                    ShellOutput{"UnderlineTrueColour", R"(\033[4;58;2;10;200;30munder green)"},
                    ShellOutput{"ColonTrueColour", R"(\033[38:2::255:0:0mred)"},
                    ShellOutput{"Overline", R"(\033[53mover)"},
                    ShellOutput{"RapidBlink", R"(\033[6mrapid)"},
                    ShellOutput{"DottedUnderline", R"(\033[4:4mdotted)"},
                    ShellOutput{"ScreenTitleString", R"(\033ktitle\033\\after)"},
                    ShellOutput{"ApplicationProgramCommand", R"(\033_payload\033\\after)"},
                    ShellOutput{"InvalidByteFF", R"(A\377B)"},
                    ShellOutput{"StrayContinuationByte", R"(A\200B)"},
                    // The cursor saved and given back as the terminal keeps it,
                    // with a program on the alternate screen between.
                    ShellOutput{"SavedCursorAcrossTheAlternateScreen",
                                R"(\033[10;30H\0337\033[1;1H\033[?1049hvim\033[?1049l\0338HERE)", 10},
                    ShellOutput{"SavedCursorAndTheAlternateScreensOwn",
                                R"(\033[5;5H\0337\033[10;10H\033[?1049h\033[?1049l\033[12;1H\0338X)",
                                5},
                    ShellOutput{"RestoreWithNothingSaved", R"(abc\0338)", 1},
                    ShellOutput{"SavedWhileHiddenRestoredShown", R"(\033[?25l\0337\033[?25h\0338Z)"},
                    ShellOutput{"ScoscAndScorc", R"(\033[s\033[3;3H\033[uU)"}),
    [](const testing::TestParamInfo<ShellOutput>& info) { return info.param.name; });

// The harness itself: it reads back each attribute as tmux keeps it.
TEST(OuterTerminalHarness, ReadsEveryAttributeTmuxKeeps) {
  TempDirectory dir;
  OuterTerminalOptions options;
  options.directory = dir.path;
  options.program = "/bin/sh";
  options.arguments = {
      "-c",
      R"(printf '\033[2mD\033[0m\033[8mH\033[0m\033[53mO\033[0m\033[4;58;5;9mU\033[0m)"
      R"(\033[4:3;58;2;1;2;3mC\033[0m\033[38:2::255:0:0mR\033[0m\033[6mB\033[0m)"
      R"(\033[1;3;7;9;38;5;208;48;5;17mA\033[0m\033[21m2\033[0mend'; exec cat)"};
  OuterTerminal terminal(options);
  ASSERT_TRUE(terminal.Started());
  ASSERT_TRUE(terminal.WaitForText(1, 1, "DHOUCRBA2end")) << terminal.Dump();
  const OuterScreen& screen = terminal.Last();
  EXPECT_EQ(Describe(screen.At(1, 1)), "'D' default on default dim");
  EXPECT_EQ(Describe(screen.At(1, 2)), "'H' default on default hidden");
  EXPECT_EQ(Describe(screen.At(1, 3)), "'O' default on default overline");
  EXPECT_EQ(Describe(screen.At(1, 4)), "'U' default on default underline colour #9 underline 1");
  EXPECT_EQ(Describe(screen.At(1, 5)),
            "'C' default on default underline colour rgb(1,2,3) underline 3");
  EXPECT_EQ(Describe(screen.At(1, 6)), "'R' rgb(255,0,0) on default");
  // tmux keeps no rapid blink of its own: it is blink.
  EXPECT_EQ(Describe(screen.At(1, 7)), "'B' default on default blink");
  EXPECT_EQ(Describe(screen.At(1, 8)), "'A' #208 on #17 bold italic reverse strike");
  EXPECT_EQ(Describe(screen.At(1, 9)), "'2' default on default underline 2");
  EXPECT_EQ(Describe(screen.At(1, 10)), "'e' default on default");
  EXPECT_EQ(screen.cursorRow, 1);
  EXPECT_EQ(screen.cursorColumn, 13);
  EXPECT_TRUE(screen.cursorVisible);
}

}  // namespace
}  // namespace e2e
