/*
 * Feeds terminal input to a KeyDecoder and checks which PC keys come out, each either a character
 * or an extended scan code. The table tests go through Keys, which feeds all the bytes at once,
 * calls Expire to settle what is held back, and then pops the queue empty. Tests of split reads,
 * expiry, lock states and unread bytes drive a decoder by hand, because there the state between
 * calls is what matters.
 */
#include "terminal/terminal_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::Key;
using platform::KeyDecoder;

// A key made here has a character or a scan code and 0 in the other field, so Ch(3) and Ext(3) are
// different keys.
constexpr Key Ch(uint8_t c) { return Key{c, 0}; }
constexpr Key Ext(uint8_t s) { return Key{0, s}; }

// Everything the bytes give once no more input comes.
std::vector<Key> Keys(std::string_view bytes, bool utf8 = true) {
  KeyDecoder decoder(utf8);
  decoder.Feed(bytes);
  // Without this a trailing Esc would stay held back, and the input "\x1b" would give no key where
  // Ch(27) is expected.
  decoder.Expire();
  std::vector<Key> keys;
  while (decoder.HasKey()) keys.push_back(decoder.Pop());
  return keys;
}

// Keys are compared as text so that a failure prints both lists readably: Ext(72) becomes
// "(0,72)". The brackets keep neighbouring keys apart.
std::string Show(const std::vector<Key>& keys) {
  std::string text;
  for (Key k : keys) text += "(" + std::to_string(k.character) + "," + std::to_string(k.scan) + ")";
  return text;
}

struct Case {
  // A string literal used here ends at its first zero byte, so the case for byte 0 builds its
  // string with an explicit length.
  std::string bytes;
  std::vector<Key> keys;
};

void ExpectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(Show(Keys(c.bytes)), Show(c.keys)) << "bytes: " << testing::PrintToString(c.bytes);
  }
}

// Several bytes share a key: CR and LF both give 13, DEL and BS both give 8. A character of 0
// marks an extended key, so byte 0 arrives as scan code 3.
TEST(TerminalKeys, PlainCharactersAndControlKeys) {
  ExpectCases({
      {"a", {Ch('a')}},
      {"Z9 ~", {Ch('Z'), Ch('9'), Ch(' '), Ch('~')}},
      {"\r", {Ch(13)}},
      {"\n", {Ch(13)}},
      {"\x7f", {Ch(8)}},
      {"\b", {Ch(8)}},
      {"\t", {Ch(9)}},
      {std::string(1, '\0'), {Ext(3)}},
      {"\x03\x1a", {Ch(3), Ch(26)}},
  });
}

// Modifier parameters do not change the key: "\x1b[1;5A" gives 72 just as "\x1b[A" does. Where the
// final byte is ~, ^ or $, the first number chooses the key, and 1 and 7 both give 71.
TEST(TerminalKeys, CursorAndEditingKeysInEveryForm) {
  ExpectCases({
      {"\x1b[A", {Ext(72)}},    {"\x1bOA", {Ext(72)}},    {"\x1b[1;5A", {Ext(72)}},
      {"\x1b[B", {Ext(80)}},    {"\x1bOB", {Ext(80)}},    {"\x1b[1;2B", {Ext(80)}},
      {"\x1b[C", {Ext(77)}},    {"\x1bOC", {Ext(77)}},    {"\x1b[1;3C", {Ext(77)}},
      {"\x1b[D", {Ext(75)}},    {"\x1bOD", {Ext(75)}},    {"\x1b[d", {Ext(75)}},
      {"\x1b[H", {Ext(71)}},    {"\x1b[1~", {Ext(71)}},   {"\x1b[7~", {Ext(71)}},
      {"\x1bOH", {Ext(71)}},    {"\x1b[1;5H", {Ext(71)}}, {"\x1b[F", {Ext(79)}},
      {"\x1b[4~", {Ext(79)}},   {"\x1b[8~", {Ext(79)}},   {"\x1bOF", {Ext(79)}},
      {"\x1b[2~", {Ext(82)}},   {"\x1b[3~", {Ext(83)}},   {"\x1b[3;5~", {Ext(83)}},
      {"\x1b[3^", {Ext(83)}},   {"\x1b[3$", {Ext(83)}},   {"\x1b[5~", {Ext(73)}},
      {"\x1b[6~", {Ext(81)}},   {"\x1b[6;2~", {Ext(81)}}, {"\x1b[Z", {Ext(15)}},
  });
}

