// The readers of the shell's output agree: the scanner byte by byte, the
// scanner's fast paths, and libvterm's feed end every sequence at the same
// byte; and the scanner reads every stream as it did before it was built
// on the tokenizer.
#include "resident/output_tokens.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "output_streams.h"
#include "resident/output_scanner.h"
#include "resident/vterm_feed.h"
#include "scanner_trace.h"

namespace {

using platform::OutputScanner;
using platform::OutputState;
using Event = OutputScanner::Event;

// The hash of ScannerTrace of each generated stream, written by the scanner
// as it was before the tokenizer (output_scanner.cpp of commit 49d9bd2,
// built apart with this test's headers), but for the 59 streams with a BEL
// inside an SOS, PM, APC or ESC k string: that BEL no longer ends it (as
// in terminals), and their hashes were written again then.
constexpr uint64_t kScannerGolden[] = {
#include "scanner_golden.inc"
};

TEST(OutputTokens, TheScannerReadsEveryStreamAsItDidBefore) {
  for (uint64_t seed = 1; seed <= std::size(kScannerGolden); ++seed) {
    const std::string trace = output_streams::ScannerTrace(output_streams::Stream(seed));
    EXPECT_EQ(output_streams::Fnv1a(trace), kScannerGolden[seed - 1]) << "stream " << seed;
  }
}

struct Step {
  Event event;
  OutputState state;  // after the byte
};

std::vector<Step> StepByStep(std::string_view bytes, OutputScanner& scanner) {
  std::vector<Step> steps;
  for (const char c : bytes) {
    const Event event = scanner.Step(static_cast<uint8_t>(c));
    steps.push_back({event, scanner.TokenState()});
  }
  return steps;
}

void ExpectSameScanner(const OutputScanner& fast, const OutputScanner& slow) {
  ASSERT_EQ(fast.TokenState(), slow.TokenState());
  ASSERT_EQ(fast.AtSafePoint(), slow.AtSafePoint());
  ASSERT_EQ(fast.UnfinishedCharacterBytes(), slow.UnfinishedCharacterBytes());
  ASSERT_EQ(fast.CharacterBytesDue(), slow.CharacterBytesDue());
  ASSERT_EQ(fast.LastTextWasAscii(), slow.LastTextWasAscii());
  ASSERT_EQ(fast.LastFinal(), slow.LastFinal());
  ASSERT_EQ(fast.LastParameters(), slow.LastParameters());
  ASSERT_EQ(fast.LastCsiPlain(), slow.LastCsiPlain());
  ASSERT_EQ(fast.LastCsiKind(), slow.LastCsiKind());
  ASSERT_EQ(fast.RestoreModes(), slow.RestoreModes());
  ASSERT_EQ(fast.NeutralModes(), slow.NeutralModes());
  ASSERT_EQ(fast.InsertMode(), slow.InsertMode());
  ASSERT_EQ(fast.AutoWrap(), slow.AutoWrap());
  ASSERT_EQ(fast.CursorStyle(), slow.CursorStyle());
  ASSERT_EQ(fast.BracketedPaste(), slow.BracketedPaste());
}

// The fast paths, taken as the shadow's scan takes them: each piece they
// take is what the byte-by-byte scanner reads as one text run, one control
// or one whole control sequence, and leaves both alike.
void ExpectFastPathsAgree(std::string_view bytes, const std::vector<Step>& steps) {
  enum class Piece { kText, kControlSequence, kControl, kStep };
  OutputScanner fast, slow;
  for (size_t i = 0; i < bytes.size();) {
    bool above127 = false;
    size_t taken = fast.TakeText(bytes.data() + i, bytes.size() - i, i, &above127);
    Piece piece = Piece::kText;
    if (taken == 0) {
      const auto byte = static_cast<uint8_t>(bytes[i]);
      taken = fast.TakeControlSequence(bytes.data() + i, bytes.size() - i);
      piece = Piece::kControlSequence;
      if (taken == 0) {
        piece = fast.TakeControl(byte) ? Piece::kControl : Piece::kStep;
        if (piece == Piece::kStep) fast.Step(byte);
        taken = 1;
      }
    }
    SCOPED_TRACE(testing::Message() << "piece " << static_cast<int>(piece) << " at " << i << ", "
                                    << taken << " bytes");
    for (size_t k = i; k < i + taken; ++k) {
      slow.Step(static_cast<uint8_t>(bytes[k]));
      const Event event = steps[k].event;
      if (piece == Piece::kText) {
        ASSERT_EQ(event, Event::kText) << k;
      } else if (piece == Piece::kControl) {
        ASSERT_EQ(event, Event::kControl) << k;
      } else if (piece == Piece::kControlSequence) {
        ASSERT_EQ(event, k + 1 == i + taken ? Event::kCsiDone
                         : k == i           ? Event::kEscape
                                            : Event::kInSequence)
            << k;
      }
    }
    i += taken;
    ExpectSameScanner(fast, slow);
  }
}

std::unique_ptr<VTerm, void (*)(VTerm*)> NewVterm() {
  std::unique_ptr<VTerm, void (*)(VTerm*)> vt(vterm_new(25, 80), &vterm_free);
  vterm_set_utf8(vt.get(), 1);
  vterm_output_set_callback(vt.get(), [](const char*, size_t, void*) {}, nullptr);
  vterm_screen_reset(vterm_obtain_screen(vt.get()), 1);
  return vt;
}

// The feed stands where the scanner stands after every byte. Returns
// whether the stream held a BEL inside an SOS, PM, APC or screen title
// string, which ends none of them for either.
bool ExpectFeedAgrees(std::string_view bytes, const std::vector<Step>& steps) {
  const auto vt = NewVterm();
  platform::VtermFeed feed(vt.get(), platform::InvalidUtf8::kOneCell);
  OutputState scannerBefore = OutputState::kGround;
  bool bellInIgnoredString = false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    feed.Feed(bytes.substr(i, 1));
    if (scannerBefore == OutputState::kIgnoredString && bytes[i] == '\a') bellInIgnoredString = true;
    EXPECT_EQ(feed.State(), steps[i].state) << "byte " << i;
    if (feed.State() != steps[i].state) return bellInIgnoredString;
    scannerBefore = steps[i].state;
  }
  return bellInIgnoredString;
}

