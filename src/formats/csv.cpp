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

namespace {

// ---------------------------------------------------------------------------
// Rows.

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Spreadsheets in countries with a decimal comma write semicolons, some
// exports tabs: the header row has more of its separator than of the others.
// `whole` says whether the header row's end was in `text`.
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

void SkipLineEnd(CsvScanner& s) {
  if (s.text[s.at] == '\r' && s.at + 1 == s.text.size()) s.reachedEnd = true;
  if (s.text[s.at] == '\r' && s.at + 1 < s.text.size() && s.text[s.at + 1] == '\n') ++s.at;
  ++s.at;
  ++s.line;
}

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

// One row from s.at on, or nothing for a row left out; s.at is then past
// it. Its cells are UTF-8: a row that is not is windows-1252.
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

namespace {

// ---------------------------------------------------------------------------
// What a column holds, by its name.

enum class Role {
  kIgnored,
  kFirstName,
  kMiddleName,
  kLastName,
  kTitle,
  kSuffix,
  kFullName,
  kOrganization,
  kNotes,
  kNotesLine,  // our own export's "Notes 1" and "Notes 2": the line of the record it holds
  kPhone,
  kPhoneLabel,  // Google's "Phone 1 - Type": the kind of the numbers beside it
  kAddress,
  kAddressLabel,
};

enum Part { kStreet, kExtended, kPoBox, kCity, kRegion, kPostalCode, kCountry, kFormatted, kParts };

// The order addresses are given in: home before work.
enum class AddressKind { kPlain, kHome, kWork, kOther };

struct ColumnMeaning {
  Role role = Role::kIgnored;
  Part part = kStreet;
  const char* types = "";  // space-separated, of a phone or address column
  int preference = 0;
  // The columns of one address ("home", "address1"), or one of Google's
  // numbered phones ("phone1").
  std::string group;
  AddressKind kind = AddressKind::kPlain;
  int number = 0;          // of a numbered column; of a notes line, 1 or 2
  bool numbered = false;  // Google's: " ::: " parts several values of one kind
  int recordField = 0;    // our own export's "Phone 1" and "Phone 2": 1 or 2
};

// Lower case letters and digits only: "E-mail Address", "e-mail address" and
// "EmailAddress" are one name, so are "Home ZipCode" and "home zip code".
std::string Normalized(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') {
      key += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               static_cast<uint8_t>(c) >= 0x80) {
      key += c;
    }
  }
  return key;
}

struct RoleName {
  const char* name;
  Role role;
  int number = 0;
};
// "First Name", "Last Name", "Title", "Notes 1" and "Notes 2" here, and
// "Street", "Suite", "City", "State", "Zip", "Phone 1" and "Phone 2" below,
// are the columns of our own export (kRecordTextNames, contact_record.h).
constexpr RoleName kRoleNames[] = {
    {"First Name", Role::kFirstName},
    {"Given Name", Role::kFirstName},
    {"Middle Name", Role::kMiddleName},
    {"Additional Name", Role::kMiddleName},
    {"Last Name", Role::kLastName},
    {"Family Name", Role::kLastName},
    {"Surname", Role::kLastName},
    {"Title", Role::kTitle},
    {"Name Prefix", Role::kTitle},
    {"Prefix", Role::kTitle},
    {"Suffix", Role::kSuffix},
    {"Name Suffix", Role::kSuffix},
    {"Name", Role::kFullName},
    {"Full Name", Role::kFullName},
    {"Display Name", Role::kFullName},
    {"Company", Role::kOrganization},
    {"Company Name", Role::kOrganization},
    {"Organization", Role::kOrganization},
    {"Organisation", Role::kOrganization},
    {"Organization Name", Role::kOrganization},
    {"Notes", Role::kNotes},
    {"Note", Role::kNotes},
    {"Notes 1", Role::kNotesLine, 1},
    {"Notes 2", Role::kNotesLine, 2},
};