// The numbers before ~ are not contiguous, so a plain offset cannot map them: 15 gives 63 but 17
// gives 64, and from 21 to 23 the scan code jumps from 68 to 133.
TEST(TerminalKeys, FunctionKeysInTheirSs3CsiAndLinuxConsoleForms) {
  ExpectCases({
      {"\x1bOP", {Ext(59)}},    {"\x1b[11~", {Ext(59)}},  {"\x1b[[A", {Ext(59)}},
      {"\x1b[1;2P", {Ext(59)}}, {"\x1bOQ", {Ext(60)}},    {"\x1b[12~", {Ext(60)}},
      {"\x1b[[B", {Ext(60)}},   {"\x1bOR", {Ext(61)}},    {"\x1b[13~", {Ext(61)}},
      {"\x1bOS", {Ext(62)}},    {"\x1b[14~", {Ext(62)}},  {"\x1b[[D", {Ext(62)}},
      {"\x1b[15~", {Ext(63)}},  {"\x1b[[E", {Ext(63)}},   {"\x1b[17~", {Ext(64)}},
      {"\x1b[18~", {Ext(65)}},  {"\x1b[19~", {Ext(66)}},  {"\x1b[20~", {Ext(67)}},
      {"\x1b[21~", {Ext(68)}},  {"\x1b[21;5~", {Ext(68)}}, {"\x1b[23~", {Ext(133)}},
      {"\x1b[24~", {Ext(134)}},
  });
}

// Upper and lower case give the same scan code. Literals such as "\x1b" "a" are split because a
// hex escape would otherwise take the following hex digit as its own.
TEST(TerminalKeys, AltWithAKeyIsItsScanCode) {
  ExpectCases({
      {"\x1bt", {Ext(20)}}, {"\x1bT", {Ext(20)}}, {"\x1bq", {Ext(16)}}, {"\x1bp", {Ext(25)}},
      {"\x1b" "a", {Ext(30)}}, {"\x1bl", {Ext(38)}}, {"\x1bz", {Ext(44)}}, {"\x1bm", {Ext(50)}},
      {"\x1b" "1", {Ext(120)}}, {"\x1b" "9", {Ext(128)}}, {"\x1b" "0", {Ext(129)}},
      {"\x1b\x7f", {Ext(14)}},
  });
}

// An Esc followed by something that makes no sequence or Alt key with it is a key of its own, and
// the following bytes are decoded afresh: a second Esc can still begin "\x1b[A".
TEST(TerminalKeys, EscIsEscWhenNothingFollows) {
  ExpectCases({
      {"\x1b", {Ch(27)}},
      {"\x1b\x1b", {Ch(27), Ch(27)}},
      {"\x1b\x1b[A", {Ch(27), Ext(72)}},
      {"\x1b\xc3\xa9", {Ch(27), Ch(130)}},
      {"x\x1b", {Ch('x'), Ch(27)}},
  });
}

