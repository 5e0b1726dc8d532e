// The CSV reader on any bytes: it never throws; its rows are UTF-8, each on
// a later line than the last, and written back with CsvRow they read back
// the same; the contacts it finds are UTF-8, at the lines of their rows.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "formats/csv.h"
#include "formats/csv_contacts.h"
#include "fuzz_program.h"

namespace {

// An oracle of its own: the reader's text is UTF-8 whatever the file held.
bool IsUtf8Text(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const uint8_t lead = static_cast<uint8_t>(text[at]);
    // The lead byte alone decides the length. 0xC0 and 0xC1 get 0 because they could only start
    // overlong forms, 0xF5 and up because they would pass 0x10FFFF, and 0x80 to 0xBF because they
    // are continuation bytes.
    const size_t length = lead < 0x80                    ? 1
                          : lead >= 0xC2 && lead <= 0xDF ? 2
                          : lead >= 0xE0 && lead <= 0xEF ? 3
                          : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                         : 0;
    if (length == 0 || text.size() - at < length) return false;
    // The shift leaves the payload bits of a longer sequence's lead: 0x1F for length 2, 0x0F for
    // 3, 0x07 for 4. So C3 A9 starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
    char32_t character = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      const uint8_t next = static_cast<uint8_t>(text[at + k]);
      if ((next & 0xC0) != 0x80) return false;
      character = (character << 6) | (next & 0x3F);
    }
    // Indexed by length: the lowest character that needs that many bytes. E0 80 80 decodes to 0,
    // which is under 0x800, so it is refused as overlong. The last range refused is the UTF-16
    // surrogates.
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (character < smallest[length] || character > 0x10FFFF ||
        (character >= 0xD800 && character <= 0xDFFF)) {
      return false;
    }
    at += length;
  }
  return true;
}

void RequireUtf8(const std::string& text, const char* what) {
  fuzz::Require(IsUtf8Text(text), std::string(what) + " is not UTF-8");
}

void CheckTable(const CsvTable& table) {
  // This check has to come first, because the loop below uses the row index on rowLines too.
  fuzz::Require(table.rows.size() == table.rowLines.size(),
                "rows and their lines differ in number");
  int lastLine = 0;
  for (size_t r = 0; r < table.rows.size(); ++r) {
    fuzz::Require(table.rowLines[r] > lastLine, "a row does not start below the last one");
    lastLine = table.rowLines[r];
    fuzz::Require(!table.rows[r].empty(), "a row without cells");
    for (const std::string& cell : table.rows[r]) RequireUtf8(cell, "a cell");
  }
  for (const ReadProblem& problem : table.problems) {
    fuzz::Require(problem.line >= 1, "a problem before the first line");
  }
}

void CheckRoundTrip(const CsvTable& table) {
  std::string written;
  for (const auto& row : table.rows) written += CsvRow(row);
  const CsvTable again = ParseCsv(written);
  // The message is built before Require is called, even when the check holds, so problems[0] has
  // to be guarded against an empty list.
  fuzz::Require(again.problems.empty(),
                "the rows written back do not read: " +
                    (again.problems.empty() ? "" : again.problems[0].message));
  // Only the cells are compared. The line numbers of the two tables may differ, since the rows are
  // written out afresh.
  fuzz::Require(again.rows == table.rows, "the rows written back read differently");
}

void CheckContacts(const ContactsRead& read, const CsvTable& table) {
  // The contacts come from a separate reading of the same bytes, so this ties their line numbers
  // to those of the table.
  const std::set<int> rowLines(table.rowLines.begin(), table.rowLines.end());
  for (const CardContact& contact : read.contacts) {
    fuzz::Require(rowLines.contains(contact.line), "a contact at no row's line");
    for (const std::string* text : {&contact.firstName, &contact.lastName, &contact.title,
                                    &contact.formattedName, &contact.organization}) {
      RequireUtf8(*text, "a name");
    }
    for (const CardPhone& phone : contact.phones) {
      fuzz::Require(!phone.number.empty(), "an empty telephone number");
      RequireUtf8(phone.number, "a telephone number");
    }
    for (const CardAddress& address : contact.addresses) {
      for (const std::string* text :
           {&address.poBox, &address.extended, &address.street, &address.city, &address.region,
            &address.postalCode, &address.country}) {
        RequireUtf8(*text, "an address");
      }
    }
    // Only a first line may be empty: "Notes 2" without "Notes 1" stays the
    // second line.
    for (size_t i = 0; i < contact.notes.size(); ++i) {
      const std::string& note = contact.notes[i];
      // Notes of {"", "x"} pass, while {""} and {"x", ""} fail.
      fuzz::Require((!note.empty() || (i == 0 && contact.notes.size() > 1)) &&
                        note.find_first_of("\r\n") == std::string::npos,
                    "a notes line that is empty or more than a line");
      RequireUtf8(note, "a notes line");
    }
  }
  const std::set<std::string> ignored(read.ignored.begin(), read.ignored.end());
  // The set drops duplicates, so the sizes agree only if each name occurs once.
  fuzz::Require(ignored.size() == read.ignored.size(), "an ignored column named twice");
  for (const ReadProblem& problem : read.problems) {
    fuzz::Require(problem.line >= 1 && !problem.message.empty(), "a problem without line or words");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Nothing here catches: an exception from either reader leaves this function and ends the run as
  // a crash.
  const CsvTable table = ParseCsv(bytes);
  CheckTable(table);
  CheckRoundTrip(table);
  CheckContacts(ReadCsvContacts(bytes), table);
  return 0;
}
