// Comma-separated contacts: our own rows written, and the rows of real
// exports read (Google, Outlook, Thunderbird, abook, hand-made tables).
#include "formats/csv.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <unordered_map>

#include "base/text.h"
#include "base/utf8.h"
#include "formats/csv_decoding.h"

std::string CsvRow(const std::vector<std::string>& cells) {
  std::string row;
  for (size_t i = 0; i < cells.size(); ++i) {
    const std::string& cell = cells[i];
    if (i > 0) row += ',';
    const bool quoted = cell.find_first_of(",\";\t\r\n") != std::string::npos ||
                        cell.starts_with(' ') || cell.ends_with(' ') ||
                        cell.starts_with("\xEF\xBB\xBF") || (cells.size() == 1 && cell.empty());
    if (!quoted) {
      row += cell;
      continue;
    }
    row += '"';
    for (char c : cell) {
      if (c == '"') row += '"';
      row += c;
    }
    row += '"';
  }
  row += "\r\n";
  return row;
}

namespace {

std::string TooLargeRow() {
  return "row larger than " + std::to_string(kCsvMaxRowBytes >> 20) + " MiB: left out";
}

// An end of line at or after `from` in the window: the position after it.
std::optional<size_t> AfterLineEnd(const TextInput& input, size_t from) {
  const std::string_view window(input.text);
  const size_t end = window.find_first_of("\r\n", from - input.base);
  if (end == std::string_view::npos) return std::nullopt;
  if (window[end] == '\r' && end + 1 == window.size() && !input.ended) return std::nullopt;
  return input.base + end + (window.compare(end, 2, "\r\n") == 0 ? 2 : 1);
}

}  // namespace

char ReadCsvRows(TextInput& input, const CsvRowHandlers& handlers) {
  // The header row, whole, decides the separator.
  bool wholeHeader = false;
  char separator = ',';
  for (;;) {
    separator = SeparatorOf(input.text, wholeHeader);
    if (wholeHeader || input.ended || input.text.size() > kCsvMaxRowBytes) break;
    ReadMoreText(input, std::max(input.text.size(), kTextChunkBytes));
  }
  size_t at = input.base;  // where the next row or blank line begins
  int line = 1;
  bool quotesEndAtLineEnd = false;
  std::vector<ReadProblem> problems;
  for (;;) {
    if (at == TextEnd(input) && (input.ended || !ReadMoreText(input))) break;
    CsvScanner s{input.text, separator, at - input.base, line, quotesEndAtLineEnd};
    std::optional<std::vector<std::string>> row;
    problems.clear();
    const bool blank = IsLineEnd(s.text[s.at]);
    if (blank) {
      SkipLineEnd(s);
    } else {
      row = ScannedRow(s, problems);
    }
    if (s.reachedEnd && !input.ended) {
      // Cut off by the window: read again with more of the file, unless
      // the row is too large to hold.
      const size_t held = TextEnd(input) - at;
      if (held <= kCsvMaxRowBytes) {
        DropTextBefore(input, at);
        ReadMoreText(input, std::min(std::max(held, kTextChunkBytes), kCsvMaxRowBytes + 1 - held));
        continue;
      }
      handlers.problem({line, TooLargeRow()});
      // Reading goes on at its second line, as after a quote not closed.
      std::optional<size_t> next = AfterLineEnd(input, at);
      while (!next) {
        DropTextBefore(input, TextEnd(input) - 1);  // a CR may be half of a CRLF
        const size_t from = TextEnd(input) - 1;
        if (!ReadMoreText(input)) {
          next = TextEnd(input);
          break;
        }
        next = AfterLineEnd(input, from);
      }
      at = *next;
      line += 1;
      quotesEndAtLineEnd = true;
      DropTextBefore(input, at);
      continue;
    }
    if (input.base + s.at - at > kCsvMaxRowBytes) {
      handlers.problem({line, TooLargeRow()});
    } else {
      for (ReadProblem& problem : problems) handlers.problem(std::move(problem));
      if (row) handlers.row(std::move(*row), line);
    }
    at = input.base + s.at;
    line = s.line;
    quotesEndAtLineEnd = s.quotesEndAtLineEnd;
    DropTextBefore(input, at);
  }
  return separator;
}

CsvTable ParseCsv(std::string_view bytes) {
  CsvTable table;
  TextInput input = TextInputOf(bytes);
  table.separator = ReadCsvRows(
      input, {[&](std::vector<std::string>&& row, int line) {
                table.rows.push_back(std::move(row));
                table.rowLines.push_back(line);
              },
              [&](ReadProblem&& problem) { table.problems.push_back(std::move(problem)); }});
  return table;
}