TEST(TerminalKeys, AnEscWaitsForItsSequenceAndResolvesWhenTheWaitIsOver) {
  KeyDecoder decoder;
  decoder.Feed("\x1b");
  EXPECT_FALSE(decoder.HasKey());
  EXPECT_TRUE(decoder.HoldsBack());
  decoder.Expire();
  ASSERT_TRUE(decoder.HasKey());
  EXPECT_EQ(decoder.Pop(), Ch(27));
  EXPECT_FALSE(decoder.HoldsBack());

  // The rest of a sequence in a later read completes it.
  const std::vector<std::vector<std::string>> splits = {
      {"\x1b", "[A"}, {"\x1b[", "A"}, {"\x1b[1;", "5A"}, {"\x1b", "O", "B"},
      {"\x1b[2", "1~"}, {"\x1b[[", "A"}, {"\x1b", "t"},
  };
  // One key per split, in the same order. For example, "\x1b[2" and "1~" join to "\x1b[21~", which
  // is 68.
  const Key expected[] = {Ext(72), Ext(72), Ext(72), Ext(80), Ext(68), Ext(59), Ext(20)};
  for (size_t i = 0; i < splits.size(); ++i) {
    KeyDecoder split;
    for (size_t part = 0; part < splits[i].size(); ++part) {
      EXPECT_FALSE(split.HasKey()) << i;
      // A new decoder holds nothing, so holding back is only expected once the first part is in.
      if (part > 0) {
        EXPECT_TRUE(split.HoldsBack()) << i;
      }
      split.Feed(splits[i][part]);
    }
    ASSERT_TRUE(split.HasKey()) << i;
    EXPECT_EQ(split.Pop(), expected[i]) << i;
    EXPECT_FALSE(split.HasKey()) << i;
    EXPECT_FALSE(split.HoldsBack()) << i;
  }
}

// Unlike a lone Esc, a longer unfinished sequence gives no key at all when it expires. The later x
// must start from a clean state and not continue the old parameters.
TEST(TerminalKeys, ASequenceCutOffByTheWaitIsDroppedWhole) {
  KeyDecoder decoder;
  decoder.Feed("\x1b[1;5");
  decoder.Expire();
  EXPECT_FALSE(decoder.HasKey());
  decoder.Feed("x");
  ASSERT_TRUE(decoder.HasKey());
  EXPECT_EQ(decoder.Pop(), Ch('x'));
  EXPECT_FALSE(decoder.HasKey());
}

TEST(TerminalKeys, ReportsAndUnknownSequencesNeverLeakAsKeys) {
  const std::string swallowed[] = {
      "\x1b[M !!",            // mouse, X10 form
      "\x1b[M\xff\xc3\x80",   // mouse with high bytes
      "\x1b[<0;10;5M",        // SGR mouse press
      "\x1b[<0;10;5m",        // and release
      "\x1b[32;10;5M",        // urxvt mouse
      "\x1b[I",               // focus in
      "\x1b[O",               // focus out
      "\x1b[200~",            // paste start
      "\x1b[201~",            // paste end
      "\x1b[99~",             // unknown key number
      "\x1b[?1;2c",           // a device attributes answer
      "\x1b[?62u",            // a keyboard protocol answer
      "\x1b[1 q",             // an intermediate byte
      "\x1b[[Z",              // unknown Linux console form
      "\x1bOZ",               // unknown SS3
      "\x1b[E",               // keypad centre
      "\x1b[" + std::string(100, '1') + "~",  // too long to be anything
      "\xe2\x82\xac",         // €: not in code page 437
      "\xff",                 // never valid UTF-8
      "\x80",                 // a stray continuation byte
      "\xc0\xaf",             // an overlong slash
      "\xed\xa0\x80",         // a surrogate
  };
  for (const std::string& s : swallowed) {
    // The x shows where the sequence ends: consuming too little would leave stray keys before it,
    // consuming too much would lose it. The X10 mouse form therefore takes exactly three bytes
    // after its M, whatever their values.
    EXPECT_EQ(Show(Keys(s + "x")), Show({Ch('x')})) << testing::PrintToString(s);
    EXPECT_EQ(Show(Keys(s)), "") << testing::PrintToString(s);
  }
}