TEST(OutputTokens, TheScannerItsFastPathsAndTheFeedEndEverySequenceAtTheSameByte) {
  int bellsInIgnoredStrings = 0;
  for (uint64_t seed = 1; seed <= 1500; ++seed) {
    SCOPED_TRACE(testing::Message() << "stream " << seed);
    const std::string bytes = output_streams::Stream(seed);
    OutputScanner scanner;
    const std::vector<Step> steps = StepByStep(bytes, scanner);
    ExpectFastPathsAgree(bytes, steps);
    if (testing::Test::HasFatalFailure()) return;
    if (ExpectFeedAgrees(bytes, steps)) ++bellsInIgnoredStrings;
  }
  EXPECT_GT(bellsInIgnoredStrings, 0);  // the streams reach where they once parted
}

// Every state, every byte: ESC inside any sequence begins a new one, CAN
// and SUB end any, a final byte ends a sequence, and the ground state is
// reached by nothing but what ends a sequence or string.
TEST(OutputTokens, TheStateTableEndsSequencesWhereTerminalsDo) {
  using platform::OutputAction;
  for (int s = 0; s < platform::kOutputStates; ++s) {
    const auto state = static_cast<OutputState>(s);
    for (int b = 0; b < 256; ++b) {
      const auto byte = static_cast<uint8_t>(b);
      const platform::OutputTransition t = platform::NextOutputTransition(state, byte);
      SCOPED_TRACE(testing::Message() << "state " << s << ", byte " << b);
      if (state == OutputState::kGround) {
        EXPECT_EQ(t.next, byte == 0x1B ? OutputState::kEscape : OutputState::kGround);
        continue;
      }
      if (byte == 0x18 || byte == 0x1A) {
        if (state == OutputState::kStringEscape || state == OutputState::kIgnoredStringEscape) {
          EXPECT_EQ(t.action, OutputAction::kStringRestart);
        } else {
          EXPECT_EQ(t.action, OutputAction::kCancel);
          EXPECT_EQ(t.next, OutputState::kGround);
        }
      }
      const bool inSequence = state == OutputState::kEscape ||
                              state == OutputState::kEscapeIntermediate ||
                              state == OutputState::kCsi;
      if (inSequence && byte == 0x1B) {
        EXPECT_EQ(t.action, OutputAction::kRestart);
      }
      if (state == OutputState::kCsi && byte >= 0x40 && byte <= 0x7E) {
        EXPECT_EQ(t.action, OutputAction::kCsiDispatch);
      }
      if (t.next == OutputState::kGround) {
        const OutputAction a = t.action;
        EXPECT_TRUE(a == OutputAction::kCancel || a == OutputAction::kEscapeDispatch ||
                    a == OutputAction::kCsiDispatch || a == OutputAction::kStringEnd ||
                    a == OutputAction::kHighEndsSequence);
      }
    }
  }
}

// The skim stops at LF, VT, FF, CR, SO, SI and ESC, and nowhere else,
// wherever in a word they fall.
TEST(OutputTokens, TheSkimStopsAtTheBytesAStretchFollows) {
  for (uint64_t seed = 1; seed <= 300; ++seed) {
    const std::string bytes = output_streams::Stream(seed);
    for (size_t from = 0; from < std::min<size_t>(bytes.size(), 24); ++from) {
      size_t expected = from;
      while (expected < bytes.size()) {
        const auto byte = static_cast<uint8_t>(bytes[expected]);
        if ((byte >= '\n' && byte <= 0x0F) || byte == 0x1B) break;
        ++expected;
      }
      ASSERT_EQ(platform::NextSkimStop(bytes.data(), from, bytes.size()), expected)
          << "stream " << seed << " from " << from;
    }
  }
}

}  // namespace
