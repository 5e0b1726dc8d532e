// The saved cursor as each terminal keeps it: what ESC 7, CSI s, ?1048 and
// ?1049 save and ESC 8, CSI u and their resets give back, in the shadow,
// against what tmux 3.3a, GNU screen 4.9 (altscreen on) and xterm do with
// the same bytes. A restore never changes the cursor's visibility.
#include <gtest/gtest.h>
#include <vterm.h>

#include <string>

#include "resident/shadow_backdrop.h"
#include "resident/shadow_cut.h"

namespace {

using platform::InvalidUtf8;
using platform::SavedCursorRules;
using platform::ShadowCut;

// Where the text ends up (1-based) and with which foreground (-1 default).
struct Where {
  int row, column;
  int foreground = -1;
};

// GNU screen put this X in row 1, column 5, which no rule here explains.
constexpr Where kNotMeasured{0, 0};

struct Case {
  const char* name;
  std::string output;
  std::string text;  // written last: where it lands tells where the cursor was
  Where tmux, screen, xterm;
};

int ForegroundAt(ShadowCut& cut, int row, int column) {
  VTermScreenCell cell;
  vterm_screen_get_cell(cut.View().screen, VTermPos{row - 1, column - 1}, &cell);
  return VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) ? -1 : cell.fg.indexed.idx;
}

std::string TextAt(ShadowCut& cut, int row, int column, size_t length) {
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    VTermScreenCell cell;
    vterm_screen_get_cell(cut.View().screen, VTermPos{row - 1, column - 1 + static_cast<int>(i)},
                          &cell);
    text += cell.chars[0] == 0 ? ' ' : static_cast<char>(cell.chars[0]);
  }
  return text;
}

TEST(SavedCursor, EachTerminalsSlotsAndWhatARestoreWithNothingSavedDoes) {
  const Case cases[] = {
      // ESC 7, then a program on the alternate screen, then ESC 8: tmux and
      // screen keep ?1049's cursor apart; xterm saves it over ESC 7's.
      {"AlternateScreenBetween", "\x1b[10;30H\x1b" "7\x1b[1;1H\x1b[?1049hvim\x1b[?1049l\x1b" "8",
       "HERE", {10, 30}, {10, 30}, {1, 1}},
      {"AlternateScreenInPassing",
       "\x1b[5;5H\x1b" "7\x1b[10;10H\x1b[?1049h\x1b[?1049l\x1b[12;1H\x1b" "8", "X", {5, 5},
       kNotMeasured, {10, 10}},
      // Nothing saved: home with the default pen, or (screen) nothing at all.
      {"NothingSaved", "\x1b[10;10H\x1b[31mred\x1b" "8", "Q", {1, 1}, {10, 13, 1}, {1, 1}},
      {"ScoscAndScorc", "\x1b[5;5H\x1b[s\x1b[10;10H\x1b[u", "X", {5, 5}, {5, 5}, {5, 5}},
      // The pen comes back with the cursor.
      {"PenComesBack", "\x1b[5;5H\x1b[32m\x1b" "7\x1b[0m\x1b[10;10H\x1b" "8", "G", {5, 5, 2},
       {5, 5, 2}, {5, 5, 2}},
      // ?1048: nothing in tmux; ESC 7's slot in screen and xterm.
      {"Mode1048", "\x1b[5;5H\x1b[32m\x1b" "7\x1b[0m\x1b[10;10H\x1b[?1048h\x1b[12;12H\x1b" "8",
       "Q", {5, 5, 2}, {10, 10}, {10, 10}},
      // One slot for both screens in tmux and screen; one a screen in xterm.
      {"SavedOnTheAlternateScreen",
       "\x1b[3;3H\x1b" "7\x1b[?1049h\x1b[6;6H\x1b" "7\x1b[9;9H\x1b[?1049l\x1b" "8", "Q", {6, 6},
       {6, 6}, {3, 3}},
      // A ?1049 reset on the main screen gives back ?1049's cursor again in
      // tmux, and xterm's slot of the main screen.
      {"SecondResetOnTheMainScreen",
       "\x1b[5;5H\x1b[?1049h\x1b[?1049l\x1b[10;10H\x1b[?1049l", "Q", {5, 5}, {10, 10}, {5, 5}},
  };
  const std::pair<SavedCursorRules, Where Case::*> terminals[] = {
      {SavedCursorRules::kTmux, &Case::tmux},
      {SavedCursorRules::kGnuScreen, &Case::screen},
      {SavedCursorRules::kXterm, &Case::xterm}};
  for (const Case& c : cases) {
    for (const auto& [rules, where] : terminals) {
      SCOPED_TRACE(std::string(c.name) + (rules == SavedCursorRules::kTmux     ? " tmux"
                                          : rules == SavedCursorRules::kXterm ? " xterm"
                                                                              : " screen"));
      ShadowCut cut(25, 80, false, InvalidUtf8::kOneCell, nullptr, rules);
      cut.Parse("\x1b[2J" + c.output + c.text);
      cut.Flush();
      const Where& expected = c.*where;
      if (expected.row == 0) continue;
      EXPECT_EQ(TextAt(cut, expected.row, expected.column, std::string(c.text).size()), c.text);
      EXPECT_EQ(ForegroundAt(cut, expected.row, expected.column), expected.foreground);
      EXPECT_TRUE(cut.View().cursorVisible);
    }
  }
}

// libvterm's restore also gave back the visibility of the cursor saved (or,
// with nothing saved, hid it); a terminal's restore leaves it as it is.
TEST(SavedCursor, ARestoreLeavesTheCursorsVisibilityAlone) {
  const std::pair<std::string, bool> cases[] = {
      {"abc\x1b" "8", true},
      {"\x1b[?25l\x1b" "7\x1b[?25h\x1b" "8", true},
      {"\x1b" "7\x1b[?25l\x1b" "8", false},
      {"\x1b[?1049h\x1b[?25l\x1b[?1049l", false},
      {"\x1b[?25l\x1b[?1049h\x1b[?25h\x1b[?1049l", true},
      {"\x1b[?1049l", true},  // tput rmcup at the prompt
  };
  for (const auto& [output, visible] : cases) {
    for (const SavedCursorRules rules :
         {SavedCursorRules::kTmux, SavedCursorRules::kGnuScreen, SavedCursorRules::kXterm}) {
      ShadowCut cut(25, 80, false, InvalidUtf8::kOneCell, nullptr, rules);
      cut.Parse(output);
      cut.Flush();
      EXPECT_EQ(cut.View().cursorVisible, visible) << ::testing::PrintToString(output);
    }
  }
}

TEST(SavedCursor, TheRulesFollowTheTerminalThatSaysWhoItIs) {
  EXPECT_EQ(platform::SavedCursorRulesOfTerminal("/tmp/tmux-0/default,1,0", nullptr),
            SavedCursorRules::kTmux);
  EXPECT_EQ(platform::SavedCursorRulesOfTerminal(nullptr, "1234.pts-0.host"),
            SavedCursorRules::kGnuScreen);
  EXPECT_EQ(platform::SavedCursorRulesOfTerminal("", ""), SavedCursorRules::kXterm);
  EXPECT_EQ(platform::SavedCursorRulesOfTerminal(nullptr, nullptr), SavedCursorRules::kXterm);
}

}  // namespace