struct PhoneName {
  const char* name;
  const char* types;
  int preference;
  int recordField = 0;
};
constexpr PhoneName kPhoneNames[] = {
    {"Phone 1", "", 1, 1},  // our own export's preferred number
    {"Phone 2", "", 0, 2},
    {"Phone", "", 0},
    {"Telephone", "", 0},
    {"Tel", "", 0},
    {"Phone Number", "", 0},
    {"Telephone Number", "", 0},
    {"Primary Phone", "", 1},
    {"Mobile", "cell", 0},
    {"Cell", "cell", 0},
    {"Mobile Phone", "cell", 0},
    {"Cell Phone", "cell", 0},
    {"Mobile Number", "cell", 0},
    {"Home Phone", "home", 0},
    {"Home Phone 2", "home", 0},
    {"Business Phone", "work", 0},
    {"Business Phone 2", "work", 0},
    {"Work Phone", "work", 0},
    {"Company Main Phone", "work", 0},
    {"Other Phone", "", 0},
    {"Car Phone", "car", 0},
    {"Radio Phone", "", 0},
    {"Callback", "", 0},
    {"ISDN", "isdn", 0},
    {"TTY/TDD Phone", "textphone", 0},
    {"Fax", "fax", 0},
    {"Fax Number", "fax", 0},
    {"Home Fax", "home fax", 0},
    {"Business Fax", "work fax", 0},
    {"Work Fax", "work fax", 0},
    {"Other Fax", "fax", 0},
    {"Pager", "pager", 0},
    {"Pager Number", "pager", 0},
};

struct PartName {
  const char* name;
  Part part;
};
constexpr PartName kPartNames[] = {
    {"Street", kStreet},
    {"Street Address", kStreet},
    {"Address", kStreet},
    {"Address 1", kStreet},
    {"Address Line 1", kStreet},
    {"Street 2", kExtended},
    {"Street 3", kExtended},
    {"Address 2", kExtended},
    {"Address 3", kExtended},
    {"Address Line 2", kExtended},
    {"Address Line 3", kExtended},
    {"Suite", kExtended},
    {"Extended Address", kExtended},
    {"PO Box", kPoBox},
    {"Address PO Box", kPoBox},
    {"City", kCity},
    {"Town", kCity},
    {"State", kRegion},
    {"Region", kRegion},
    {"Province", kRegion},
    {"Zip", kPostalCode},
    {"Zip Code", kPostalCode},
    {"Postal Code", kPostalCode},
    {"Postcode", kPostalCode},
    {"Country", kCountry},
    {"Country/Region", kCountry},
    {"Formatted", kFormatted},
};

struct KindName {
  const char* prefix;  // of the part names: "Home Street", "Business City"
  AddressKind kind;
  const char* types;
};
constexpr KindName kKindNames[] = {
    {"", AddressKind::kPlain, ""},
    {"Home", AddressKind::kHome, "home"},
    {"Business", AddressKind::kWork, "work"},
    {"Work", AddressKind::kWork, "work"},
    {"Other", AddressKind::kOther, ""},
};

using HeaderDictionary = std::unordered_map<std::string, ColumnMeaning>;

HeaderDictionary MakeHeaderDictionary() {
  HeaderDictionary dictionary;
  for (const RoleName& entry : kRoleNames) {
    ColumnMeaning& meaning = dictionary[Normalized(entry.name)];
    meaning.role = entry.role;
    meaning.number = entry.number;
  }
  for (const PhoneName& entry : kPhoneNames) {
    ColumnMeaning& meaning = dictionary[Normalized(entry.name)];
    meaning.role = Role::kPhone;
    meaning.types = entry.types;
    meaning.preference = entry.preference;
    meaning.recordField = entry.recordField;
  }
  for (const KindName& kind : kKindNames) {
    for (const PartName& part : kPartNames) {
      const std::string key = Normalized(kind.prefix) + Normalized(part.name);
      if (dictionary.contains(key)) continue;  // "Other Phone" is no part of an address
      ColumnMeaning& meaning = dictionary[key];
      meaning.role = Role::kAddress;
      meaning.part = part.part;
      meaning.types = kind.types;
      meaning.group = Normalized(kind.prefix);
      meaning.kind = kind.kind;
    }
  }
  return dictionary;
}

