// The hot key in the terminal's input: Alt+T in its three forms, with the
// shift and lock states the masks allow, and nothing that only looks like it.
#include "resident/hot_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::HotKeyFilter;

// Find carries paste state from one read to the next, so each test starts from a filter of its
// own. 0x08 in the first argument asks for Alt and 0x14 is the scan code of T.
HotKeyFilter AltT() {
  HotKeyFilter filter;
  filter.SetKey(0x08, 0x14, 0x73);
  return filter;
}

struct Burst {
  // Also the suffix of the test's name: googletest takes only letters, digits and underscores
  // there, and no name twice.
  const char* name;
  std::string bytes;  // one read from the terminal
  bool hotKey;
  // Byte offsets into `bytes`, compared only when `hotKey` is true, so the other rows leave them
  // at 0.
  size_t start = 0;
  size_t length = 0;
};

class OneRead : public testing::TestWithParam<Burst> {};

TEST_P(OneRead, IsTheHotKeyOrNot) {
  HotKeyFilter filter = AltT();
  const Burst& burst = GetParam();
  const auto match = filter.Find(burst.bytes);
  // An assertion, not an expectation: it ends the test before an empty match could be dereferenced
  // below.
  ASSERT_EQ(match.has_value(), burst.hotKey);
  if (burst.hotKey) {
    EXPECT_EQ(match->start, burst.start);
    EXPECT_EQ(match->length, burst.length);
  }
}

// In the CSI u forms 116 is the code of 't' and the next number is 1 plus the modifier bits: 3 is
// Alt (2), 4 adds Shift (1), 67 Caps Lock (64), 131 Num Lock (128), while 7 holds Ctrl (4) and 11
// Super (8). After a colon comes the event: 1 press, 2 repeat, 3 release. In the last row two
// markers of 6 bytes and one 'a' put the match at 13.
INSTANTIATE_TEST_SUITE_P(
    Bursts, OneRead,
    testing::Values(
        Burst{"AltT", "\x1bt", true, 0, 2}, Burst{"ShiftAltTOrCapsLock", "\x1bT", true, 0, 2},
        Burst{"AfterTypedText", "ls\x1bt", true, 2, 2},
        Burst{"FollowedByKeys", "\x1btab", true, 0, 2}, Burst{"CtrlAltT", "\x1b\x14", false},
        Burst{"AltOtherLetter", "\x1bx", false}, Burst{"EscAloneInItsRead", "\x1b", false},
        Burst{"PlainT", "t", false}, Burst{"ArrowKeys", "\x1b[A\x1bOA", false},
        Burst{"KittyAltT", "\x1b[116;3u", true, 0, 8},
        Burst{"KittyShiftAltT", "\x1b[116;4u", true, 0, 8},
        Burst{"KittyAltTCapsLock", "\x1b[116;67u", true, 0, 9},
        Burst{"KittyAltTNumLock", "\x1b[116;131u", true, 0, 10},
        Burst{"KittyAltTPressEvent", "\x1b[116;3:1u", true, 0, 10},
        Burst{"KittyAltTRelease", "\x1b[116;3:3u", false},
        Burst{"KittyAltTRepeat", "\x1b[116;3:2u", false},
        Burst{"KittyCtrlAltT", "\x1b[116;7u", false},
        Burst{"KittySuperAltT", "\x1b[116;11u", false}, Burst{"KittyPlainT", "\x1b[116u", false},
        Burst{"KittyAltX", "\x1b[120;3u", false},
        Burst{"ModifyOtherKeysAltT", "\x1b[27;3;116~", true, 0, 11},
        Burst{"ModifyOtherKeysCtrlAltT", "\x1b[27;7;116~", false},
        Burst{"InsideOnePaste", "\x1b[200~a\x1btb\x1b[201~", false},
        Burst{"AfterAPaste", "\x1b[200~a\x1b[201~\x1bt", true, 13, 2}),
    [](const testing::TestParamInfo<Burst>& info) { return info.param.name; });