// A sequence longer than any key is one unknown key up to its final byte,
// however many reads it comes in (a paste of hundreds of thousands of
// parameter bytes); a byte that cannot be in it breaks it off.
TEST(TerminalKeys, ASequenceLongerThanAnyKeyIsOneUnknownKeyInAnyReads) {
  const std::string digits(300000, '1');
  // A final byte ends the long sequence without a key. A CR breaks it off and still counts as 13,
  // an Esc breaks it off and begins a new sequence, and input that just stops gives nothing on
  // Expire.
  const std::vector<Case> cases = {
      {"\x1b[" + digits + "Ax", {Ch('x')}},
      {"\x1b[" + digits + ";2 qx", {Ch('x')}},
      {"\x1bO" + digits + "Px", {Ch('x')}},
      {"\x1b[" + digits + "\ry", {Ch(13), Ch('y')}},
      {"\x1b[" + digits + "\x1b[A", {Ext(72)}},
      {"\x1b[" + digits, {}},
  };
  for (const size_t readSize : {size_t{1}, size_t{63}, size_t{4096}}) {
    for (const Case& c : cases) {
      KeyDecoder decoder;
      for (size_t at = 0; at < c.bytes.size(); at += readSize) {
        // substr shortens the last piece to what is left, so the size need not divide the input
        // evenly.
        decoder.Feed(std::string_view(c.bytes).substr(at, readSize));
      }
      decoder.Expire();
      std::vector<Key> keys;
      while (decoder.HasKey()) keys.push_back(decoder.Pop());
      // Only the last three bytes are printed: they differ between the cases, while the whole
      // input has over 300000. A case must be at least three bytes long for this.
      EXPECT_EQ(Show(keys), Show(c.keys))
          << "reads of " << readSize << ", ending "
          << testing::PrintToString(c.bytes.substr(c.bytes.size() - 3));
    }
  }
}

TEST(TerminalKeys, PastedTextArrivesAsKeys) {
  ExpectCases({{"\x1b[200~hi\r\x1b[201~", {Ch('h'), Ch('i'), Ch(13)}}});
}

// A broken character loses only its own bytes: in "\xc3(" the first byte is dropped and the
// bracket is still a key.
TEST(TerminalKeys, Utf8InputBecomesCodePage437) {
  ExpectCases({
      {"\xc3\xa9", {Ch(130)}},                 // é
      {"\xc3\x89t\xc3\xa9", {Ch(144), Ch('t'), Ch(130)}},
      {"\xc3\xb1\xc3\x91", {Ch(164), Ch(165)}},
      {"\xe2\x95\x92", {Ch(213)}},             // ╒
      {"\xf0\x9f\x98\x80" "a", {Ch('a')}},     // an emoji: no key
      {"\xc3(", {Ch('(')}},                    // cut short: the next byte is read anew
      {"\xe2\x82" "a", {Ch('a')}},
      {"\xc3", {}},                            // incomplete at the end: dropped
      {"\xe2\x99\xaa\xe2\x86\x90x", {Ch('x')}},  // ♪ and ← are glyphs, not Enter and Esc
  });
}

// Here each byte is a whole character: 0xE9 is é, 130 in code page 437, and 0xD1 is Ñ, 165.
TEST(TerminalKeys, Latin1InputWhenTheTerminalIsNotUtf8) {
  EXPECT_EQ(Show(Keys("\xe9\xd1", false)), Show({Ch(130), Ch(165)}));
  EXPECT_EQ(Show(Keys("\xa4", false)), "");  // ¤ is not in code page 437
}

// The final byte is the character plus 0x40: p (0x70) is 0 (0x30), k (0x6B) is + (0x2B) and M
// (0x4D) is 13.
TEST(TerminalKeys, ApplicationKeypad) {
  ExpectCases({
      {"\x1bOp", {Ch('0')}}, {"\x1bOy", {Ch('9')}}, {"\x1bOM", {Ch(13)}},
      {"\x1bOk", {Ch('+')}}, {"\x1bOm", {Ch('-')}}, {"\x1bOn", {Ch('.')}},
  });
}

