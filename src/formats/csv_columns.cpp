// The column dictionary: the names of the columns of contacts tables.
#include "formats/csv_columns.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <unordered_map>

#include "base/text.h"
#include "base/utf8.h"

namespace {

// Lower case letters and digits only: "E-mail Address", "e-mail address" and
// "EmailAddress" are one name, so are "Home ZipCode" and "home zip code".
std::string Normalized(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') {
      key += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               static_cast<uint8_t>(c) >= 0x80) {
      // Bytes of 0x80 and above belong to UTF-8 sequences and are kept as they are, so accented
      // letters stay in the key but are not lowered: "É" and "é" give different keys.
      key += c;
    }
  }
  // A name of blanks and punctuation alone gives an empty key; no table entry has that key, so
  // such a column ends up kIgnored.
  return key;
}

// `number` matters for the notes lines: ContactOfRow uses number - 1 as an index into an array of
// two, so it has to be 1 or 2 there.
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

// `types` is split at spaces, so "home fax" gives a number two types. `recordField` is passed on
// unchanged to each phone read from the column.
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

// Several names may share a part: ContactOfRow joins their cells with line ends in column order,
// so "Address 2" and "Address 3" become two lines of kExtended.
struct PartName {
  const char* name;
  Part part;
};
// Serves two lookups: with a kind's prefix in MakeHeaderDictionary, and as the text after the
// number in ReadNumberedName. A name added here is known in both forms.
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

// The prefix also becomes the group. "Business" and "Work" share a kind but not a prefix, so a
// table with columns of both gets two work addresses.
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

}  // namespace

HeaderDictionary MakeHeaderDictionary() {
  HeaderDictionary dictionary;
  for (const RoleName& entry : kRoleNames) {
    // Creates the entry or returns the one there, so of two names with the same key the later
    // would overwrite the earlier.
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
  // Comes after the roles and phones because it gives way to keys already taken. The empty prefix
  // yields the bare names, in the group with the empty key.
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

namespace {

// Google's numbered columns: "Address 2 - City", "Phone 1 - Value",
// "Phone 1 - Type" (later "Label"), "Organization 1 - Name".
bool ReadNumberedName(const std::string& key, ColumnMeaning& meaning) {
  for (std::string_view stem : {"address", "phone", "organization"}) {
    if (!key.starts_with(stem)) continue;
    // At most four digits are taken, which keeps std::stoi below within range. A fifth digit falls
    // into `rest`, which then matches no known name.
    size_t end = stem.size();
    while (end < key.size() && end - stem.size() < 4 && key[end] >= '0' && key[end] <= '9') ++end;
    if (end == stem.size()) return false;
    const std::string_view rest = std::string_view(key).substr(end);
    const bool isLabel = rest == "type" || rest == "label";
    // The group is the stem with its number: "phone1value" and "phone1type" both give "phone1",
    // which is how LayoutOf pairs a value with its label.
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
    // Kind and types keep their defaults here: the types of a numbered address come from its label
    // cell in each row, not from the header.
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
  // The dictionary goes first, so a bare "Address 1" is a plain street column. "Address 1 - City"
  // has the key "address1city", which is not in it, and is read as numbered: group "address1",
  // number 1, part kCity.
  if (auto found = dictionary.find(key); found != dictionary.end()) return found->second;
  ColumnMeaning meaning;
  if (ReadNumberedName(key, meaning)) return meaning;
  // A failed ReadNumberedName may have filled `meaning` in part ("Organization 1 - Title" has
  // already set kOrganization), so a fresh, ignored meaning is returned instead.
  return {};
}

// Titles, suffixes, notes and labels do not count: a header with those alone is not taken for a
// contacts table by ReadCsvContactsFrom.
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

}  // namespace

CsvLayout LayoutOf(const HeaderDictionary& dictionary, const std::vector<std::string>& header) {
  CsvLayout layout;
  layout.names = header;
  for (const std::string& name : header) {
    layout.columns.push_back(MeaningOfColumn(dictionary, name));
    layout.knowsAContactColumn |= IsContactRole(layout.columns.back().role);
  }
  // Until the sort the zeros are placeholders and the map only tells which groups have been seen.
  std::unordered_map<std::string, int> groupIndex;  // by key, once sorted
  for (const ColumnMeaning& meaning : layout.columns) {
    if (meaning.role != Role::kAddress && meaning.role != Role::kAddressLabel) continue;
    // The first column of a group sets its kind, number and types. A label column makes a group
    // too, so the lookups further down find an index even when the label stands alone.
    if (!groupIndex.emplace(meaning.group, 0).second) continue;
    AddressGroup group;
    group.key = meaning.group;
    group.kind = meaning.kind;
    group.number = meaning.number;
    group.numbered = meaning.numbered;
    group.types = meaning.types;
    layout.groups.push_back(group);
  }
  // Kinds compare in the order of the AddressKind enumerators, then by number. Stability leaves
  // equal groups, such as "Business" and "Work", in header order. ContactOfRow adds addresses by
  // group index, so this is their order in the contact.
  std::stable_sort(layout.groups.begin(), layout.groups.end(),
                   [](const AddressGroup& a, const AddressGroup& b) {
                     return a.kind != b.kind ? a.kind < b.kind : a.number < b.number;
                   });
  // Indexes can be filled in only now, as sorting moved the groups.
  for (size_t g = 0; g < layout.groups.size(); ++g) {
    groupIndex[layout.groups[g].key] = static_cast<int>(g);
  }
  const int count = static_cast<int>(header.size());
  // Gathered in a pass of its own because a label may stand before or after its value column.
  // emplace keeps the first label of a group.
  std::unordered_map<std::string, int> phoneLabels;  // Google's "phone1": its label column
  for (int column = 0; column < count; ++column) {
    if (layout.columns[static_cast<size_t>(column)].role == Role::kPhoneLabel) {
      phoneLabels.emplace(layout.columns[static_cast<size_t>(column)].group, column);
    }
  }
  // -1 stands for none; ContactOfRow reads a label column of -1 as an empty cell.
  layout.groupOf.assign(static_cast<size_t>(count), -1);
  layout.labelColumnOf.assign(static_cast<size_t>(count), -1);
  for (int column = 0; column < count; ++column) {
    const ColumnMeaning& meaning = layout.columns[static_cast<size_t>(column)];
    if (meaning.role == Role::kAddress)
      layout.groupOf[static_cast<size_t>(column)] = groupIndex[meaning.group];
    if (meaning.role == Role::kAddressLabel &&
        layout.groups[static_cast<size_t>(groupIndex[meaning.group])].labelColumn < 0) {
      layout.groups[static_cast<size_t>(groupIndex[meaning.group])].labelColumn = column;
    }
    // Phones that are not numbered take their types from the dictionary and need no label column.
    if (meaning.role == Role::kPhone && meaning.numbered) {
      if (auto label = phoneLabels.find(meaning.group); label != phoneLabels.end()) {
        layout.labelColumnOf[static_cast<size_t>(column)] = label->second;
      }
    }
  }
  return layout;
}

// The size is checked first, so row[0] and row[1] exist. The "@" test tells a contact from an
// unknown five-column header, whose second cell would be a plain word.
bool IsAbookRow(const std::vector<std::string>& row) {
  return row.size() == std::size(kAbookColumns) && !row[0].empty() &&
         (row[1].empty() || row[1].find('@') != std::string::npos);
}