// Google's numbered columns: "Address 2 - City", "Phone 1 - Value",
// "Phone 1 - Type" (later "Label"), "Organization 1 - Name".
bool ReadNumberedName(const std::string& key, ColumnMeaning& meaning) {
  for (std::string_view stem : {"address", "phone", "organization"}) {
    if (!key.starts_with(stem)) continue;
    size_t end = stem.size();
    while (end < key.size() && end - stem.size() < 4 && key[end] >= '0' && key[end] <= '9') ++end;
    if (end == stem.size()) return false;
    const std::string_view rest = std::string_view(key).substr(end);
    const bool isLabel = rest == "type" || rest == "label";
    meaning.group = key.substr(0, end);
    meaning.number = std::stoi(key.substr(stem.size(), end - stem.size()));
    meaning.numbered = true;
    if (stem == "organization") {
      meaning.role = Role::kOrganization;
      return rest == "name";
    }
    if (stem == "phone") {
      meaning.role = isLabel ? Role::kPhoneLabel : Role::kPhone;
      return isLabel || rest == "value";
    }
    if (isLabel) {
      meaning.role = Role::kAddressLabel;
      return true;
    }
    for (const PartName& part : kPartNames) {
      if (rest == Normalized(part.name)) {
        meaning.role = Role::kAddress;
        meaning.part = part.part;
        return true;
      }
    }
    return false;
  }
  return false;
}

ColumnMeaning MeaningOfColumn(const HeaderDictionary& dictionary, std::string_view header) {
  const std::string key = Normalized(header);
  if (auto found = dictionary.find(key); found != dictionary.end()) return found->second;
  ColumnMeaning meaning;
  if (ReadNumberedName(key, meaning)) return meaning;
  return {};
}

struct AddressGroup {
  std::string key;
  AddressKind kind = AddressKind::kPlain;
  int number = 0;
  bool numbered = false;
  const char* types = "";
  int labelColumn = -1;
};

struct CsvLayout {
  std::vector<std::string> names;  // the header's cells
  std::vector<ColumnMeaning> columns;
  std::vector<int> groupOf;          // an address column's group
  std::vector<int> labelColumnOf;    // a numbered phone's label column
  std::vector<AddressGroup> groups;  // in the order their addresses are given
  bool knowsAContactColumn = false;  // a name, organisation, telephone or address
};

bool IsContactRole(Role role) {
  switch (role) {
    case Role::kFirstName:
    case Role::kMiddleName:
    case Role::kLastName:
    case Role::kFullName:
    case Role::kOrganization:
    case Role::kPhone:
    case Role::kAddress:
      return true;
    default:
      return false;
  }
}

CsvLayout LayoutOf(const HeaderDictionary& dictionary, const std::vector<std::string>& header) {
  CsvLayout layout;
  layout.names = header;
  for (const std::string& name : header) {
    layout.columns.push_back(MeaningOfColumn(dictionary, name));
    layout.knowsAContactColumn |= IsContactRole(layout.columns.back().role);
  }
  std::unordered_map<std::string, int> groupIndex;  // by key, once sorted
  for (const ColumnMeaning& meaning : layout.columns) {
    if (meaning.role != Role::kAddress && meaning.role != Role::kAddressLabel) continue;
    if (!groupIndex.emplace(meaning.group, 0).second) continue;
    AddressGroup group;
    group.key = meaning.group;
    group.kind = meaning.kind;
    group.number = meaning.number;
    group.numbered = meaning.numbered;
    group.types = meaning.types;
    layout.groups.push_back(group);
  }
  std::stable_sort(layout.groups.begin(), layout.groups.end(),
                   [](const AddressGroup& a, const AddressGroup& b) {
                     return a.kind != b.kind ? a.kind < b.kind : a.number < b.number;
                   });
  for (size_t g = 0; g < layout.groups.size(); ++g) {
    groupIndex[layout.groups[g].key] = static_cast<int>(g);
  }
  const int count = static_cast<int>(header.size());
  std::unordered_map<std::string, int> phoneLabels;  // Google's "phone1": its label column
  for (int column = 0; column < count; ++column) {
    if (layout.columns[column].role == Role::kPhoneLabel) {
      phoneLabels.emplace(layout.columns[column].group, column);
    }
  }
  layout.groupOf.assign(count, -1);
  layout.labelColumnOf.assign(count, -1);
  for (int column = 0; column < count; ++column) {
    const ColumnMeaning& meaning = layout.columns[column];
    if (meaning.role == Role::kAddress) layout.groupOf[column] = groupIndex[meaning.group];
    if (meaning.role == Role::kAddressLabel &&
        layout.groups[groupIndex[meaning.group]].labelColumn < 0) {
      layout.groups[groupIndex[meaning.group]].labelColumn = column;
    }
    if (meaning.role == Role::kPhone && meaning.numbered) {
      if (auto label = phoneLabels.find(meaning.group); label != phoneLabels.end()) {
        layout.labelColumnOf[column] = label->second;
      }
    }
  }
  return layout;
}

