// Names for the printing tests: contacts stored in a program's data file
// and key table, in the order given (the table order PrintRange walks).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "records/record_model.h"
#include "shell/program_context.h"

struct Contact {
  std::string last, first, title, street, suite, city, state, zip;
  std::string phone1, phone2, notes1, notes2;
};

// A contact with a plain address, for tests that only look at the names.
inline Contact Named(std::string last, std::string first) {
  return Contact{std::move(last), std::move(first), "", "1 Main St", "", "Springfield", "IL",
                 "62701", "", "", "", ""};
}

inline std::vector<Contact> NumberedNames(int count) {
  std::vector<Contact> contacts;
  for (int n = 1; n <= count; ++n) {
    contacts.push_back(Named("Name" + std::string(n < 10 ? "0" : "") + std::to_string(n), "Al"));
  }
  return contacts;
}

// Opens the data file in `directory` and stores the contacts at entries
// 2, 3, ... with record numbers 2, 3, ...
inline void StoreContacts(ProgramContext& ctx, const std::string& directory,
                          const std::vector<Contact>& contacts) {
  ASSERT_TRUE(OpenDataFile(ctx.records, directory + "ADDRIBOX.DAT"));
  int entry = 2;
  for (const Contact& c : contacts) {
    NameRecord& r = ctx.records.buffer;
    BlankRecordFields(r);
    SetField(r, name_field::kFirstName, c.first);
    SetField(r, name_field::kLastName, c.last);
    SetField(r, name_field::kTitle, c.title);
    SetField(r, name_field::kStreet, c.street);
    SetField(r, name_field::kSuite, c.suite);
    SetField(r, name_field::kCity, c.city);
    SetField(r, name_field::kState, c.state);
    SetField(r, name_field::kZip, c.zip);
    SetField(r, name_field::kPhone1, c.phone1);
    SetField(r, name_field::kPhone2, c.phone2);
    SetField(r, name_field::kNotes1, c.notes1);
    SetField(r, name_field::kNotes2, c.notes2);
    WriteRecord(ctx.records, entry);
    const auto key = MakeKeyEntry(r, entry, 'L');
    ASSERT_TRUE(key.has_value());
    ctx.records.keys.SetEntry(entry, *key);
    ++entry;
  }
}

// Printed lines, each ended with CR LF.
inline std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string bytes;
  for (std::string_view line : lines) {
    bytes.append(line);
    bytes.append("\r\n");
  }
  return bytes;
}

// A line with a left part and a right part starting at print column 42.
inline std::string Across(std::string_view left, std::string_view right) {
  std::string line(left);
  line.resize(41, ' ');
  return line + std::string(right);
}
