// A wrap the shell left pending is pending again after Alt+T and Esc: the
// next character begins the next row (scrolling at the bottom), as it
// does when no pop-up came in between. Each recipe runs twice in a private
// tmux (outer_terminal.h): once with only the shell, once with the program
// resident behind it and the window opened and closed while the shell
// waits; the two final screens are compared cell for cell with the cursor.
// And what the shadow makes of the wrap is tmux's: the shadow's repaint of
// each stream, then a character, leaves tmux as the stream itself does.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "e2e/outer_terminal.h"
#include "e2e/program_session.h"
#include "resident/shadow_screen.h"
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

// The screen tmux shows after `bytes`, written by cat with no newline
// translation, then a Y. Each in a folder of its own: a server just killed
// may still hold the socket of the last one.
OuterScreen TmuxAfter(const std::string& bytes) {
  const TempDirectory dir;
  const std::string file = dir.File("bytes");
  std::ofstream(file, std::ios::binary) << bytes << "Y";
  OuterTerminalOptions options;
  options.directory = dir.path;
  options.program = "/bin/sh";
  options.arguments = {"-c", "stty -onlcr; cat " + file + "; exec cat"};
  OuterTerminal terminal(options);
  EXPECT_TRUE(terminal.Started());
  EXPECT_TRUE(terminal.WaitUntil([](const OuterScreen& s) {
    for (const OuterCell& cell : s.cells) {
      if (cell.text == "Y") return true;
    }
    return false;
  })) << terminal.Dump();
  EXPECT_TRUE(terminal.WaitForStill(100));
  return terminal.Last();
}

// (Where libvterm itself parts from tmux at a pending wrap, BS and ED, the
// shadow's cells and cursor do already, wrap or no wrap.)
TEST(PendingWrapInTmux, TheShadowsRepaintLeavesTheWrapAsTheStreamDoes) {
  const std::string row10 = "\x1b[10H";
  const std::string text = row10 + std::string(79, '0') + "c";
  const std::vector<std::string> streams = {
      text,
      "\x1b[25H" + std::string(80, '0'),
      row10 + std::string(79, '0'),
      text + "\r",
      text + "\t",
      text + "\x1b[10;80H",
      text + "\x1b[A",
      text + "\x1b[3d",
      text + "\x1b[B",
      text + "\x1b[1;31m",
      text + "\x1b" "D",
      text + "\x1b" "7\x1b" "8",
      text + "\x1b[?1049h",
      text + "\x1b[?1049h\x1b[?1049l",
      text + "\x1b[?7l\x1b[?7h",
      "\x1b[5;20r" + text,
      row10 + std::string(78, '0') + "\xe4\xb8\xad",
      row10 + std::string(79, '0') + "\xe4\xb8\xad",
      text + "\xcc\x81",
  };
  for (const std::string& stream : streams) {
    platform::ShadowScreen shadow(25, 80);
    shadow.Append(stream);
    const std::string repaint = shadow.Drain({.repaint = true}).repaint;
    const OuterScreen expected = TmuxAfter(stream);
    // Over a screen of other cells, as after a resize.
    const OuterScreen after = TmuxAfter("\x1b[H" + std::string(25 * 80, 'x') + repaint);
    EXPECT_EQ(FirstDifference(expected, after), "") << testing::PrintToString(stream);
  }
}

}  // namespace
}  // namespace e2e
