/*
 * Turns search arguments into prepared words and tests records against them. SearchWordsOf
 * converts each word from UTF-8 to code page 437 and folds it with Folded437; RecordMatches folds
 * the record's bytes with the same function, so a plain byte search settles case. The two sides
 * must keep sharing that function, or words stop matching. A word that looks like a number also
 * carries its bare digits, which are tried on the telephone fields once the text search has
 * failed.
 */
#include "contacts/contact_search.h"

#include <array>
#include <utility>

#include "base/cp437.h"
#include "base/text.h"
#include "base/utf8.h"
#include "contacts/contact_record.h"
#include "contacts/transliteration.h"

namespace {

constexpr std::array<FieldSpan, 12> kSearchedFields = {
    name_field::kFirstName, name_field::kLastName, name_field::kTitle,  name_field::kStreet,
    name_field::kSuite,     name_field::kCity,     name_field::kState,  name_field::kZip,
    name_field::kPhone1,    name_field::kPhone2,   name_field::kNotes1, name_field::kNotes2,
};

// Capitals whose small letter code page 437 has, and small letters whose
// capital it has, with the byte of the letter it has.
constexpr std::pair<char32_t, uint8_t> kOtherCaseIn437[] = {
    {U'Á', 160}, {U'Í', 161}, {U'Ó', 162}, {U'Ú', 163}, {U'Â', 131}, {U'À', 133},
    {U'Ê', 136}, {U'Ë', 137}, {U'È', 138}, {U'Ï', 139}, {U'Î', 140}, {U'Ì', 141},
    {U'Ô', 147}, {U'Ò', 149}, {U'Û', 150}, {U'Ù', 151}, {U'Ÿ', 152}, {U'ẞ', 225},
    {U'Α', 224}, {U'γ', 226}, {U'Π', 227}, {U'Τ', 231}, {U'θ', 233}, {U'ω', 234},
    {U'Δ', 235}, {U'Ε', 238},
};

bool IsPhoneSign(char c) {
  return c == '+' || c == '(' || c == ')' || c == '-' || c == '.' || c == '/' || c == ' ' ||
         c == '\t';
}

// Needs at least one digit, so "-" or an empty text is an ordinary word; one letter, as in
// "555x12", also makes it one.
bool LooksLikeNumber(std::string_view text) {
  bool digit = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (!IsPhoneSign(c)) {
      return false;
    }
  }
  return digit;
}

std::string DigitsOfNumber(std::string_view text) {
  std::string digits;
  for (const char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  const std::string written = TrimBoth(text);
  const bool international = !written.empty() && written.front() == '+';
  // A leading 1 goes only after a plus sign or from eleven digits: "+1 (312) 555-0117" and
  // "13125550117" both give "3125550117", while "1555" stays whole, as it may be part of a number.
  if (!digits.empty() && digits.front() == '1' && (international || digits.size() == 11)) {
    digits.erase(0, 1);
  }
  return digits;
}

// The word in code page 437, each letter in the case the code page has.
std::string Cp437OfWord(std::string_view utf8) {
  std::string adjusted;
  for (size_t at = 0; at < utf8.size();) {
    const size_t length = platform::Utf8CharacterLength(utf8, at);
    if (length == 0) {  // not UTF-8: the byte as it is, to be replaced below
      adjusted += utf8[at++];
      continue;
    }
    const char32_t character = platform::Utf8CharacterAt(utf8, at, length);
    char32_t kept = character;
    // Without this step Cp437Of would keep Á as a plain A, which does not match a stored á (byte
    // 160).
    if (!platform::UnicodeToCp437(character)) {
      for (const auto& [other, byte] : kOtherCaseIn437) {
        if (other == character) kept = platform::Cp437ToUnicode(byte);
      }
    }
    if (kept == character) {
      adjusted.append(utf8.substr(at, length));
    } else {
      platform::AppendUtf8(adjusted, kept);
    }
    at += length;
  }
  // Cp437Of notes its replacements in a FittedRecord; a search reports none, so they are dropped
  // with it.
  FittedRecord unused;
  return Cp437Of(unused, adjusted, "word");
}

SearchWord WordOf(std::string_view utf8) {
  SearchWord word;
  // Folding comes after the conversion because Folded437 works on code page 437 bytes, not on
  // UTF-8.
  for (const char c : Cp437OfWord(utf8)) word.folded += Folded437(c);
  if (LooksLikeNumber(utf8)) word.digits = DigitsOfNumber(utf8);
  return word;
}

}  // namespace

