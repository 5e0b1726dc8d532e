// The cut of floods against parsing every byte, batch by batch: a cut fed
// in batches ending where this test chooses (inside a sequence, inside a
// UTF-8 character, inside a stretch, across the stretch limit) must leave
// the whole screen, the cursor, the pen and the modes a repaint restores
// as a parse of every byte does; with every CSI final byte and the escapes
// the scanner tells apart inside plain lines, wrapping lines and frames
// redrawn in place, on two screen sizes and across a resize.
#include "resident/shadow_cut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using platform::InvalidUtf8;
using platform::ShadowCut;

struct Geometry {
  int rows, columns;
};

// The bytes, and where the screen is resized (none when `at` is npos).
struct Output {
  std::string bytes;
  size_t resizeAt = std::string::npos;
  Geometry resizeTo{0, 0};
};

// What a repaint paints: every cell of the screen, then the modes, the
// cursor, its visibility and shape, and the pen.
std::string WholeScreen(ShadowCut& cut) {
  cut.Flush();
  return platform::RepaintOf(cut.View());
}

// Bytes that show what the modes libvterm keeps for itself do to text:
// insert mode, auto-wrap, tab stops, the origin, the margins, the charset.
constexpr std::string_view kReveal =
    "\r\nx\ty\tz" "\x1b[3G" "ins" "\x1b[1;1H" "o"
    "0123456789012345678901234567890123456789012345678901234567890123456789"
    "012345678901234567890123456789012345678901234567890123456789012345678\r\nqx\n\n\n";

// Every CSI final byte, bare and with the DEC leader, with the parameters
// programs give (none, 0, 1, 2, large, two of them, the modes that matter),
// then the escapes the scanner follows.
constexpr const char* kParameters[] = {"", "0", "1", "2", "4", "5", "6", "7", "25", "3;5", "99999"};
template <size_t n = std::size(kParameters)>
std::vector<std::string> Probes(const char* const (&parameters)[n] = kParameters) {
  std::vector<std::string> probes;
  for (const char* leader : {"", "?"}) {
    for (int final = 0x40; final <= 0x7E; ++final) {
      for (const char* p : parameters) {
        probes.push_back(std::string("\x1b[") + leader + p + static_cast<char>(final));
      }
    }
  }
  for (const char* escape : {"7", "8", "D", "E", "M", "c", "H", "(0", ")0", "(B"}) {
    probes.push_back(std::string("\x1b") + escape);
  }
  return probes;
}

using Random = std::mt19937;
int Pick(Random& random, int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); }

std::string Text(Random& random, int length) {
  std::string text;
  for (int i = 0; i < length; ++i) text += static_cast<char>('a' + Pick(random, 26));
  return text;
}

// Plain lines: colour, erases, tabs, UTF-8, wide and combining characters,
// progress lines returned to, bare line feeds, a shift now and then.
void AppendLines(std::string& out, Random& random, int lines) {
  for (int line = 0; line < lines; ++line) {
    switch (Pick(random, 14)) {
      case 0: out += "\x1b[3" + std::to_string(Pick(random, 8)) + "m"; break;
      case 1: out += "\x1b[0m"; break;
      case 2: out += "\x1b[K"; break;
      case 3: out += "\tcol\t"; break;
      case 4: out += "caf\xc3\xa9 \xe4\xb8\xad x\xcc\x81 "; break;
      case 5: out += "\r" + std::to_string(Pick(random, 100)) + "%"; break;
      case 6: out += "\n"; break;
      case 7: out += Pick(random, 2) ? "\x0e" "qqx" "\x0f" : "\x0e"; break;
      case 8: out += "\xe4\xb8"; break;  // a character broken off
      default: break;
    }
    out += Text(random, Pick(random, 50));
    out += Pick(random, 12) == 0 ? "\n" : "\r\n";
  }
}

// Lines about the width and many times it, some ending at the last column.
void AppendWrapping(std::string& out, Random& random, int lines, int columns) {
  const int widths[] = {columns - 1, columns, columns + 1, 2 * columns, 3 * columns + 7};
  for (int line = 0; line < lines; ++line) {
    out += Text(random, Pick(random, 3) == 0 ? Pick(random, 3 * columns) : widths[Pick(random, 5)]);
    const int end = Pick(random, 6);
    out += end == 0 ? "\n" : end == 1 ? "" : "\r\n";
  }
}

