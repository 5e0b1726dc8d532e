// A wrap the shell left pending is pending again after Alt+T and Esc: the
// next character begins the next row (scrolling at the bottom), as it
// does when no pop-up came in between. Each recipe runs twice in a private
// tmux (outer_terminal.h): once with only the shell, once with the program
// resident behind it and the window opened and closed while the shell
// waits; the two final screens are compared cell for cell with the cursor.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "e2e/outer_terminal.h"
#include "e2e/program_session.h"
#include "support/test_program.h"

namespace e2e {
namespace {

struct WrapRecipe {
  const char* name;
  std::string command;   // typed at the prompt, Enter included
  std::string typed;     // typed once the command runs
  int waitRow;           // the row that then ends in the last column
  std::string waitText;  // what it shows from its first column
  std::string after;     // typed after the pop-up (or at once, without one)
  std::string endsWith;  // left of the cursor at the end
};

void PrintTo(const WrapRecipe& recipe, std::ostream* out) { *out << recipe.name; }

const std::string kZeros(80, '0');
const std::string kDigits = [] {
  std::string digits;
  for (int i = 0; i < 8; ++i) digits += "0123456789";
  return digits;
}();

class PendingWrap : public testing::TestWithParam<WrapRecipe> {
 protected:
  void SetUp() override {
    WriteContactFiles(dir.path, {Person("John", "Smith", "2125551234")});
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  }

  OuterTerminalOptions Options() const {
    OuterTerminalOptions options;
    options.directory = dir.path;
    options.environment = {{"HOME", dir.path}, {"PS1", kPrompt}, {"XDG_RUNTIME_DIR", runtime}};
    return options;
  }

  // Runs the recipe up to its waiting row; `popUp` opens and closes the
  // window there. The screen at the end.
  OuterScreen Run(OuterTerminal& terminal, bool popUp) {
    const WrapRecipe& recipe = GetParam();
    EXPECT_TRUE(terminal.WaitForText(1, 1, kPrompt)) << terminal.Dump();
    EXPECT_TRUE(terminal.Type(recipe.command));
    if (!recipe.typed.empty()) {
      EXPECT_TRUE(terminal.WaitUntil([](const OuterScreen& s) { return s.cursorRow == 2; }))
          << terminal.Dump();
      EXPECT_TRUE(terminal.Type(recipe.typed));
    }
    EXPECT_TRUE(terminal.WaitForText(recipe.waitRow, 1, recipe.waitText)) << terminal.Dump();
    EXPECT_TRUE(terminal.WaitForStill(200));
    if (popUp) {
      EXPECT_TRUE(terminal.Type("\x1bt"));
      EXPECT_TRUE(terminal.WaitForText(5, 22, kListTitle)) << terminal.Dump();
      EXPECT_TRUE(terminal.WaitForStill(200));
      EXPECT_TRUE(terminal.Type("\x1b"));
      EXPECT_TRUE(terminal.WaitUntil(
          [](const OuterScreen& s) { return s.Text(5, 22, 18) != kListTitle; }))
          << terminal.Dump();
      EXPECT_TRUE(terminal.WaitForStill(300));
    }
    EXPECT_TRUE(terminal.Type(recipe.after));
    const size_t length = recipe.endsWith.size();
    EXPECT_TRUE(terminal.WaitUntil([&](const OuterScreen& s) {
      return s.cursorColumn > static_cast<int>(length) &&
             s.Text(s.cursorRow, s.cursorColumn - static_cast<int>(length),
                    static_cast<int>(length)) == recipe.endsWith;
    })) << terminal.Dump();
    EXPECT_TRUE(terminal.WaitForStill(300));
    return terminal.Last();
  }

  TempDirectory dir;
  const std::string runtime = dir.File("run/");
};

TEST_P(PendingWrap, ComesBackAfterThePopUp) {
  OuterScreen expected;
  {
    OuterTerminalOptions shellOnly = Options();
    shellOnly.program = "/bin/sh";
    // A server of its own: the resident one's socket is not reused while it goes.
    shellOnly.directory = dir.File("plain/");
    shellOnly.workingDirectory = dir.path;
    ASSERT_EQ(mkdir(shellOnly.directory.c_str(), 0700), 0);
    OuterTerminal plain(shellOnly);
    ASSERT_TRUE(plain.Started());
    expected = Run(plain, false);
    ASSERT_FALSE(HasFailure()) << plain.Dump();
  }

  OuterTerminal resident(Options());
  ASSERT_TRUE(resident.Started());
  ASSERT_TRUE(resident.WaitForText(15, 17, kInstallMessage)) << resident.Dump();
  // Keys in the banner's first five seconds do not count: they pass first.
  ASSERT_TRUE(resident.WaitForStill(5300, 9000)) << resident.Dump();
  ASSERT_TRUE(resident.Type(" "));
  const OuterScreen after = Run(resident, true);
  EXPECT_EQ(FirstDifference(expected, after), "")
      << "without the pop-up:\n" << expected.Dump() << "with it:\n" << after.Dump();
}

// The shell's recipes: the wrap pending at a middle row and at the bottom
// row (where it scrolls the screen), and in a line typed to cat.
INSTANTIATE_TEST_SUITE_P(
    Recipes, PendingWrap,
    testing::Values(
        WrapRecipe{"MiddleRow",
                   "stty -echo;printf '\\033[10H%0*d' $(tput cols) 0;read x;printf Y;stty echo\r",
                   "", 10, kZeros, "\r", kPrompt},
        WrapRecipe{"BottomRow",
                   "stty -echo;printf '\\033[25H%0*d' $(tput cols) 0;read x;printf Y;stty echo\r",
                   "", 25, kZeros, "\r", kPrompt},
        WrapRecipe{"TypedToCat", "cat\r", kDigits, 2, kDigits, "YZ", "YZ"}),
    [](const testing::TestParamInfo<WrapRecipe>& info) { return info.param.name; });

}  // namespace
}  // namespace e2e
