// A contact of any texts fitted into a name record: the telephone fields
// hold stored numbers or nothing, the reserved byte is a space, and the
// record is the fit of its own contact, with nothing more to change.
//
// The input is lines: first name, last name, title, whole name,
// organisation, then lines tagged A (address "pref;box;suite;street;city;
// state;zip;country"), T (telephone "pref;type;number") or N (a notes line).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "contacts/contact_record.h"
#include "fuzz_program.h"

namespace {

std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    parts.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

int PreferenceOf(const std::string& text) {
  return text.size() == 1 && text[0] >= '0' && text[0] <= '9' ? text[0] - '0' : 0;
}

CardContact ContactOfInput(std::string_view input) {
  const std::vector<std::string> lines = Split(input, '\n');
  CardContact contact;
  std::string* names[] = {&contact.firstName, &contact.lastName, &contact.title,
                          &contact.formattedName, &contact.organization};
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i < std::size(names)) {
      *names[i] = lines[i];
      continue;
    }
    if (lines[i].empty()) continue;
    std::vector<std::string> parts = Split(std::string_view(lines[i]).substr(1), ';');
    parts.resize(8);
    switch (lines[i][0]) {
      case 'A':
        contact.addresses.push_back(
            {parts[1], parts[2], parts[3], parts[4], parts[5], parts[6], parts[7], {}, 0});
        contact.addresses.back().preference = PreferenceOf(parts[0]);
        break;
      case 'T':
        contact.phones.push_back({parts[2], {parts[1]}, PreferenceOf(parts[0])});
        break;
      default:
        contact.notes.push_back(lines[i].substr(1));
        break;
    }
  }
  return contact;
}

bool IsStoredPhone(std::string_view field) {
  if (field == "          ") return true;
  const std::string_view digits = field.starts_with("   ") ? field.substr(3) : field;
  return digits.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const CardContact contact =
      ContactOfInput(std::string_view(reinterpret_cast<const char*>(data), size));
  const FittedRecord fitted = RecordOfContact(contact);
  fuzz::Require(fitted.record[name_field::kReserved.offset] == ' ', "the reserved byte is set");
  for (FieldSpan field : {name_field::kPhone1, name_field::kPhone2}) {
    fuzz::Require(IsStoredPhone(GetField(fitted.record, field)),
                  "a telephone field holds " + GetField(fitted.record, field));
  }
  const FittedRecord again = RecordOfContact(ContactOfRecord(fitted.record));
  fuzz::Require(again.record == fitted.record, "the record's own contact fits differently");
  fuzz::Require(again.hasName == fitted.hasName, "the record's own contact has another name");
  fuzz::Require(again.replaced.empty() && again.shortened.empty() && again.notImported.empty(),
                "the record's own contact needed changes");
  return 0;
}