// abook's "csv" export has no header: name, e-mail, telephone, notes,
// nickname, each quoted. Its "allcsv" one has a header ("#"name",...)
// of names known here.
constexpr const char* kAbookColumns[] = {"name", "email", "phone", "notes", "nick"};

bool IsAbookRow(const std::vector<std::string>& row) {
  return row.size() == std::size(kAbookColumns) && !row[0].empty() &&
         (row[1].empty() || row[1].find('@') != std::string::npos);
}

// ---------------------------------------------------------------------------
// A row's contact.

std::vector<std::string_view> LinesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find_first_of("\r\n", start), text.size());
    lines.push_back(text.substr(start, end - start));
    if (end == text.size()) break;
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}

// A cell for a one-line field: its lines trimmed, the blank ones left out,
// the others joined; the blanks the text starts with are kept, as a record
// keeps "  12 Main St".
std::string OneLine(std::string_view text, std::string_view joiner) {
  std::string line;
  for (std::string_view piece : LinesOf(text)) {
    const std::string_view trimmed = TrimmedBlanks(piece);
    if (trimmed.empty()) continue;
    if (!line.empty()) line += joiner;
    line += line.empty() ? piece.substr(0, piece.find_last_not_of(" \t") + 1) : trimmed;
  }
  return line;
}

void SetOnce(std::string& field, std::string_view cell) {
  if (field.empty()) field = OneLine(cell, " ");
}

// Google's " ::: " between several values of one kind.
std::vector<std::string_view> ValuesOf(std::string_view cell, bool numbered) {
  std::vector<std::string_view> values;
  if (!numbered) return {cell};
  size_t start = 0;
  for (;;) {
    const size_t end = cell.find(":::", start);
    const size_t length = end == std::string_view::npos ? end : end - start;
    values.push_back(TrimmedBlanks(cell.substr(start, length)));
    if (end == std::string_view::npos) return values;
    start = end + 3;
  }
}

struct TypeWord {
  const char* word;
  const char* type;
};
constexpr TypeWord kTypeWords[] = {
    {"mobile", "cell"},   {"cell", "cell"}, {"home", "home"},   {"work", "work"},
    {"business", "work"}, {"fax", "fax"},   {"pager", "pager"}, {"voice", "voice"},
    {"car", "car"},       {"isdn", "isdn"},
};

std::vector<std::string> TypesOf(std::string_view spaced) {
  std::vector<std::string> types;
  size_t start = 0;
  while (start < spaced.size()) {
    const size_t end = std::min(spaced.find(' ', start), spaced.size());
    if (end > start) types.emplace_back(spaced.substr(start, end - start));
    start = end + 1;
  }
  return types;
}

// A Google label: "* Mobile" (the star marks the primary), "Work Fax",
// "Home"; words that are no vCard type are left out. A label is a word or
// two: only its start is read (a row may give one label to many columns).
std::vector<std::string> TypesOfLabel(std::string_view label, int& preference) {
  label = TrimmedBlanks(label.substr(0, 100));
  if (label.starts_with('*')) preference = 1;
  std::vector<std::string> types;
  std::string word;
  for (size_t at = 0; at <= label.size(); ++at) {
    const char c = at < label.size() ? label[at] : ' ';
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      word += static_cast<char>(c | 0x20);
      continue;
    }
    for (const TypeWord& entry : kTypeWords) {
      if (word == entry.word && std::find(types.begin(), types.end(), entry.type) == types.end()) {
        types.emplace_back(entry.type);
      }
    }
    word.clear();
  }
  return types;
}

