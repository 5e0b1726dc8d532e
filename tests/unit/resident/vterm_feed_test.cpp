// How the terminal shows text that is no UTF-8, judged from the
// environment tmux gives the programs in its panes.
#include "resident/vterm_feed.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "output_streams.h"

namespace {

struct TerminalCase {
  const char *tmux, *program, *version;
  platform::InvalidUtf8 expected;
};

TEST(ShadowScreen, TmuxBeforeThreeSixIsTheTerminalThatDropsInvalidText) {
  using platform::InvalidUtf8;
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
    EXPECT_EQ(platform::InvalidUtf8OfTerminal(c.tmux, c.program, c.version), c.expected)
        << (c.tmux ? c.tmux : "-") << " " << (c.program ? c.program : "-") << " "
        << (c.version ? c.version : "-");
  }
}

// What the feed gave libvterm of each generated stream (see
// output_streams.h), both ways of showing invalid text, before its reader
// was rebuilt on the output's tokenizer: the hash of the bytes, and their
// count. Made by vterm_feed.cpp of commit 49d9bd2 built apart with this
// test's headers, and made again when the saved cursor came to be kept by
// the terminal's rules (ESC 7, ESC 8, CSI s, CSI u, ?1048 and ?1049 no
// longer reach libvterm as they are); a deliberate change of the rewriting
// empties the file (one entry of zeros) and this test prints the new table.
struct FeedGolden {
  uint64_t oneCell, noCell;
  size_t oneCellLength, noCellLength;
};
constexpr FeedGolden kFeedGolden[] = {
#include "vterm_feed_golden.inc"
};
constexpr uint64_t kGoldenStreams = 600;

// The bytes the feed gives libvterm of `bytes`, fed in pieces the seed
// chooses (none at all: in one piece).
std::string FedToLibvterm(const std::string& bytes, platform::InvalidUtf8 invalid,
                          uint64_t pieceSeed) {
  const std::unique_ptr<VTerm, void (*)(VTerm*)> vt(vterm_new(25, 80), &vterm_free);
  vterm_set_utf8(vt.get(), 1);
  vterm_output_set_callback(vt.get(), [](const char*, size_t, void*) {}, nullptr);
  VTermScreen* screen = vterm_obtain_screen(vt.get());
  vterm_screen_enable_altscreen(screen, 1);
  vterm_screen_reset(screen, 1);
  platform::VtermFeed feed(vt.get(), invalid);
  std::string copy;
  feed.CopyInputTo(&copy);
  output_streams::Random random{pieceSeed};
  for (size_t at = 0; at < bytes.size();) {
    const size_t piece = pieceSeed == 0 ? bytes.size() : 1 + random.Below(40);
    feed.Feed(std::string_view(bytes).substr(at, piece));
    at += piece;
  }
  return copy;
}

// The same streams give libvterm the same bytes, whole or in pieces.
TEST(VtermFeed, GivesLibvtermWhatItGaveBeforeItsReaderWasRebuilt) {
  using platform::InvalidUtf8;
  std::vector<FeedGolden> now;
  for (uint64_t seed = 1; seed <= kGoldenStreams; ++seed) {
    const std::string bytes = output_streams::Stream(seed);
    const std::string oneCell = FedToLibvterm(bytes, InvalidUtf8::kOneCell, 0);
    const std::string noCell = FedToLibvterm(bytes, InvalidUtf8::kNoCell, 0);
    now.push_back({output_streams::Fnv1a(oneCell), output_streams::Fnv1a(noCell), oneCell.size(),
                   noCell.size()});
    ASSERT_EQ(FedToLibvterm(bytes, InvalidUtf8::kOneCell, seed), oneCell) << "stream " << seed;
    ASSERT_EQ(FedToLibvterm(bytes, InvalidUtf8::kNoCell, seed), noCell) << "stream " << seed;
  }
  if (std::size(kFeedGolden) <= 1) {
    for (const FeedGolden& g : now) {
      std::printf("{0x%016llxull, 0x%016llxull, %zu, %zu},\n",
                  static_cast<unsigned long long>(g.oneCell),
                  static_cast<unsigned long long>(g.noCell), g.oneCellLength, g.noCellLength);
    }
    GTEST_SKIP() << "no golden table: printed";
  }
  ASSERT_EQ(std::size(kFeedGolden), now.size());
  for (size_t i = 0; i < now.size(); ++i) {
    EXPECT_EQ(now[i].oneCell, kFeedGolden[i].oneCell) << "stream " << i + 1;
    EXPECT_EQ(now[i].noCell, kFeedGolden[i].noCell) << "stream " << i + 1;
    EXPECT_EQ(now[i].oneCellLength, kFeedGolden[i].oneCellLength) << "stream " << i + 1;
    EXPECT_EQ(now[i].noCellLength, kFeedGolden[i].noCellLength) << "stream " << i + 1;
  }
}

}  // namespace