// A screen redrawn in place: home, rows addressed, written and erased to
// their end (or not), the rest erased, a status line returned to.
void AppendFrame(std::string& out, Random& random, const Geometry& g,
                 const std::string& probe) {
  const auto at = [](int row, int column) {
    return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
  };
  out += Pick(random, 4) == 0 ? "\x1b[2J\x1b[H" : Pick(random, 2) ? "\x1b[H" : "\x1b[1;1f";
  const int probeRow = Pick(random, g.rows);
  for (int row = 1; row <= g.rows; ++row) {
    if (row - 1 == probeRow) out += probe;
    if (Pick(random, 20) == 0) continue;  // a row not redrawn
    out += Pick(random, 15) == 0 ? at(row, 1 + Pick(random, g.columns)) : at(row, 1);
    if (Pick(random, 6) == 0) out += "\x1b[1;3" + std::to_string(Pick(random, 8)) + "m";
    const int length = Pick(random, 10) == 0 ? g.columns : Pick(random, g.columns / 3);
    out += Text(random, length);
    switch (Pick(random, 10)) {
      case 0: out += "\x1b[1K"; break;
      case 1: out += "\x1b[2K"; break;
      case 2: out += "\x1b[J"; break;
      case 3: break;
      default: out += "\x1b[K"; break;
    }
  }
  out += at(g.rows, 1) + "[" + std::string(static_cast<size_t>(Pick(random, 10)), '#') + "]\r";
}

enum class Shape { kLines, kWrapping, kFrames };

// The probes of `probes` at seeded places among output of the shape.
Output Generate(Shape shape, const Geometry& g, unsigned seed,
                const std::vector<std::string>& probes) {
  Random random(seed);
  Output output;
  std::string& out = output.bytes;
  for (const std::string& probe : probes) {
    switch (shape) {
      case Shape::kLines:
        AppendLines(out, random, Pick(random, 3 * g.rows));
        out += probe;
        AppendLines(out, random, Pick(random, 2) ? 1 : Pick(random, 3 * g.rows));
        break;
      case Shape::kWrapping:
        AppendWrapping(out, random, Pick(random, g.rows / 3), g.columns);
        out += probe;
        AppendWrapping(out, random, Pick(random, g.rows / 3), g.columns);
        break;
      case Shape::kFrames:
        AppendFrame(out, random, g, Pick(random, 2) ? probe : "");
        AppendFrame(out, random, g, "");
        if (Pick(random, 3) == 0) AppendFrame(out, random, g, probe);
        break;
    }
    // What the probe may have turned on is mostly turned off again.
    if (Pick(random, 4) != 0) out += "\x1b[r\x1b[?6l\x1b[4l\x1b[?7h\x1b[?69l";
  }
  out += "\x1b[33mthe end";
  return output;
}

// Where batches end: offsets into the bytes, increasing, the last one the end.
enum class Split { kRandom, kTiny, kAtTurns, kDoubling };

std::vector<size_t> BatchEnds(Split split, std::string_view bytes, unsigned seed) {
  Random random(seed);
  std::vector<size_t> ends;
  size_t doubling = 1;
  for (size_t at = 0; at < bytes.size();) {
    size_t next = at + 1;
    switch (split) {
      case Split::kRandom:
        next = at + 1 + (random() % (1u << Pick(random, 17)));
        break;
      case Split::kTiny:
        next = at + 1 + static_cast<size_t>(Pick(random, 7));
        break;
      case Split::kAtTurns:
        // Just after an ESC or a UTF-8 lead, at a CR or a line feed: inside
        // a sequence, inside a character, at the points a cut may end at.
        next = at + 1;
        while (next < bytes.size()) {
          const auto byte = static_cast<uint8_t>(bytes[next - 1]);
          const bool turn = byte == 0x1B || byte >= 0xC0 || bytes[next] == '\r' ||
                            bytes[next] == '\n';
          if (turn && Pick(random, 8) == 0) break;
          ++next;
        }
        break;
      case Split::kDoubling:
        // Each batch as long as all before it since the last restart:
        // Compact drops what was fed just at, or just short of, half.
        next = at + doubling + static_cast<size_t>(Pick(random, 3)) - 1;
        doubling = doubling >= (128u << 10) ? 1 : doubling * 2;
        break;
    }
    at = std::min(std::max(next, at + 1), bytes.size());
    ends.push_back(at);
  }
  return ends;
}

