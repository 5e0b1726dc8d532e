// The rows of comma-separated text: quotes and separators.
#include "formats/csv_decoding.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <unordered_map>

#include "base/text.h"
#include "base/utf8.h"

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

char SeparatorOf(std::string_view text, bool& whole) {
  size_t at = text.find_first_not_of("\r\n");
  int commas = 0, semicolons = 0, tabs = 0;
  bool quoted = false;
  whole = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"') {
      quoted = !quoted;
    } else if (quoted) {
      continue;
    } else if (IsLineEnd(c)) {
      whole = true;
      break;
    } else {
      commas += c == ',';
      semicolons += c == ';';
      tabs += c == '\t';
    }
  }
  if (semicolons > commas && semicolons >= tabs) return ';';
  if (tabs > commas && tabs > semicolons) return '\t';
  return ',';
}

void SkipLineEnd(CsvScanner& s) {
  if (s.text[s.at] == '\r' && s.at + 1 == s.text.size()) s.reachedEnd = true;
  if (s.text[s.at] == '\r' && s.at + 1 < s.text.size() && s.text[s.at + 1] == '\n') ++s.at;
  ++s.at;
  ++s.line;
}

namespace {

bool EndsQuotedCell(const CsvScanner& s, size_t at) {
  return at == s.text.size() || s.text[at] == s.separator || IsLineEnd(s.text[at]);
}

// A quoted cell from its opening quote to past its closing one. "" is a
// quote; a lone quote that neither ends the cell nor doubles is taken as
// written (abook does not double them). When no quote closes the cell, the
// scanner is left at the line after the one the cell began on.
bool ReadQuotedCell(CsvScanner& s, std::string& cell) {
  const std::string_view text = s.text;
  size_t resumeAt = text.size();
  int resumeLine = s.line;
  bool crossedLine = false;
  ++s.at;
  for (;;) {
    const size_t stop = std::min(text.find_first_of("\"\r\n", s.at), text.size());
    cell.append(text.substr(s.at, stop - s.at));
    s.at = stop;
    if (s.at == text.size()) {
      s.reachedEnd = true;
      break;
    }
    if (text[s.at] == '"') {
      if (s.at + 1 == text.size()) s.reachedEnd = true;
      if (s.at + 1 < text.size() && text[s.at + 1] == '"') {
        cell += '"';
        s.at += 2;
      } else if (EndsQuotedCell(s, s.at + 1)) {
        ++s.at;
        return true;
      } else {
        cell += '"';
        ++s.at;
      }
      continue;
    }
    if (s.quotesEndAtLineEnd) break;
    const size_t lineEnd = s.at;
    SkipLineEnd(s);
    cell.append(text.substr(lineEnd, s.at - lineEnd));
    if (!crossedLine) {
      crossedLine = true;
      resumeAt = s.at;
      resumeLine = s.line;
    }
  }
  if (s.quotesEndAtLineEnd) {
    if (s.at < text.size()) SkipLineEnd(s);
  } else {
    s.at = resumeAt;
    s.line = resumeLine;
    s.quotesEndAtLineEnd = true;
  }
  return false;
}

}  // namespace

std::optional<std::vector<std::string>> ScannedRow(CsvScanner& s,
                                                   std::vector<ReadProblem>& problems) {
  const std::string_view text = s.text;
  const char unquotedStops[] = {s.separator, '\r', '\n'};
  const std::string_view stops(unquotedStops, 3);
  const size_t rowStart = s.at;
  std::vector<std::string> row;
  for (;;) {
    std::string& cell = row.emplace_back();
    if (s.at < text.size() && text[s.at] == '"') {
      const int cellLine = s.line;
      if (!ReadQuotedCell(s, cell)) {
        problems.push_back({cellLine, "quote not closed: the row is left out"});
        return std::nullopt;
      }
    } else {
      // Blanks before a text not quoted pad the table ("a, b"); blanks a
      // text starts with are quoted, as CsvRow writes them.
      const size_t stop = std::min(text.find_first_of(stops, s.at), text.size());
      if (stop == text.size()) s.reachedEnd = true;
      const size_t start = std::min(text.find_first_not_of(" \t", s.at), stop);
      cell.assign(text.substr(start, stop - start));
      s.at = stop;
    }
    if (s.at < text.size() && text[s.at] == s.separator) {
      ++s.at;
      continue;
    }
    if (s.at < text.size()) SkipLineEnd(s);
    break;
  }
  if (!platform::IsUtf8(text.substr(rowStart, s.at - rowStart))) {
    for (std::string& cell : row) cell = platform::Windows1252ToUtf8(cell);
  }
  return row;
}
