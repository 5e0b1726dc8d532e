// The fallbacks of code page 437: what a letter it lacks is kept as.
#include "contacts/transliteration.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "base/cp437.h"
#include "base/phone_text.h"
#include "base/text.h"
#include "base/utf8.h"

namespace {

constexpr char32_t kInvalidUtf8 = 0x110000;

// Characters code page 437 lacks, by the nearest text it has. Latin-1,
// Latin Extended-A and -B and the Latin letters of Vietnamese, then the
// typographic punctuation and spaces.
struct PlainForm {
  std::u32string_view characters;
  std::u32string_view plain;
};
constexpr PlainForm kPlainForms[] = {
    {U"ÀÁÂÃĀĂĄǍǠȀȂȦȺḀẠẢẤẦẨẪẬẮẰẲẴẶ", U"A"},
    {U"ãāăąǎǡȁȃȧḁẚạảậắằẳẵặ", U"a"},
    {U"ấầẩẫ", U"â"},
    {U"Ǟ", U"Ä"}, {U"ǟ", U"ä"}, {U"Ǻ", U"Å"}, {U"ǻ", U"å"},
    {U"ǢǼ", U"Æ"}, {U"ǣǽ", U"æ"},
    {U"ƁƂɃḂḄḆ", U"B"}, {U"ƀƃḃḅḇ", U"b"},
    {U"ĆĈĊČƇȻ", U"C"}, {U"ćĉċčƈȼ", U"c"}, {U"Ḉ", U"Ç"}, {U"ḉ", U"ç"},
    {U"ÐĎĐƉƊƋḊḌḎḐḒ", U"D"}, {U"ðďđƌȡḋḍḏḑḓ", U"d"},
    {U"ȸ", U"db"}, {U"ǄǱ", U"DZ"}, {U"ǅǲ", U"Dz"}, {U"ǆǳ", U"dz"},
    {U"ÈÊËĒĔĖĘĚƎƐȄȆȨɆḔḖḘḚḜẸẺẼẾỀỂỄỆ", U"E"},
    {U"ēĕėęěǝȅȇȩɇḕḗḙḛḝẹẻẽệ", U"e"},
    {U"ếềểễ", U"ê"},
    {U"ƑḞ", U"F"}, {U"ḟ", U"f"},
    {U"ĜĞĠĢƓǤǦǴḠ", U"G"}, {U"ĝğġģǥǧǵḡ", U"g"},
    {U"ĤĦȞḢḤḦḨḪ", U"H"}, {U"ĥħȟḣḥḧḩḫẖ", U"h"}, {U"ƕ", U"hv"},
    {U"ÌÍÎÏĨĪĬĮİƗǏȈȊḬḮỈỊ", U"I"}, {U"ĩīĭįıǐȉȋḭỉị", U"i"}, {U"ḯ", U"ï"},
    {U"Ĳ", U"IJ"}, {U"ĳ", U"ij"},
    {U"ĴɈ", U"J"}, {U"ĵǰȷɉ", U"j"},
    {U"ĶƘǨḰḲḴ", U"K"}, {U"ķĸƙǩḱḳḵ", U"k"},
    {U"ĹĻĽĿŁȽḶḸḺḼ", U"L"}, {U"ĺļľŀłƚȴḷḹḻḽ", U"l"},
    {U"Ǉ", U"LJ"}, {U"ǈ", U"Lj"}, {U"ǉ", U"lj"},
    {U"ḾṀṂ", U"M"}, {U"ḿṁṃ", U"m"},
    {U"ŃŅŇŊƝǸȠṄṆṈṊ", U"N"}, {U"ńņňŋƞǹȵṅṇṉṋ", U"n"}, {U"ŉ", U"'n"},
    {U"Ǌ", U"NJ"}, {U"ǋ", U"Nj"}, {U"ǌ", U"nj"},
    {U"ÒÓÔÕØŌŎŐƆƟƠǑǪǬǾȌȎȬȮȰṌṎṐṒỌỎỐỒỔỖỘỚỜỞỠỢ", U"O"},
    {U"õøōŏőơǒǫǭǿȍȏȭȯȱṍṏṑṓọỏộớờởỡợ", U"o"},
    {U"ốồổỗ", U"ô"}, {U"Ȫ", U"Ö"}, {U"ȫ", U"ö"},
    {U"Œ", U"OE"}, {U"œ", U"oe"}, {U"Ƣ", U"OI"}, {U"ƣ", U"oi"}, {U"Ȣ", U"OU"}, {U"ȣ", U"ou"},
    {U"ƤṔṖ", U"P"}, {U"ƥṕṗ", U"p"},
    {U"ɋ", U"q"}, {U"ȹ", U"qp"},
    {U"ŔŖŘȐȒɌṘṚṜṞ", U"R"}, {U"ŕŗřȑȓɍṙṛṝṟ", U"r"},
    {U"ŚŜŞŠȘṠṢṤṦṨ", U"S"}, {U"śŝşšſșȿṡṣṥṧṩ", U"s"}, {U"ẞ", U"SS"},
    {U"ŢŤŦƬƮȚȾṪṬṮṰ", U"T"}, {U"ţťŧƫƭțȶṫṭṯṱẗ", U"t"},
    {U"Þ", U"Th"}, {U"þ", U"th"},
    {U"ÙÚÛŨŪŬŮŰŲƯǓȔȖɄṲṴṶṸṺỤỦỨỪỬỮỰ", U"U"},
    {U"ũūŭůűųưǔȕȗṳṵṷṹṻụủứừửữự", U"u"},
    {U"ǕǗǙǛ", U"Ü"}, {U"ǖǘǚǜ", U"ü"},
    {U"ƲṼṾ", U"V"}, {U"ṽṿ", U"v"},
    {U"ŴẀẂẄẆẈ", U"W"}, {U"ŵẁẃẅẇẉẘ", U"w"},
    {U"ẊẌ", U"X"}, {U"ẋẍ×", U"x"},
    {U"ÝŶŸƳȲɎẎỲỴỶỸỾ", U"Y"}, {U"ýŷƴȳɏẏẙỳỵỷỹỿ", U"y"},
    {U"ŹŻŽƵȤẐẒẔ", U"Z"}, {U"źżžƶȥɀẑẓẕ", U"z"},
    {U"\u2018\u2019\u201A\u201B\u2032\u00B4", U"'"},
    {U"\u201C\u201D\u201E\u201F\u2033\u00A8", U"\""},
    {U"\u2010\u2011\u2012\u2013\u2014\u2015\u2212\u00AF", U"-"},
    {U"\u2026", U"..."},
    {U"\u2039", U"<"}, {U"\u203A", U">"}, {U"\u2044", U"/"}, {U"\u00A6", U"|"},
    {U"\u00B8", U","}, {U"\u00B9", U"1"}, {U"\u00B3", U"3"}, {U"\u00BE", U"3/4"},
    {U"\u00A9", U"(c)"}, {U"\u00AE", U"(R)"}, {U"\u2122", U"TM"}, {U"\u20AC", U"EUR"},
    {U"\u2116", U"No"}, {U"\u2020", U"+"},
    {U"\u00A0\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200A\u202F\u205F\u3000",
     U" "},
    {U"\u00AD\u200B\u200C\u200D\u2060\uFEFF", U""},
};

// The letters code page 437 has with an accent, by base letter and
// combining mark: what a decomposed "e" + U+0301 is put together into.
struct Composition {
  char32_t mark;
  std::u32string_view bases;
  std::u32string_view composed;
};
constexpr Composition kCompositions[] = {
    {0x0300, U"aeiou", U"àèìòù"},
    {0x0301, U"aeiouE", U"áéíóúÉ"},
    {0x0302, U"aeiou", U"âêîôû"},
    {0x0303, U"nN", U"ñÑ"},
    {0x0308, U"aeiouyAOU", U"äëïöüÿÄÖÜ"},
    {0x030A, U"aA", U"åÅ"},
    {0x0327, U"cC", U"çÇ"},
};

bool IsCombiningMark(char32_t c) { return c >= 0x0300 && c <= 0x036F; }

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// The byte of a character code page 437 shows as itself (its look-alikes,
// such as ø for φ, are not the same letter).
std::optional<uint8_t> OwnCp437Byte(char32_t c) {
  const std::optional<uint8_t> byte = platform::UnicodeToCp437(c);
  if (!byte || platform::Cp437ToUnicode(*byte) != c) return std::nullopt;
  return byte;
}

std::optional<char32_t> Composed(char32_t base, char32_t mark) {
  for (const Composition& row : kCompositions) {
    if (row.mark != mark) continue;
    const size_t at = row.bases.find(base);
    if (at != std::u32string_view::npos) return row.composed[at];
  }
  return std::nullopt;
}

std::optional<std::u32string_view> PlainFormOf(char32_t c) {
  for (const PlainForm& row : kPlainForms) {
    if (row.characters.find(c) != std::u32string_view::npos) return row.plain;
  }
  return std::nullopt;
}

// The code points of a text; a byte sequence that is no UTF-8 character
// (as much of it as began one) is kInvalidUtf8.
std::u32string DecodedUtf8(std::string_view text) {
  std::u32string out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t length = platform::Utf8CharacterLength(text, i);
    if (length > 0) {
      out += platform::Utf8CharacterAt(text, i, length);
      i += length;
      continue;
    }
    // The lead byte and the continuation bytes that follow it, up to a whole character's.
    out += kInvalidUtf8;
    size_t end = i + 1;
    while (end < text.size() && end < i + 4 && platform::IsUtf8ContinuationByte(text[end])) ++end;
    i = end;
  }
  return out;
}

