// A row's contact: the cells of the columns that hold a field read into it.
#include "formats/csv_contacts.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <unordered_map>

#include "base/text.h"
#include "base/utf8.h"
#include "formats/csv.h"
#include "formats/csv_columns.h"

namespace {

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
  for (size_t part = 0; part < kParts; ++part) {
    values[part] = ValuesOf(cells[part], group.numbered);
    count = std::max(count, values[part].size());
  }
  int preference = 0;
  const std::vector<std::string> types =
      group.numbered ? TypesOfLabel(label, preference) : TypesOf(group.types);
  for (size_t k = 0; k < count; ++k) {
    auto value = [&](size_t part) {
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
    // (a ?: with "" would make a temporary string of the cell)
    return row[static_cast<size_t>(column)];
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
        if (notesLines[static_cast<size_t>(meaning.number - 1)].empty())
          notesLines[static_cast<size_t>(meaning.number - 1)] = cell;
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
    const AddressGroup& group = layout.groups[static_cast<size_t>(g)];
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
        !std::all_of(row.begin() + static_cast<std::ptrdiff_t>(layout->columns.size()), row.end(),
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