// The cut fed in batches ending at `ends`, the full parse in one batch per
// resize; the screens compared at `checks` of the batch ends and at the
// end, and once more after kReveal. The bytes each parsed: {cut, all}.
std::pair<size_t, size_t> ExpectSameAsFullParse(const Output& output, const Geometry& g,
                                                const std::vector<size_t>& ends,
                                                size_t checks = 0, unsigned seed = 0) {
  ShadowCut cut(g.rows, g.columns, true, InvalidUtf8::kOneCell);
  ShadowCut all(g.rows, g.columns, false, InvalidUtf8::kOneCell);
  const std::string_view bytes = output.bytes;
  Random random(seed);
  size_t at = 0, allAt = 0;
  const auto catchUp = [&](size_t to) {
    all.Parse(bytes.substr(allAt, to - allAt));
    allAt = to;
  };
  for (const size_t end : ends) {
    if (output.resizeAt >= at && output.resizeAt < end) {
      cut.Parse(bytes.substr(at, output.resizeAt - at));
      cut.Resize(output.resizeTo.rows, output.resizeTo.columns);
      catchUp(output.resizeAt);
      all.Resize(output.resizeTo.rows, output.resizeTo.columns);
      at = output.resizeAt;
    }
    cut.Parse(bytes.substr(at, end - at));
    at = end;
    if (checks > 0 && Pick(random, static_cast<int>(ends.size())) < static_cast<int>(checks)) {
      catchUp(at);
      const std::string a = WholeScreen(cut), b = WholeScreen(all);
      EXPECT_EQ(a, b) << "at byte " << at;
      if (a != b) return {0, 0};
    }
  }
  catchUp(bytes.size());
  EXPECT_EQ(WholeScreen(cut), WholeScreen(all)) << "at the end";
  cut.Parse(kReveal);
  all.Parse(kReveal);
  EXPECT_EQ(WholeScreen(cut), WholeScreen(all)) << "after the reveal";
  return {cut.BytesParsed(), all.BytesParsed()};
}

const char* ShapeName(Shape shape) {
  return shape == Shape::kLines ? "lines" : shape == Shape::kWrapping ? "wrapping" : "frames";
}
const char* SplitName(Split split) {
  switch (split) {
    case Split::kRandom: return "random";
    case Split::kTiny: return "tiny";
    case Split::kAtTurns: return "at-turns";
    case Split::kDoubling: return "doubling";
  }
  return "";
}

struct FloodCase {
  Shape shape;
  Geometry geometry;
  bool resize;  // to the other size, at a seeded place in the middle
};

class ShadowCutFloods : public testing::TestWithParam<FloodCase> {};

// Each probe comes once per shape and size, in one of the split strategies.
TEST_P(ShadowCutFloods, LeaveTheScreenThatParsingEveryByteLeaves) {
  const FloodCase& c = GetParam();
  const std::vector<std::string> probes = Probes();
  const Split splits[] = {Split::kRandom, Split::kTiny, Split::kAtTurns, Split::kDoubling};
  for (size_t s = 0; s < std::size(splits); ++s) {
    const unsigned seed = static_cast<unsigned>(s * 1000 + c.geometry.columns +
                                                10 * static_cast<int>(c.shape) + c.resize);
    std::vector<std::string> some;
    for (size_t i = s; i < probes.size(); i += std::size(splits)) some.push_back(probes[i]);
    std::shuffle(some.begin(), some.end(), Random(seed));
    Output output = Generate(c.shape, c.geometry, seed, some);
    if (c.resize) {
      output.resizeAt = output.bytes.size() / 3 + Random(seed)() % (output.bytes.size() / 3);
      output.resizeTo = c.geometry.rows == 25 ? Geometry{43, 132} : Geometry{24, 80};
    }
    SCOPED_TRACE(std::string(ShapeName(c.shape)) + " split " + SplitName(splits[s]) + " seed " +
                 std::to_string(seed));
    const auto [cut, all] = ExpectSameAsFullParse(
        output, c.geometry, BatchEnds(splits[s], output.bytes, seed + 1), 4, seed + 2);
    if (c.shape != Shape::kWrapping) {
      EXPECT_LT(cut, all) << "it did cut";
    }
  }
}