void AddPhones(CardContact& contact, const ColumnMeaning& meaning, std::string_view cell,
               std::string_view label) {
  int preference = meaning.preference;
  const std::vector<std::string> types =
      meaning.numbered ? TypesOfLabel(label, preference) : TypesOf(meaning.types);
  for (std::string_view value : ValuesOf(cell, meaning.numbered)) {
    std::string number = OneLine(value, " ");
    if (number.empty()) continue;
    contact.phones.push_back({std::move(number), types, preference, -1, meaning.recordField});
    preference = 0;  // of several numbers of one label, the first is the starred one
  }
}

// "Springfield, IL 62701-1234" into city, state and zip; false when the line
// is not of that shape.
bool ReadCityLine(std::string_view line, CardAddress& address) {
  line = TrimmedBlanks(line);
  const size_t zipStart = line.find_last_of(' ');
  if (zipStart == std::string_view::npos) return false;
  const std::string_view zip = line.substr(zipStart + 1);
  const int digits = static_cast<int>(
      std::count_if(zip.begin(), zip.end(), [](char c) { return c >= '0' && c <= '9'; }));
  if ((digits != 5 && digits != 9) ||
      zip.find_first_not_of("0123456789-") != std::string_view::npos) {
    return false;
  }
  std::string_view rest = TrimmedBlanks(line.substr(0, zipStart));
  const size_t stateStart = rest.find_last_of(" ,");
  if (stateStart == std::string_view::npos) return false;
  const std::string_view state = rest.substr(stateStart + 1);
  if (state.size() != 2) return false;
  std::string_view city = TrimmedBlanks(rest.substr(0, stateStart));
  if (city.ends_with(',')) city = TrimmedBlanks(city.substr(0, city.size() - 1));
  address.city = city;
  address.region = state;
  address.postalCode = zip;
  return true;
}

// An address given only as its formatted text (Google's "Formatted"): the
// street on the first line, the city line found from the end (a country
// may follow it); else the lines after the first are the city.
void ReadFormattedAddress(std::string_view formatted, CardAddress& address) {
  std::vector<std::string_view> lines;
  for (std::string_view line : LinesOf(formatted)) {
    if (!TrimmedBlanks(line).empty()) lines.push_back(TrimmedBlanks(line));
  }
  if (lines.empty()) return;
  address.street = lines[0];
  for (size_t cityLine = lines.size() - 1; cityLine >= 1 && cityLine + 2 >= lines.size();
       --cityLine) {
    if (!ReadCityLine(lines[cityLine], address)) continue;
    for (size_t i = 1; i < cityLine; ++i) {
      if (!address.extended.empty()) address.extended += ", ";
      address.extended += lines[i];
    }
    if (cityLine + 1 < lines.size()) address.country = lines[cityLine + 1];
    return;
  }
  for (size_t i = 1; i < lines.size(); ++i) {
    if (!address.city.empty()) address.city += ", ";
    address.city += lines[i];
  }
}

using AddressCells = std::array<std::string, kParts>;  // the raw text of each part, by line

