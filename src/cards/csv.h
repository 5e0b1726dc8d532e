// Contacts as comma-separated values (RFC 4180): a header row, then one
// row per contact.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cards/contact.h"

// One row: cells quoted where they hold a comma, a quote or a line end,
// ended with CRLF.
std::string CsvRow(const std::vector<std::string>& cells);

// The rows of a file; problems (an unclosed quote) at their lines.
struct CsvTable {
  std::vector<std::vector<std::string>> rows;
  std::vector<int> rowLines;  // the line each row starts on
  std::vector<ReadProblem> problems;
};
CsvTable ParseCsv(std::string_view bytes);

// Contacts of a table with a header row: columns found by their names (our
// own export's, and those of the common mail-client and phone exports);
// columns without a field are named in `ignored`.
ContactsRead ReadCsvContacts(std::string_view bytes);
