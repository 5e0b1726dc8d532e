// What the columns of a contacts table hold, known by their names in the
// header row: the names our own export, Google, Outlook, Thunderbird, abook
// and hand-made tables give them, and the layout of a table's columns.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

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

using HeaderDictionary = std::unordered_map<std::string, ColumnMeaning>;

// The meanings of the column names, by their normalized form.
HeaderDictionary MakeHeaderDictionary();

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

// The meaning of each column of a header row, its addresses grouped.
CsvLayout LayoutOf(const HeaderDictionary& dictionary, const std::vector<std::string>& header);
// abook's "csv" export has no header: name, e-mail, telephone, notes,
// nickname, each quoted. Its "allcsv" one has a header ("#"name",...)
// of names known here.
constexpr const char* kAbookColumns[] = {"name", "email", "phone", "notes", "nick"};
// A row of that export.
bool IsAbookRow(const std::vector<std::string>& row);