void AddAddresses(CardContact& contact, const AddressGroup& group, const AddressCells& cells,
                  std::string_view label) {
  std::array<std::vector<std::string_view>, kParts> values;
  size_t count = 0;
  for (int part = 0; part < kParts; ++part) {
    values[part] = ValuesOf(cells[part], group.numbered);
    count = std::max(count, values[part].size());
  }
  int preference = 0;
  const std::vector<std::string> types =
      group.numbered ? TypesOfLabel(label, preference) : TypesOf(group.types);
  for (size_t k = 0; k < count; ++k) {
    auto value = [&](int part) {
      return k < values[part].size() ? values[part][k] : std::string_view();
    };
    CardAddress address;
    // A street of two lines: the second is the suite or apartment.
    std::string extended(value(kExtended));
    const std::vector<std::string_view> streetLines = LinesOf(value(kStreet));
    address.street = OneLine(streetLines[0], " ");
    for (size_t i = 1; i < streetLines.size(); ++i) extended += "\n" + std::string(streetLines[i]);
    address.extended = OneLine(extended, ", ");
    address.poBox = OneLine(value(kPoBox), ", ");
    address.city = OneLine(value(kCity), ", ");
    address.region = OneLine(value(kRegion), ", ");
    address.postalCode = OneLine(value(kPostalCode), ", ");
    address.country = OneLine(value(kCountry), ", ");
    const bool structured = !address.street.empty() || !address.extended.empty() ||
                            !address.poBox.empty() || !address.city.empty() ||
                            !address.region.empty() || !address.postalCode.empty() ||
                            !address.country.empty();
    if (!structured) {
      if (IsWhitespace(value(kFormatted))) continue;
      ReadFormattedAddress(value(kFormatted), address);
    }
    address.types = types;
    address.preference = preference;
    preference = 0;
    contact.addresses.push_back(std::move(address));
  }
}

void AddNotes(CardContact& contact, std::string_view cell) {
  for (std::string_view line : LinesOf(cell)) {
    const size_t end = line.find_last_not_of(" \t");
    if (end != std::string_view::npos) contact.notes.emplace_back(line.substr(0, end + 1));
  }
}

// "Notes 1" and "Notes 2" before the other notes, each in its line: a
// second line without a first stays the second.
void AddNotesLines(CardContact& contact, const std::array<std::string_view, 2>& cells) {
  if (IsWhitespace(cells[0]) && IsWhitespace(cells[1])) return;
  CardContact lines;
  for (std::string_view cell : cells) {
    const size_t before = lines.notes.size();
    AddNotes(lines, cell);
    if (lines.notes.size() == before) lines.notes.emplace_back();
  }
  while (!lines.notes.empty() && lines.notes.back().empty()) lines.notes.pop_back();
  contact.notes.insert(contact.notes.begin(), lines.notes.begin(), lines.notes.end());
}

// Only the row's own cells are visited (a short row under a wide header
// costs its length, not the header's).
CardContact ContactOfRow(const CsvLayout& layout, const std::vector<std::string>& row, int line) {
  CardContact contact;
  contact.line = line;
  std::string middleName;
  std::array<std::string_view, 2> notesLines;
  std::unordered_map<int, AddressCells> addressCells;  // by group, those the row has
  auto cellAt = [&](int column) -> std::string_view {
    if (column < 0 || static_cast<size_t>(column) >= row.size()) return {};
    return row[column];  // (a ?: with "" would make a temporary string of the cell)
  };
  const size_t cells = std::min(row.size(), layout.columns.size());
  for (size_t column = 0; column < cells; ++column) {
    const std::string_view cell = row[column];
    if (IsWhitespace(cell)) continue;
    const ColumnMeaning& meaning = layout.columns[column];
    switch (meaning.role) {
      case Role::kFirstName:
        SetOnce(contact.firstName, cell);
        break;
      case Role::kMiddleName:
        SetOnce(middleName, cell);
        break;
      case Role::kLastName:
        SetOnce(contact.lastName, cell);
        break;
      case Role::kTitle:
        SetOnce(contact.title, cell);
        break;
      case Role::kSuffix:
        SetOnce(contact.suffix, cell);
        break;
      case Role::kFullName:
        SetOnce(contact.formattedName, cell);
        break;
      case Role::kOrganization:
        SetOnce(contact.organization, cell);
        break;
      case Role::kNotes:
        AddNotes(contact, cell);
        break;
      case Role::kNotesLine:
        if (notesLines[meaning.number - 1].empty()) notesLines[meaning.number - 1] = cell;
        break;
      case Role::kPhone:
        AddPhones(contact, meaning, cell, cellAt(layout.labelColumnOf[column]));
        break;
      case Role::kAddress: {
        std::string& text = addressCells[layout.groupOf[column]][meaning.part];
        if (!text.empty()) text += '\n';  // "Street 2" and "Street 3" are lines of one part
        text += cell;
        break;
      }
      case Role::kIgnored:
      case Role::kPhoneLabel:
      case Role::kAddressLabel:
        break;
    }
  }
  AddNotesLines(contact, notesLines);
  // A name record has no middle name: it goes with the first.
  if (!middleName.empty()) {
    contact.firstName += contact.firstName.empty() ? middleName : " " + middleName;
  }
  std::vector<int> groups;
  for (const auto& [group, parts] : addressCells) groups.push_back(group);
  std::sort(groups.begin(), groups.end());
  for (int g : groups) {
    const AddressGroup& group = layout.groups[g];
    AddAddresses(contact, group, addressCells[g], cellAt(group.labelColumn));
  }
  return contact;
}

}  // namespace

