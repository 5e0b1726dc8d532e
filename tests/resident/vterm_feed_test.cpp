// How the terminal shows text that is no UTF-8, judged from the
// environment tmux gives the programs in its panes.
#include "resident/vterm_feed.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A null pointer stands for a variable that is not set, which differs from an empty string.
struct TerminalCase {
  const char *tmux, *program, *version;
  platform::InvalidUtf8 expected;
};

TEST(ShadowScreen, TmuxBeforeThreeSixIsTheTerminalThatDropsInvalidText) {
  using platform::InvalidUtf8;
  // An empty first value counts as being outside tmux, so 3.3a gives one cell there. Inside tmux
  // the version is compared by its numbers: 3.10 is later than 3.6, though as text it would sort
  // first. The version counts when the program is tmux, so iTerm.app is treated like no version.
  const std::vector<TerminalCase> cases = {
      {nullptr, nullptr, nullptr, InvalidUtf8::kOneCell},
      {"", "tmux", "3.3a", InvalidUtf8::kOneCell},
      {"/tmp/tmux-1/default,42,0", "tmux", "3.3a", InvalidUtf8::kNoCell},
      {"/tmp/tmux-1/default,42,0", "tmux", "2.9a", InvalidUtf8::kNoCell},
      {"/tmp/tmux-1/default,42,0", nullptr, nullptr, InvalidUtf8::kNoCell},
      {"/tmp/tmux-1/default,42,0", "iTerm.app", "3.4.19", InvalidUtf8::kNoCell},
      {"/tmp/tmux-1/default,42,0", "tmux", "3.6", InvalidUtf8::kOneCell},
      {"/tmp/tmux-1/default,42,0", "tmux", "next-3.7", InvalidUtf8::kOneCell},
      {"/tmp/tmux-1/default,42,0", "tmux", "3.10", InvalidUtf8::kOneCell},
      {"/tmp/tmux-1/default,42,0", "tmux", "master", InvalidUtf8::kOneCell},
  };
  for (const TerminalCase& c : cases) {
    // Streaming a null char pointer is undefined, so "-" takes its place in the message.
    EXPECT_EQ(platform::InvalidUtf8OfTerminal(c.tmux, c.program, c.version), c.expected)
        << (c.tmux ? c.tmux : "-") << " " << (c.program ? c.program : "-") << " "
        << (c.version ? c.version : "-");
  }
}

}  // namespace
