// What the tests of the companion command share: tables written as the
// program leaves them, their records read back, and the real binary run.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/record_model.h"
#include "support/run_command.h"
#include "support/test_program.h"
#include "toolkit/screen.h"

// Builds, changes and reads back the program's data and key files on disk through the program's
// own record functions, and runs the command binary against them. Each helper opens a local
// RecordStore, works on it and closes it, so the files carry the state from one call to the next.
// The edit helpers go through ChangeTable, which loads the key table, applies a callback and saves
// the table again. TableRecords and TextsOf give the same raw text form, so a test can compare
// stored records with expected ones directly.
inline const std::string kCards = ADDRIBOX_CARDS_BINARY;
// Debian's Python, which has Debian's vobject; another python3 may come first on PATH.
inline const std::string kDebianPython = "/usr/bin/python3";

// The twelve fields in file order.
using Fields = std::array<std::string, 12>;
// Index i here names the field that Fields[i] fills, so both must keep one order. The first name
// comes first: {"Ann", "Lee"} is listed as "Lee, Ann", and strings left out of the braces are
// empty.
constexpr FieldSpan kFieldOrder[12] = {
    name_field::kFirstName, name_field::kLastName, name_field::kTitle,  name_field::kStreet,
    name_field::kSuite,     name_field::kCity,     name_field::kState,  name_field::kZip,
    name_field::kPhone1,    name_field::kPhone2,   name_field::kNotes1, name_field::kNotes2};

inline NameRecord RecordOf(const Fields& fields) {
  NameRecord record;
  // Blanks go in first so that bytes no field writes are defined and compare equal between
  // records.
  record.fill(' ');
  for (int i = 0; i < 12; ++i) SetField(record, kFieldOrder[i], fields[i]);
  return record;
}

// A record of the fields named, the others blank.
inline NameRecord RecordWith(std::initializer_list<std::pair<FieldSpan, std::string_view>> fields) {
  NameRecord record;
  record.fill(' ');
  for (const auto& [field, text] : fields) SetField(record, field, text);
  return record;
}

// The folder and the file name are simply joined, so `home` must end in a slash. User "bob" gives
// ADDRKEYS.bob, no user ADDRIBOX.KEY.
inline std::string KeyFileOf(const std::string& home, const std::string& user = "") {
  return home + (user.empty() ? "ADDRIBOX.KEY" : "ADDRKEYS." + user);
}

inline std::string DataFileOf(const std::string& home, const std::string& user = "") {
  return home + (user.empty() ? "ADDRIBOX.DAT" : "ADDRDATA." + user);
}

// Writes a table as the program would leave it: records 2, 3, ... and
// their entries, listed last name first.
inline void WriteTable(const std::string& home, const std::vector<Fields>& contacts,
                       const std::string& user = "") {
  RecordStore store;
  // A failed ASSERT leaves only this helper; the calling test runs on.
  ASSERT_TRUE(OpenDataFile(store, DataFileOf(home, user)));
  for (const Fields& fields : contacts) {
    const std::optional<Allocation> place = AllocateEntry(store.keys);
    ASSERT_TRUE(place);
    store.buffer = RecordOf(fields);
    WriteRecord(store, place->recordNumber);
    // The key entry is made from the buffer just written and carries the record number, which is
    // how a reader gets from the list to the data.
    store.keys.SetEntry(place->entry, *MakeKeyEntry(store.buffer, place->recordNumber, 'L'));
  }
  SaveKeyTable(store, KeyFileOf(home, user));
  CloseDataFile(store);
}

// The records of a table in table order, their twelve fields as stored.
inline std::vector<std::string> TableRecords(const std::string& home,
                                             const std::string& user = "") {
  std::vector<std::string> texts;
  // Without a key file there is no table: the result is empty and the data file is not opened.
  if (!FileExists(KeyFileOf(home, user))) return texts;
  RecordStore store;
  EXPECT_TRUE(OpenDataFile(store, DataFileOf(home, user)));
  LoadKeyTable(store, KeyFileOf(home, user));
  // Entries in use are taken to be contiguous from 2, so the first free one ends the walk.
  for (int k = 2; k <= kTableEntries && !IsFreeEntry(store.keys, k); ++k) {
    ReadRecord(store, RecordNumberOf(store.keys, k));
    // The text keeps its padding blanks, as in TextsOf.
    texts.emplace_back(store.buffer.data(), name_field::kTextBytes);
  }
  CloseDataFile(store);
  return texts;
}