// The second parameter is 1 plus the modifier bits, Shift 1, Alt 2 and Ctrl 4. So 97;5 is Ctrl
// with a, character 1, and 84;4 is Shift and Alt with T, scan code 20. The :3 after the modifiers
// marks a release, which gives no key.
TEST(TerminalKeys, KittyKeyboardProtocol) {
  ExpectCases({
      {"\x1b[97u", {Ch('a')}},        {"\x1b[97;2u", {Ch('A')}},    {"\x1b[97:65;2u", {Ch('A')}},
      {"\x1b[97;5u", {Ch(1)}},        {"\x1b[116;3u", {Ext(20)}},   {"\x1b[84;4u", {Ext(20)}},
      {"\x1b[27u", {Ch(27)}},         {"\x1b[13u", {Ch(13)}},       {"\x1b[127u", {Ch(8)}},
      {"\x1b[9u", {Ch(9)}},           {"\x1b[57399u", {Ch('0')}},   {"\x1b[57414u", {Ch(13)}},
      {"\x1b[57419u", {Ext(72)}},     {"\x1b[233u", {Ch(130)}},     {"\x1b[97;1:3u", {}},
      {"\x1b[57441;2u", {}},          {"\x1b[57358u", {}},          {"\x1b[8364u", {}},
  });
}

TEST(TerminalKeys, KittyModifiersCarryTheLockStates) {
  KeyDecoder decoder;
  EXPECT_FALSE(decoder.KittyLocks().has_value());
  // 65 is 1 plus 64, the Caps Lock bit.
  decoder.Feed("\x1b[97;65u");  // Caps Lock on: a capital
  ASSERT_TRUE(decoder.HasKey());
  EXPECT_EQ(decoder.Pop(), Ch('A'));
  ASSERT_TRUE(decoder.KittyLocks().has_value());
  EXPECT_EQ(*decoder.KittyLocks(), (platform::LockStates{true, false, false}));
  // 129 is 1 plus 128, the Num Lock bit. The report replaces all the states, so Caps Lock, absent
  // here, goes off again.
  decoder.Feed("\x1b[57399;129u");  // Num Lock on
  EXPECT_EQ(*decoder.KittyLocks(), (platform::LockStates{false, true, false}));
  decoder.Feed("\x1b[97u");  // no modifiers reported: the states stay as they were
  EXPECT_EQ(*decoder.KittyLocks(), (platform::LockStates{false, true, false}));
}

TEST(TerminalKeys, ClearForgetsKeysAndHeldBackBytes) {
  KeyDecoder decoder;
  decoder.Feed("ab\x1b[");
  decoder.Clear();
  EXPECT_FALSE(decoder.HasKey());
  EXPECT_FALSE(decoder.HoldsBack());
  // Had the "\x1b[" survived Clear, this A would complete it to scan code 72.
  decoder.Feed("A");
  ASSERT_TRUE(decoder.HasKey());
  EXPECT_EQ(decoder.Pop(), Ch('A'));
}

TEST(TerminalKeys, UnreadKeysGiveBackTheBytesTheyCameAs) {
  KeyDecoder decoder;
  // The bytes come back as they were received, not made anew from the decoded keys: é returns as
  // its two UTF-8 bytes, not as 130. The popped a counts as read.
  decoder.Feed("a\x1b[A\x1b[<0;1;1Mb\xc3\xa9\x1b[1;");
  EXPECT_EQ(decoder.Pop(), Ch('a'));
  // The mouse report is not given back; the cut-off sequence is.
  EXPECT_EQ(decoder.TakeUnread(), "\x1b[Ab\xc3\xa9\x1b[1;");
  EXPECT_FALSE(decoder.HasKey());
  EXPECT_FALSE(decoder.HoldsBack());
}

}  // namespace