std::vector<FloodCase> FloodCases() {
  std::vector<FloodCase> cases;
  for (const Shape shape : {Shape::kLines, Shape::kWrapping, Shape::kFrames}) {
    for (const Geometry g : {Geometry{25, 80}, Geometry{43, 132}}) {
      for (const bool resize : {false, true}) cases.push_back({shape, g, resize});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(ShadowCut, ShadowCutFloods, testing::ValuesIn(FloodCases()),
                         [](const testing::TestParamInfo<FloodCase>& info) {
                           const FloodCase& c = info.param;
                           return std::string(ShapeName(c.shape)) + "_" +
                                  std::to_string(c.geometry.columns) + "x" +
                                  std::to_string(c.geometry.rows) +
                                  (c.resize ? "_resized" : "");
                         });

// Short output on a small screen, where a few lines make a stretch that is
// cut, split in two at every offset and then fed a byte at a time.
TEST(ShadowCut, ShortOutputSplitAtEveryOffset) {
  const Geometry g{5, 20};
  const std::string lines = "ab\r\ncd\r\n\x1b[1mef\x1b[0m\r\n";
  std::string many;
  for (int i = 0; i < 5; ++i) many += lines;
  const std::string inputs[] = {
      many + "caf\xc3\xa9\r\n" + many + "\x1b[3Aup\r\n" + many + "\x1b[?5h" + many + "end",
      many + "\x1b)0\x0eqq\r\n" + many + "\x1b[2Jx" + many + "\xe4\xb8\xad" + many,
      "\x1b[H\x1b[1;1Habc\x1b[K\x1b[2;1Hd\x1b[K\x1b[3;1H\x1b[K\x1b[4;1H\x1b[K\x1b[5;1Hz\x1b[K"
      "\x1b[H\x1b[1;1Hxyz\x1b[K\x1b[2;1H\x1b[?K\x1b[3;1H\x1b[2K\x1b[4;1Hqq\x1b[J\x1b[5;1H\x1b[K" +
          many + "\x1b[4h" + many + "\x1b[20b",
  };
  for (const std::string& input : inputs) {
    const Output output{input};
    for (size_t k = 1; k < input.size(); ++k) {
      SCOPED_TRACE("split at " + std::to_string(k));
      ExpectSameAsFullParse(output, g, {k, input.size()});
      if (HasFailure()) return;
    }
    std::vector<size_t> everyByte(input.size());
    for (size_t k = 0; k < input.size(); ++k) everyByte[k] = k + 1;
    ExpectSameAsFullParse(output, g, everyByte);
  }
}

// A stretch of plain lines longer than the stretch limit is ended and
// parsed: batches ending just before, at and after the limit, and a batch
// across it, with a probe on either side.
TEST(ShadowCut, AStretchAcrossTheLimitIsEndedAlike) {
  const Geometry g{25, 80};
  const std::vector<std::string> probes = {"\x1b[5;7H", "\x1b[?25l", "\x1b[3A"};
  for (size_t p = 0; p < probes.size(); ++p) {
    const unsigned seed = 7000 + static_cast<unsigned>(p);
    Random random(seed);
    Output output;
    while (output.bytes.size() < ShadowCut::kStretchLimit - 2000) {
      AppendLines(output.bytes, random, 40);
    }
    output.bytes += probes[p];
    while (output.bytes.size() < ShadowCut::kStretchLimit + 3000) {
      AppendLines(output.bytes, random, 10);
    }
    output.bytes += "\x1b[4l" + probes[(p + 1) % probes.size()];
    AppendLines(output.bytes, random, 30);
    const size_t limit = ShadowCut::kStretchLimit;
    const size_t size = output.bytes.size();
    SCOPED_TRACE("seed " + std::to_string(seed));
    const size_t at = limit - 1 + p;  // just before, at and after the limit
    ExpectSameAsFullParse(output, g, {at - 200000, at, at + 1, size});
    if (p == 0) ExpectSameAsFullParse(output, g, {limit / 3, size});
    ExpectSameAsFullParse(output, g, BatchEnds(Split::kRandom, output.bytes, seed), 2, seed);
  }
}

// A frame redrawn again and again, its batches ending inside cursor
// positions: where such a sequence begins is where it is once the bytes
// fed before it are dropped (the frame's anchor was taken from where it
// had been, and the cut then dropped the text after it).
TEST(ShadowCut, AFrameAnchoredBySequencesSplitAcrossBatches) {
  const std::string unit = "\x1b[1;1Htop\x1b[K\x1b[2;1Hrow\x1b[K\x1b[J\x1b[25;1H[#\x1b[25;1H[#";
  Output output;
  while (output.bytes.size() < 2000) output.bytes += unit;
  for (const size_t first : {1, 20, 41, 44}) {
    std::vector<size_t> ends;
    for (size_t at = first; at < output.bytes.size(); at += 97) ends.push_back(at);
    ends.push_back(output.bytes.size());
    SCOPED_TRACE("first batch " + std::to_string(first));
    ExpectSameAsFullParse(output, Geometry{43, 132}, ends);
  }
}

// libvterm 0.1 moves the cursor up with the lines a shrinking resize
// keeps, above the top row when it stood higher than the lines scrolled
// away, and then writes outside its rows: the feed puts it back on the
// screen, at once or, in the middle of a string, as soon as it ends.
TEST(ShadowCut, AResizeThatScrollsPastTheCursorLeavesItOnTheScreen) {
  for (const std::string_view during : {"", "\x1b]0;title", "\x1bP1$r"}) {
    SCOPED_TRACE(during.empty() ? "at a safe point" : std::string(during.substr(1)));
    ShadowCut all(43, 132, false, InvalidUtf8::kOneCell);
    all.Parse(std::string(24, '\n') + "p\x1b[r" + std::string(during));
    all.Resize(24, 80);
    all.Parse(std::string(during.empty() ? "" : "\x1b\\") + "\x1b[Kx");
    all.Flush();
    const std::string repaint = platform::RepaintOf(all.View());
    EXPECT_NE(repaint.find("\x1b[1;2H"), std::string::npos) << "the cursor after x on the top row";
  }
}

// libvterm 0.1 repeats safely only a printable ASCII character: with none
// yet, after a C1 or a lone combining character its REP loops for ever, and
// a wide character at the last column it writes past the row. Those REPs
// are left out of the shadow; after ASCII it repeats as before.
TEST(ShadowCut, ARepeatLibvtermCannotMakeIsLeftOut) {
  struct Case {
    std::string output;
    std::string sameAs;  // what the shadow shows the same screen for
  };
  std::string parameters;  // too many for the feed to hold the sequence
  for (int i = 3; i <= 100; ++i) parameters += std::to_string(i) + ";";
  const Case cases[] = {
      {"\x1b[9b", ""},
      {"\xcc\x81\x1b[3b", "\xcc\x81"},
      {"a\xc2\x85\x1b[3b", "a\xc2\x85"},
      {"\xe4\xb8\x80\x1b[1;79H\x1b[3b", "\xe4\xb8\x80\x1b[1;79H"},
      {"\x1b[2Jab\x1b[3b", "\x1b[2Jabbbb"},
      {"ab\x1b[" + parameters + "b", "abbbb"},
      {"\xe4\xb8\x80\x1b[" + parameters + "bz", "\xe4\xb8\x80z"},
  };
  const auto repaintOf = [](const std::string& output) {
    ShadowCut all(25, 80, false, InvalidUtf8::kOneCell);
    all.Parse(output);
    all.Flush();
    return platform::RepaintOf(all.View());
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output.substr(0, 40));
    EXPECT_EQ(repaintOf(c.output), repaintOf(c.sameAs));
  }
}

}  // namespace