// An Esc that ends a read is not held over, unlike the start of a paste marker in the next test.
TEST(HotKey, EscThenTInSeparateReadsIsNoHotKey) {
  HotKeyFilter filter = AltT();
  EXPECT_FALSE(filter.Find("\x1b"));
  EXPECT_FALSE(filter.Find("t"));
}

TEST(HotKey, PasteMarkersSplitAcrossReadsAreFollowed) {
  HotKeyFilter filter = AltT();
  // The opening marker is completed by the second read and the closing one by the fifth, so the
  // Alt+T in the third lies inside the paste.
  const std::vector<std::string> reads = {"\x1b[2", "00~some ", "text \x1bt", " more\x1b[20", "1~"};
  for (const std::string& read : reads) EXPECT_FALSE(filter.Find(read)) << read;
  EXPECT_FALSE(filter.InPaste());
  EXPECT_TRUE(filter.Find("\x1bt"));
}

TEST(HotKey, StaysInAPasteUntilItsEnd) {
  HotKeyFilter filter = AltT();
  EXPECT_FALSE(filter.Find("\x1b[200~first part"));
  EXPECT_TRUE(filter.InPaste());
  EXPECT_FALSE(filter.Find("\x1bt"));
  EXPECT_FALSE(filter.Find("\x1b[201~"));
  EXPECT_TRUE(filter.Find("\x1bt"));
}

// With the shell's paste mode known, reads in order: what the shell has
// asked for by then, and whether Alt+T in the read is the hot key.
TEST(HotKey, APasteCountsOnlyWhileTheShellHasBracketedPastesOn) {
  struct Step {
    platform::PasteMode mode;
    std::string read;
    bool hotKey;
  };
  // The steps share one filter, so their order matters. The paste begun at {true, 1} is over at
  // {true, 2} although the mode is on both times: the changed number alone ends it.
  const Step steps[] = {
      {{false, 0}, "\x1b[200~typed, not pasted\x1bt", true},
      {{true, 0}, "\x1b[200~pasted \x1bt", false},
      {{true, 0}, "more \x1bt", false},
      {{false, 1}, "\x1bt", true},  // switched off: the paste is over
      {{true, 1}, "\x1b[200~pasted", false},
      {{true, 2}, "\x1bt", true},  // off and on again since it began
      {{true, 2}, "\x1b[200~", false},
      {{true, 3}, "\x1b[200~a new paste \x1bt", false},  // begins afresh
      {{true, 3}, "\x1b[201~\x1bt", true},
  };
  HotKeyFilter filter = AltT();
  platform::PasteMode mode;
  // Captures `mode` by reference, so it must be assigned before each Find.
  const platform::PasteModeReader reader = [&] { return mode; };
  for (const Step& step : steps) {
    mode = step.mode;
    EXPECT_EQ(filter.Find(step.read, reader).has_value(), step.hotKey)
        << testing::PrintToString(step.read);
  }
}

TEST(HotKey, CtrlInTheShiftMaskWantsCtrl) {
  HotKeyFilter filter;
  filter.SetKey(0x0C, 0x14, 0x73);  // Ctrl+Alt+T
  // Ctrl turns 't' (0x74) into 0x14 by keeping its low five bits; that this equals the scan code
  // is chance.
  EXPECT_TRUE(filter.Find("\x1b\x14"));
  EXPECT_FALSE(filter.Find("\x1bt"));
}

TEST(HotKey, ScanCodesNameTheirLetters) {
  EXPECT_EQ(platform::LetterOfScanCode(0x14), 't');
  EXPECT_EQ(platform::LetterOfScanCode(0x1E), 'a');
  EXPECT_EQ(platform::LetterOfScanCode(0x32), 'm');
  EXPECT_EQ(platform::LetterOfScanCode(0x01), 0);  // Esc: no letter, no hot key
}

}  // namespace
