// Looking contacts up by words: each word somewhere in one of a record's
// fields, without regard to case, and a word that is a telephone number
// by its digits whatever the formatting.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/record_model.h"

struct SearchWord {
  // In code page 437 as the records keep text, folded to one case; ""
  // matches every record.
  std::string folded;
  // A word of digits and the signs numbers are written with: its digits,
  // without the North American country code 1 the records keep numbers
  // without ("" when that was all). Nothing for any other word.
  std::optional<std::string> digits;
};

// The words of the arguments, which are UTF-8: an argument is split at its
// blanks, unless all of it is a telephone number ("(312) 555-0117"). A
// letter code page 437 has only in the other case is looked for in that
// case (Á as á); one it lacks altogether as an import keeps it (Ł as L).
std::vector<SearchWord> SearchWordsOf(const std::vector<std::string>& arguments);

// Whether every word is in one of the record's twelve fields, or, for a
// number, among the digits of one of its telephone numbers.
bool RecordMatches(const NameRecord& record, const std::vector<SearchWord>& words);

// A code page 437 byte folded to one case: a to z as A to Z, and each of
// ä ö ü é ñ å ç æ as its capital.
char Folded437(char byte);
