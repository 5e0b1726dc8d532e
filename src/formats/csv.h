// Contacts as comma-separated values (RFC 4180): a header row, then one
// row per contact.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/contact.h"
#include "formats/text_input.h"

// One row: cells quoted where they hold a comma, a quote, a line end, a
// semicolon or a tab (so that no reader takes another separator), where
// they start or end with a space (some readers trim those), and a row of
// one empty cell (else it would be a blank line); ended with CRLF.
std::string CsvRow(const std::vector<std::string>& cells);

// The rows of a file; problems (an unclosed quote) at their lines.
struct CsvTable {
  std::vector<std::vector<std::string>> rows;  // UTF-8; blank lines give none
  std::vector<int> rowLines;  // the line each row starts on
  std::vector<ReadProblem> problems;
  char separator = ',';  // ',' ';' or '\t': the one the header row has most of
};
// Reads UTF-8 (a byte order mark skipped), windows-1252 when the bytes are
// not UTF-8, and UTF-16 and UTF-32 with their byte order mark. A row with a quote that
// is never closed is left out; reading goes on at the line after the one
// that quote is on. A lone quote inside a quoted cell that neither doubles
// nor ends the cell is kept as written (abook writes them so).
CsvTable ParseCsv(std::string_view bytes);

// A row is held whole only up to this: a larger one is a problem at its
// line and left out; when it is cut off by the bound, reading goes on at its
// second line, as after a quote not closed.
constexpr size_t kCsvMaxRowBytes = size_t{16} << 20;

struct CsvRowHandlers {
  std::function<void(std::vector<std::string>&& row, int line)> row;
  std::function<void(ReadProblem&& problem)> problem;
};
// ParseCsv as the file is read: each row and problem handed on in file
// order, held no longer; the separator is said at the end. A row that is
// not UTF-8 is windows-1252 (a file read whole reads the same).
char ReadCsvRows(TextInput& input, const CsvRowHandlers& handlers);
