#include "base/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using platform::AppendCp437AsUtf8;
using platform::Cp437ToAscii;
using platform::Cp437ToUnicode;
using platform::Cp437ToUtf8;
using platform::UnicodeToCp437;

struct Glyph {
  uint8_t byte;
  const char* utf8;
};

// The glyphs the program draws and a sample of each range.
constexpr Glyph kGlyphs[] = {
    {0, " "},   {1, "☺"},   {2, "☻"},   {3, "♥"},   {4, "♦"},   {5, "♣"},   {6, "♠"},
    {7, "•"},   {8, "◘"},   {9, "○"},   {10, "◙"},  {13, "♪"},  {24, "↑"},  {25, "↓"},
    {26, "→"},  {27, "←"},  {30, "▲"},  {31, "▼"},  {127, "⌂"}, {'A', "A"}, {'~', "~"},
    {128, "Ç"}, {129, "ü"}, {130, "é"}, {132, "ä"}, {142, "Ä"}, {148, "ö"}, {153, "Ö"},
    {154, "Ü"}, {164, "ñ"}, {165, "Ñ"}, {176, "░"}, {179, "│"}, {180, "┤"}, {184, "╕"},
    {190, "╛"}, {195, "├"}, {196, "─"}, {205, "═"}, {212, "╘"}, {213, "╒"}, {219, "█"},
    {224, "α"}, {225, "ß"}, {227, "π"}, {236, "∞"}, {248, "°"}, {253, "²"}, {254, "■"},
    {255, "\u00a0"},
};

TEST(Cp437, BytesShowAsTheirGlyphsInUtf8) {
  for (const Glyph& g : kGlyphs) {
    std::string out;
    AppendCp437AsUtf8(out, g.byte);
    EXPECT_EQ(out, g.utf8) << "byte " << int(g.byte);
  }
  EXPECT_EQ(Cp437ToUtf8("\xd5\xcd\xb8 caf\x82"), "╒═╕ café");
}

TEST(Cp437, NoByteEverBecomesAControlCharacter) {
  for (int b = 0; b < 256; ++b) {
    std::string out;
    AppendCp437AsUtf8(out, static_cast<uint8_t>(b));
    ASSERT_FALSE(out.empty());
    for (char c : out) {
      const auto u = static_cast<uint8_t>(c);
      // The bytes of a multi-byte UTF-8 character are all 0x80 or above, so a hit here is a real
      // control character.
      EXPECT_FALSE(u < 0x20 || u == 0x7F) << "byte " << b;
    }
    const char32_t u = Cp437ToUnicode(static_cast<uint8_t>(b));
    // The controls 0x80 to 0x9F take two high bytes in UTF-8, which the byte check above cannot
    // see. 0xA0 is allowed because byte 255 is the no-break space.
    EXPECT_FALSE(u < 0x20 || (u >= 0x7F && u < 0xA0)) << "byte " << b;
  }
}

TEST(Cp437, EveryCharacterButTheBlankOfZeroIsItsOwn) {
  std::set<char32_t> seen;
  // Zero is left out because it shows as a space, which is byte 32's character.
  for (int b = 1; b < 256; ++b) {
    EXPECT_TRUE(seen.insert(Cp437ToUnicode(static_cast<uint8_t>(b))).second) << "byte " << b;
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(b))), b) << "byte " << b;
  }
  EXPECT_EQ(UnicodeToCp437(U' '), 32);  // not 0, which only shows as a blank
}

TEST(Cp437, TypedCharactersFindTheirBytes) {
  EXPECT_EQ(UnicodeToCp437(U'é'), 130);
  EXPECT_EQ(UnicodeToCp437(U'Ñ'), 165);
  EXPECT_EQ(UnicodeToCp437(U'£'), 156);
  // Two characters share byte 225, so typing β and converting back gives ß.
  EXPECT_EQ(UnicodeToCp437(U'β'), 225);  // drawn as ß
  EXPECT_EQ(UnicodeToCp437(U'μ'), 230);
  EXPECT_EQ(UnicodeToCp437(U'€'), std::nullopt);
  EXPECT_EQ(UnicodeToCp437(U'ő'), std::nullopt);
  EXPECT_EQ(UnicodeToCp437(U'中'), std::nullopt);
  EXPECT_EQ(UnicodeToCp437(0x1F600), std::nullopt);
}

TEST(Cp437, NearestAsciiForATerminalWithoutUtf8) {
  struct Case {
    uint8_t byte;
    char ascii;
  };
  const Case cases[] = {
      {'A', 'A'}, {' ', ' '}, {'~', '~'}, {0, ' '},   {179, '|'}, {186, '|'}, {196, '-'},
      {205, '-'}, {213, '+'}, {184, '+'}, {195, '+'}, {197, '+'}, {218, '+'}, {128, 'C'},
      {130, 'e'}, {132, 'a'}, {142, 'A'}, {153, 'O'}, {164, 'n'}, {165, 'N'}, {24, '^'},
      {25, 'v'},  {26, '>'},  {27, '<'},  {30, '^'},  {31, 'v'},  {1, '?'},   {3, '?'},
      {219, '#'}, {176, '#'}, {236, '?'}, {255, ' '},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437ToAscii(c.byte), c.ascii) << "byte " << int(c.byte);
  // The samples above cover some bytes; this covers the rest, including those that fall back to
  // '?'.
  for (int b = 0; b < 256; ++b) {
    const auto a = static_cast<uint8_t>(Cp437ToAscii(static_cast<uint8_t>(b)));
    EXPECT_TRUE(a >= 32 && a < 127) << "byte " << b;
  }
}

}  // namespace
