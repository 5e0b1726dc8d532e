// Contacts into name records and back: code page 437 in the records, UTF-8
// in the contact; every change made to fit (a letter replaced, a text cut,
// a number without a field) is said, never done silently.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "formats/contact.h"
#include "records/record_model.h"

// A record's twelve fields as UTF-8 texts, without the padding: telephone
// numbers as "(212) 555-1234" or "555-1234", the zip code as "10001" or
// "10001-1234". The columns of a CSV export, in this order.
constexpr int kRecordTextCount = 12;
std::vector<std::string> RecordTextsOf(const NameRecord& record);
// Where each field stands among those texts.
namespace record_text {
enum : size_t {
  kFirstName, kLastName, kTitle, kStreet, kSuite, kCity, kState, kZip, kPhone1, kPhone2,
  kNotes1, kNotes2,
};
}  // namespace record_text
// The column names of those texts.
extern const char* const kRecordTextNames[kRecordTextCount];

// The contact of a record: names, one address, up to two telephone numbers
// (Phone 1 preferred, each naming its field), the notes lines (an empty
// first one before a second alone); `uid` is left to the caller.
CardContact ContactOfRecord(const NameRecord& record);

struct FittedRecord {
  NameRecord record;               // the twelve fields set; the reserved byte a space
  bool hasName = false;            // a record without a name is never stored
  // The contact as its card names it, in UTF-8 and whole (ContactName):
  // what the messages name.
  std::string shownName;
  // One line per field: "street cut to 40 characters", "last name Иванова:
  // kept as ??????? (code page 437 has no such letters)", "telephone +44 20
  // 7946 0958: no field left", "postal code SW1A 2AA: no field for it".
  std::vector<std::string> shortened;
  std::vector<std::string> replaced;
  std::vector<std::string> notImported;
};

// The name a key entry lists, in UTF-8: how messages name a contact the
// program holds.
std::string ListedNameOf(std::string_view entry);

// A contact as its card or row names it, in its own letters, on one line:
// its whole name, else its first and last name, else its organisation.
std::string ContactName(const CardContact& contact);

// Fits a contact into a record: the names (from N, else from the whole
// name; a firm's card, or one named only by its organisation, by the
// organisation's whole name as the last name), the preferred address (else
// the first), the telephone numbers of the North American plan into the
// two telephone fields in the stored form (a number that names its field
// there, then preferred first, then file order), other numbers into an
// empty notes line, the notes lines.
// Said rather than kept: an extension of a number taken into a telephone
// field, a country other than the United States, a postal code that is no
// zip code (5 or 5+4 digits), the addresses not kept, a person's
// organisation and name suffix.
// A state or province written out becomes its two-letter code; a title
// longer than its field loses a trailing dot before its letters.
FittedRecord RecordOfContact(const CardContact& contact);

// What a merge of a changed record into a card needs to know of the fit:
// the text a PO box takes in the suite field ("PO Box 12"); which address
// a record keeps (the most preferred, else the first); a telephone number
// of the North American plan in its stored form ("2125551234",
// "   5551234"), "" for any other.
std::string SuiteTextOfPoBox(std::string_view poBox);
size_t KeptAddressIndex(const std::vector<CardAddress>& addresses);
std::string StoredPhoneNumber(std::string_view written);
// The first and last names a card without them in N is given from its
// whole name: "John Smith", "Smith, John", "Cher" (a last name).
void SplitWholeName(std::string_view whole, std::string& first, std::string& last);