inline std::vector<std::string> TextsOf(const std::vector<Fields>& table) {
  std::vector<std::string> texts;
  for (const Fields& fields : table) {
    const NameRecord record = RecordOf(fields);
    texts.emplace_back(record.data(), name_field::kTextBytes);
  }
  return texts;
}

// The command with HOME and USERID taken out of its environment.
inline CommandResult Cards(std::vector<std::string> arguments, const std::string& stdinBytes = "",
                           std::map<std::string, std::optional<std::string>> environment = {}) {
  arguments.insert(arguments.begin(), kCards);
  CommandInput input;
  input.stdinBytes = stdinBytes;
  input.environment = {{"HOME", std::nullopt}, {"USERID", std::nullopt}};
  // Applied after the defaults, so a caller can give HOME or USERID a value again.
  for (auto& [name, value] : environment) input.environment[name] = value;
  return RunCommand(arguments, input);
}

// The program's side changed as the program itself changes it.
inline void ChangeTable(const std::string& home, const std::function<void(RecordStore&)>& change) {
  // Only the files without a user name are changed here.
  RecordStore store;
  ASSERT_TRUE(OpenDataFile(store, home + "ADDRIBOX.DAT"));
  LoadKeyTable(store, home + "ADDRIBOX.KEY");
  change(store);
  SaveKeyTable(store, home + "ADDRIBOX.KEY");
  CloseDataFile(store);
}

// Finds the first entry whose last name matches exactly, padding aside, and leaves that record in
// the store's buffer. With no match the test is marked failed and 0 comes back, which is below the
// first entry searched.
inline int EntryOfLastName(RecordStore& store, const std::string& lastName) {
  for (int k = 2; k <= kTableEntries && !IsFreeEntry(store.keys, k); ++k) {
    ReadRecord(store, RecordNumberOf(store.keys, k));
    if (TrimRight(GetField(store.buffer, name_field::kLastName)) == lastName) return k;
  }
  ADD_FAILURE() << "no " << lastName;
  return 0;
}

inline void EditRecord(const std::string& home, const std::string& lastName, const Fields& fields) {
  ChangeTable(home, [&](RecordStore& store) {
    const int entry = EntryOfLastName(store, lastName);
    const int number = RecordNumberOf(store.keys, entry);
    store.buffer = RecordOf(fields);
    WriteRecord(store, number);
    // The entry repeats the name and phone number, so it is rebuilt along with the record;
    // otherwise the list would show the old ones.
    store.keys.SetEntry(entry, *MakeKeyEntry(store.buffer, number, 'L'));
  });
}

inline void DeleteName(const std::string& home, const std::string& lastName) {
  ChangeTable(home, [&](RecordStore& store) {
    const int entry = EntryOfLastName(store, lastName);
    // Read before RemoveEntry, while the entry still gives the number of the record to blank.
    const int number = RecordNumberOf(store.keys, entry);
    RemoveEntry(store.keys, entry);
    BlankRecordFields(store.buffer);
    WriteRecord(store, number);
  });
}

inline void AddName(const std::string& home, const Fields& fields) {
  ChangeTable(home, [&](RecordStore& store) {
    const std::optional<Allocation> place = AllocateEntry(store.keys);
    // Inside the lambda a failure returns to ChangeTable, which still saves and closes the files.
    ASSERT_TRUE(place);
    store.buffer = RecordOf(fields);
    WriteRecord(store, place->recordNumber);
    store.keys.SetEntry(place->entry, *MakeKeyEntry(store.buffer, place->recordNumber, 'L'));
  });
}