std::vector<std::string> ReadCsvContactsFrom(TextInput& input, const ContactHandlers& handlers) {
  auto isBlankRow = [](const std::vector<std::string>& row) {
    return std::all_of(row.begin(), row.end(),
                       [](const std::string& cell) { return IsWhitespace(cell); });
  };
  const HeaderDictionary dictionary = MakeHeaderDictionary();
  bool headerSeen = false;
  std::optional<CsvLayout> layout;  // once the header row knew a contact column
  std::vector<bool> hasText;
  bool extraReported = false;
  auto takeContact = [&](const std::vector<std::string>& row, int line) {
    for (size_t column = 0; column < row.size() && column < hasText.size(); ++column) {
      if (!hasText[column] && !IsWhitespace(row[column])) hasText[column] = true;
    }
    if (!extraReported && row.size() > layout->columns.size() &&
        !std::all_of(row.begin() + layout->columns.size(), row.end(),
                     [](const std::string& cell) { return IsWhitespace(cell); })) {
      handlers.problem({line, "row has " + std::to_string(row.size()) + " cells, the header " +
                                  std::to_string(layout->columns.size()) +
                                  ": the cells past the header are ignored"});
      extraReported = true;
    }
    handlers.contact(ContactOfRow(*layout, row, line));
  };
  auto takeRow = [&](std::vector<std::string>&& row, int line) {
    if (isBlankRow(row)) return;
    if (headerSeen) {
      if (layout) takeContact(row, line);
      return;
    }
    headerSeen = true;
    CsvLayout found = LayoutOf(dictionary, row);
    bool headerIsContact = false;
    if (!found.knowsAContactColumn && IsAbookRow(row)) {
      found = LayoutOf(dictionary, {std::begin(kAbookColumns), std::end(kAbookColumns)});
      headerIsContact = true;
    }
    if (!found.knowsAContactColumn) {
      handlers.problem({line, "no column of names, telephones or addresses"});
      return;
    }
    layout = std::move(found);
    hasText.assign(layout->columns.size(), false);
    if (headerIsContact) takeContact(row, line);
  };
  ReadCsvRows(input, {takeRow, handlers.problem});
  std::vector<std::string> ignored;
  if (!layout) return ignored;
  // Columns that held something we do not keep, once each.
  std::set<std::string> named;
  for (size_t column = 0; column < layout->columns.size(); ++column) {
    if (layout->columns[column].role != Role::kIgnored || !hasText[column]) continue;
    std::string name(TrimmedBlanks(layout->names[column]));
    if (name.empty()) name = "column " + std::to_string(column + 1);
    if (named.insert(name).second) ignored.push_back(std::move(name));
  }
  return ignored;
}

ContactsRead ReadCsvContacts(std::string_view bytes) {
  ContactsRead read;
  TextInput input = TextInputOf(bytes);
  read.ignored = ReadCsvContactsFrom(
      input, {[&](CardContact&& contact) { read.contacts.push_back(std::move(contact)); },
              [&](ReadProblem&& problem) { read.problems.push_back(std::move(problem)); }});
  std::stable_sort(read.problems.begin(), read.problems.end(),
                   [](const ReadProblem& a, const ReadProblem& b) { return a.line < b.line; });
  return read;
}