std::string Utf8Of(std::u32string_view characters) {
  std::string out;
  for (char32_t c : characters) platform::AppendUtf8(out, c);
  return out;
}

// "U+00A0": a character one cannot see (a space, a lone accent, a
// zero-width mark) by its code point.
std::string CodePointName(char32_t c) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  return code;
}

}  // namespace

void SayOnce(std::vector<std::string>& said, std::string message) {
  if (std::find(said.begin(), said.end(), message) == said.end()) {
    said.push_back(std::move(message));
  }
}

std::string Cp437Of(FittedRecord& fit, std::string_view utf8, const char* fieldName) {
  const std::u32string text = DecodedUtf8(utf8);
  std::string out;
  std::u32string shown;  // the original, what cannot be shown as U+FFFD
  bool changed = false, unknownLetters = false, invalidUtf8 = false;
  std::vector<std::string> unseen;  // "U+00A0 as a space", "U+200B left out"
  const auto sayUnseen = [&](std::string said) {
    if (std::find(unseen.begin(), unseen.end(), said) == unseen.end()) {
      unseen.push_back(std::move(said));
    }
  };
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = i;
    char32_t c = text[i++];
    if (c == kInvalidUtf8) {
      out += '?';
      shown += U'\uFFFD';
      changed = invalidUtf8 = true;
      continue;
    }
    if (IsControl(c)) {
      out += ' ';
      shown += U' ';
      continue;
    }
    if (IsCombiningMark(c)) {
      // An accent on nothing.
      while (i < text.size() && IsCombiningMark(text[i])) ++i;
      shown += text.substr(start, i - start);
      sayUnseen(CodePointName(c) + " left out");
      changed = true;
      continue;
    }
    while (i < text.size() && IsCombiningMark(text[i])) {
      const std::optional<char32_t> composed = Composed(c, text[i++]);
      if (composed) {
        c = *composed;
      } else {
        changed = true;
      }
    }
    shown += text.substr(start, i - start);
    // Byte 255 looks like a space but neither sorts nor is found as one.
    const std::optional<uint8_t> byte = c == 0x00A0 ? std::nullopt : OwnCp437Byte(c);
    if (byte) {
      out += static_cast<char>(*byte);
      continue;
    }
    changed = true;
    const std::optional<std::u32string_view> plain = PlainFormOf(c);
    if (!plain) {
      out += '?';
      unknownLetters = true;
      continue;
    }
    for (char32_t p : *plain) out += static_cast<char>(*OwnCp437Byte(p));
    if (plain->empty()) sayUnseen(CodePointName(c) + " left out");
    if (*plain == U" ") sayUnseen(CodePointName(c) + " as a space");
  }
  if (!changed) return out;
  std::vector<std::string> why;
  if (unknownLetters) why.push_back("code page 437 has no such letters");
  if (invalidUtf8) why.push_back("not UTF-8 throughout");
  why.insert(why.end(), unseen.begin(), unseen.end());
  std::string message = std::string(fieldName) + " " + TrimBoth(Utf8Of(shown)) + ": kept as " +
                        TrimBoth(platform::Cp437ToUtf8(out));
  for (size_t w = 0; w < why.size(); ++w) message += (w == 0 ? " (" : "; ") + why[w];
  if (!why.empty()) message += ")";
  SayOnce(fit.replaced, std::move(message));
  return out;
}
