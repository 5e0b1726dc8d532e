// Decoding comma-separated text: the separator a table uses, and its rows
// one at a time (quoted cells, doubled quotes, line ends inside quotes).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/contact.h"

bool IsLineEnd(char c);

// Spreadsheets in countries with a decimal comma write semicolons, some
// exports tabs: the header row has more of its separator than of the others.
// `whole` says whether the header row's end was in `text`.
char SeparatorOf(std::string_view text, bool& whole);

struct CsvScanner {
  std::string_view text;
  char separator = ',';
  size_t at = 0;
  int line = 1;
  // After a quote that was never closed, no later quoted cell can close past
  // its own line (its closing quote would have closed the first one), so
  // those are read to their line's end only: the file is read twice at most.
  bool quotesEndAtLineEnd = false;
  // The text is a window of the file: what the scan saw of its end may be
  // cut off there unless the file ends there too.
  bool reachedEnd = false;
};

// Past the line end at s.at ("\r\n", "\r" or "\n").
void SkipLineEnd(CsvScanner& s);

// One row from s.at on, or nothing for a row left out; s.at is then past
// it. Its cells are UTF-8: a row that is not is windows-1252.
std::optional<std::vector<std::string>> ScannedRow(CsvScanner& s,
                                                   std::vector<ReadProblem>& problems);