char Folded437(char byte) {
  if (byte == '\0') return ' ';  // as the screen shows it
  if (static_cast<uint8_t>(byte) == 145) return static_cast<char>(146);  // æ Æ
  return UpperCase437(byte);
}

std::vector<SearchWord> SearchWordsOf(const std::vector<std::string>& arguments) {
  std::vector<SearchWord> words;
  for (const std::string& argument : arguments) {
    // Tested before splitting, or "(312) 555-0117" would become two words matched independently.
    // In "Smith 555" the split still gives 555 its digits through WordOf.
    if (LooksLikeNumber(argument)) {
      words.push_back(WordOf(TrimBoth(argument)));
      continue;
    }
    std::string_view rest = argument;
    while (!rest.empty()) {
      const size_t start = rest.find_first_not_of(" \t\r\n");
      // Only trailing blanks were left after the last word.
      if (start == std::string_view::npos) break;
      rest.remove_prefix(start);
      const size_t end = std::min(rest.find_first_of(" \t\r\n"), rest.size());
      words.push_back(WordOf(rest.substr(0, end)));
      rest.remove_prefix(end);
    }
  }
  // Only blanks, or nothing: every contact.
  if (words.empty()) words.push_back(SearchWord{});
  return words;
}

bool RecordMatches(const NameRecord& record, const std::vector<SearchWord>& words) {
  // The whole record folded once, each field then a view into it.
  static const std::array<char, 256> kFold = [] {
    std::array<char, 256> fold{};
    for (int byte = 0; byte < 256; ++byte) fold[static_cast<size_t>(byte)] = Folded437(static_cast<char>(byte));
    return fold;
  }();
  std::array<char, name_field::kTextBytes> folded;
  // The cast keeps bytes from 128 up from becoming negative indexes where char is signed.
  for (size_t i = 0; i < folded.size(); ++i) folded[i] = kFold[static_cast<uint8_t>(record[i])];
  const std::string_view text(folded.data(), folded.size());
  for (const SearchWord& word : words) {
    bool found = false;
    // Searching field by field keeps a word from matching across the border of two neighbouring
    // fields.
    for (const FieldSpan field : kSearchedFields) {
      const std::string_view within =
          text.substr(static_cast<size_t>(field.offset), static_cast<size_t>(field.width));
      if (within.find(word.folded) != std::string_view::npos) {
        found = true;
        break;
      }
    }
    if (!found && word.digits) {
      for (const FieldSpan field : {name_field::kPhone1, name_field::kPhone2}) {
        // Room for one field's digits: neither telephone field may be wider than 16 bytes.
        char digits[16];
        size_t count = 0;
        for (int at = field.offset; at < field.offset + field.width; ++at) {
          const char c = record[static_cast<size_t>(at)];
          if (c >= '0' && c <= '9') digits[count++] = c;
        }
        const std::string_view phone(digits, count);
        // Part of a number is enough: "555-0117" finds 3125550117. Empty digits, from "+1", are
        // found in any text, so the count check keeps them from matching a field without a number.
        found = found || (count > 0 && phone.find(*word.digits) != std::string_view::npos);
      }
    }
    // One word found nowhere rejects the record; an empty list of words accepts it.
    if (!found) return false;
  }
  return true;
}
