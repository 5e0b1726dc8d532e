#include "contacts/contact_record.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "base/cp437.h"
#include "base/phone_text.h"
#include "base/text.h"
#include "base/utf8.h"
#include "contacts/transliteration.h"

const char* const kRecordTextNames[kRecordTextCount] = {
    "First Name", "Last Name", "Title",   "Street",  "Suite",   "City",
    "State",      "Zip",       "Phone 1", "Phone 2", "Notes 1", "Notes 2",
};

namespace {

constexpr FieldSpan kTextFields[kRecordTextCount] = {
    name_field::kFirstName, name_field::kLastName, name_field::kTitle,  name_field::kStreet,
    name_field::kSuite,     name_field::kCity,     name_field::kState,  name_field::kZip,
    name_field::kPhone1,    name_field::kPhone2,   name_field::kNotes1, name_field::kNotes2,
};

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ---------------------------------------------------------------------------
// Record to texts.

// A field as the record holds it: zero bytes are nothing, the padding goes.
std::string FieldText(const NameRecord& record, FieldSpan field) {
  std::string bytes = GetField(record, field);
  std::erase(bytes, '\0');
  return platform::Cp437ToUtf8(TrimRight(bytes));
}

// "2125551234" and "   5551234" are the two stored forms of a number.
std::string PhoneText(const NameRecord& record, FieldSpan field) {
  const std::string stored = GetField(record, field);
  if (AllDigits(stored)) return PhoneInStyle(stored, kPhoneStyleSpaced);
  if (stored.starts_with("   ") && AllDigits(stored.substr(3))) {
    return stored.substr(3, 3) + "-" + stored.substr(6);
  }
  return TrimBoth(FieldText(record, field));
}

std::string ZipText(const NameRecord& record) {
  const std::string stored = GetField(record, name_field::kZip);
  if (AllDigits(stored)) return stored.substr(0, 5) + "-" + stored.substr(5);
  if (AllDigits(stored.substr(0, 5)) && stored.substr(5) == "    ") return stored.substr(0, 5);
  return TrimBoth(FieldText(record, name_field::kZip));
}

// Puts code page 437 text into a field, cut to its width and said so.
void PutField(FittedRecord& fit, FieldSpan field, const char* fieldName, std::string_view bytes) {
  const std::string text = TrimRight(bytes);
  if (text.size() > static_cast<size_t>(field.width)) {
    SayOnce(fit.shortened,
            std::string(fieldName) + " cut to " + std::to_string(field.width) + " characters");
  }
  SetField(fit.record, field, text);
}

void PutText(FittedRecord& fit, FieldSpan field, const char* fieldName, std::string_view utf8) {
  PutField(fit, field, fieldName, Cp437Of(fit, utf8, fieldName));
}

// ---------------------------------------------------------------------------
// Names.

struct PersonName {
  std::string first;
  std::string last;
};

// "John Smith", "Smith, John", "Cher".
PersonName NameOfWhole(std::string_view whole) {
  const std::string text = TrimWhitespace(whole);
  const size_t comma = text.find(',');
  if (comma != std::string::npos) {
    return {TrimWhitespace(text.substr(comma + 1)), TrimWhitespace(text.substr(0, comma))};
  }
  const size_t gap = text.find_last_of(" \t");
  if (gap == std::string::npos) return {"", text};
  return {TrimWhitespace(text.substr(0, gap)), text.substr(gap + 1)};
}

std::string NormalizedPlaceName(std::string_view text);

// A firm's card (said so, or named by nothing but its organisation) is
// listed by the firm's whole name; a person's organisation and name suffix
// have no field.
void FitNames(FittedRecord& fit, const CardContact& contact) {
  const std::string organization = TrimWhitespace(contact.organization);
  const std::string formatted = TrimWhitespace(contact.formattedName);
  PersonName name{contact.firstName, contact.lastName};
  const bool named = !IsWhitespace(name.first) || !IsWhitespace(name.last);
  const bool firm =
      contact.isCompany ||
      (!named && !organization.empty() &&
       (formatted.empty() || NormalizedPlaceName(formatted) == NormalizedPlaceName(organization)));
  const std::string firmName = organization.empty() ? formatted : organization;
  if (firm && !firmName.empty()) {
    const std::string person = TrimWhitespace(TrimWhitespace(name.first) + " " +
                                              TrimWhitespace(name.last));
    if (!person.empty() && person != firmName) {
      fit.notImported.push_back("name " + person + ": no field for it");
    }
    name = {"", firmName};
  } else {
    if (!named) name = NameOfWhole(formatted);
    if (!organization.empty()) {
      fit.notImported.push_back("organisation " + organization + ": no field for it");
    }
  }
  if (!IsWhitespace(contact.suffix)) {
    fit.notImported.push_back("name suffix " + TrimWhitespace(contact.suffix) +
                              ": no field for it");
  }
  PutText(fit, name_field::kFirstName, "first name", name.first);
  PutText(fit, name_field::kLastName, "last name", name.last);
  fit.shownName = ContactName(contact);

  // "Mrs." keeps its letters rather than its dot.
  std::string title = TrimBoth(Cp437Of(fit, contact.title, "title"));
  const auto width = static_cast<size_t>(name_field::kTitle.width);
  if (title.size() > width && title.back() == '.') {
    title.pop_back();
    SayOnce(fit.shortened, "title cut to 3 characters");
  }
  PutField(fit, name_field::kTitle, "title", title);
}

// ---------------------------------------------------------------------------
// Address.

struct Region {
  const char* name;  // lower case
  const char* code;
};
constexpr Region kRegions[] = {
    {"alabama", "AL"}, {"alaska", "AK"}, {"arizona", "AZ"}, {"arkansas", "AR"},
    {"california", "CA"}, {"colorado", "CO"}, {"connecticut", "CT"}, {"delaware", "DE"},
    {"district of columbia", "DC"}, {"washington dc", "DC"}, {"florida", "FL"},
    {"georgia", "GA"}, {"hawaii", "HI"}, {"idaho", "ID"}, {"illinois", "IL"}, {"indiana", "IN"},
    {"iowa", "IA"}, {"kansas", "KS"}, {"kentucky", "KY"}, {"louisiana", "LA"}, {"maine", "ME"},
    {"maryland", "MD"}, {"massachusetts", "MA"}, {"michigan", "MI"}, {"minnesota", "MN"},
    {"mississippi", "MS"}, {"missouri", "MO"}, {"montana", "MT"}, {"nebraska", "NE"},
    {"nevada", "NV"}, {"new hampshire", "NH"}, {"new jersey", "NJ"}, {"new mexico", "NM"},
    {"new york", "NY"}, {"north carolina", "NC"}, {"north dakota", "ND"}, {"ohio", "OH"},
    {"oklahoma", "OK"}, {"oregon", "OR"}, {"pennsylvania", "PA"}, {"rhode island", "RI"},
    {"south carolina", "SC"}, {"south dakota", "SD"}, {"tennessee", "TN"}, {"texas", "TX"},
    {"utah", "UT"}, {"vermont", "VT"}, {"virginia", "VA"}, {"washington", "WA"},
    {"west virginia", "WV"}, {"wisconsin", "WI"}, {"wyoming", "WY"},
    {"puerto rico", "PR"}, {"guam", "GU"}, {"american samoa", "AS"},
    {"us virgin islands", "VI"}, {"virgin islands", "VI"}, {"northern mariana islands", "MP"},
    {"alberta", "AB"}, {"british columbia", "BC"}, {"manitoba", "MB"}, {"new brunswick", "NB"},
    {"newfoundland and labrador", "NL"}, {"newfoundland", "NL"}, {"nova scotia", "NS"},
    {"ontario", "ON"}, {"prince edward island", "PE"}, {"quebec", "QC"}, {"québec", "QC"},
    {"saskatchewan", "SK"}, {"northwest territories", "NT"}, {"nunavut", "NU"},
    {"yukon", "YT"},
};

// Lower case, without dots, one space between words: "N.Y." is "ny".
std::string NormalizedPlaceName(std::string_view text) {
  std::string out;
  for (char c : LowerAscii(text)) {
    if (c == '.') continue;
    if (c == ' ' || c == '\t') {
      if (!out.empty() && out.back() != ' ') out += ' ';
      continue;
    }
    out += c;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The two-letter code of a state or province written out ("New York",
// "ontario", "N.Y."), else the text as it is.
std::string StateOf(std::string_view region) {
  const std::string text = TrimWhitespace(region);
  const std::string name = NormalizedPlaceName(text);
  for (const Region& entry : kRegions) {
    if (name == entry.name) return entry.code;
  }
  std::string letters;
  for (char c : name) {
    if (c != ' ') letters += c;
  }
  if (text.size() > 2 && letters.size() == 2 &&
      std::all_of(letters.begin(), letters.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
    return {static_cast<char>(letters[0] - 'a' + 'A'), static_cast<char>(letters[1] - 'a' + 'A')};
  }
  return text;
}

// "12345-6789" and "123456789" as the nine digits, "12345" as five digits;
// any other postal code ("SW1A 2AA", "125009") has no place in the zip
// field: nothing.
std::string ZipOf(std::string_view postalCode) {
  const std::string text = TrimWhitespace(postalCode);
  if (AllDigits(text) && (text.size() == 5 || text.size() == 9)) return text;
  if (text.size() == 10 && (text[5] == '-' || text[5] == ' ') && AllDigits(text.substr(0, 5)) &&
      AllDigits(text.substr(6))) {
    return text.substr(0, 5) + text.substr(6);
  }
  return {};
}

bool IsUnitedStates(std::string_view country) {
  const std::string name = NormalizedPlaceName(country);
  return name.empty() || name == "us" || name == "usa" || name == "united states" ||
         name == "united states of america";
}

std::string PoBoxText(std::string_view poBox) {
  const std::string box = TrimWhitespace(poBox);
  if (box.empty()) return {};
  const std::string lower = NormalizedPlaceName(box);
  if (lower.starts_with("po box") || lower.starts_with("box") || lower.starts_with("p o box")) {
    return box;
  }
  return "PO Box " + box;
}

// The types a number or address was given that say something to a reader:
// "work", "cell fax"; "voice" and "pref" say nothing.
std::string TypesText(const std::vector<std::string>& types) {
  std::string text;
  for (const std::string& type : types) {
    const std::string lower = LowerAscii(type);
    if (lower.empty() || lower == "voice" || lower == "pref") continue;
    if (!text.empty()) text += ' ';
    text += lower;
  }
  return text;
}

std::string AddressSummary(const CardAddress& address) {
  std::string text;
  for (const std::string& part :
       {PoBoxText(address.poBox), TrimWhitespace(address.extended), TrimWhitespace(address.street),
        TrimWhitespace(address.city), TrimWhitespace(address.region),
        TrimWhitespace(address.postalCode), TrimWhitespace(address.country)}) {
    if (part.empty()) continue;
    if (!text.empty()) text += ", ";
    text += part;
  }
  const std::string types = TypesText(address.types);
  if (!types.empty()) text += " (" + types + ")";
  return text;
}

// The index of the address kept: the most preferred, else the first.
size_t KeptAddress(const std::vector<CardAddress>& addresses) {
  size_t kept = 0;
  int best = INT_MAX;
  for (size_t i = 0; i < addresses.size(); ++i) {
    const int preference = addresses[i].preference;
    if (preference > 0 && preference < best) {
      best = preference;
      kept = i;
    }
  }
  return kept;
}

void FitAddress(FittedRecord& fit, const CardContact& contact) {
  if (contact.addresses.empty()) return;
  const size_t kept = KeptAddress(contact.addresses);
  const CardAddress& address = contact.addresses[kept];
  PutText(fit, name_field::kStreet, "street", address.street);
  std::string suite = TrimRight(address.extended);
  const std::string box = PoBoxText(address.poBox);
  if (!box.empty()) suite = IsWhitespace(suite) ? box : suite + ", " + box;
  PutText(fit, name_field::kSuite, "suite", suite);
  PutText(fit, name_field::kCity, "city", address.city);
  // A no-break space around a code is a space only once it is code page 437.
  PutField(fit, name_field::kState, "state",
           TrimBoth(Cp437Of(fit, StateOf(address.region), "state")));
  const std::string zip = ZipOf(address.postalCode);
  SetField(fit.record, name_field::kZip, zip);
  if (zip.empty() && !IsWhitespace(address.postalCode)) {
    fit.notImported.push_back("postal code " + TrimWhitespace(address.postalCode) +
                              ": no field for it");
  }
  if (!IsUnitedStates(address.country)) {
    fit.notImported.push_back("country " + TrimWhitespace(address.country) +
                                     ": no field left");
  }
  for (size_t i = 0; i < contact.addresses.size(); ++i) {
    const std::string summary = AddressSummary(contact.addresses[i]);
    if (i != kept && !summary.empty()) {
      fit.notImported.push_back("address " + summary + ": no field left");
    }
  }
}

// ---------------------------------------------------------------------------
// Telephone numbers.

// A number of the North American plan in its stored form, and the
// extension it was written with.
struct NorthAmericanNumber {
  std::string stored;  // "2125551234" or "   5551234"
  std::string extension;
  bool fromLetters = false;  // "1-800-FLOWERS": its letters read as the keys of a telephone
};

// The digit of a letter on a telephone's keys (2 ABC ... 9 WXYZ).
char KeyDigitOf(char letter) {
  static constexpr char kKeys[] = "22233344455566677778889999";
  const char upper = letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 32) : letter;
  return upper >= 'A' && upper <= 'Z' ? kKeys[upper - 'A'] : letter;
}

// A number written with letters after its area code in digits, as firms
// write theirs ("1-800-FLOWERS", "(800) GO-FEDEX"), in digits: the ten of
// the area code and the number (a longer word is cut where the number
// ends, as the telephone does); nothing for any other text.
std::optional<std::string> DigitsOfLetters(std::string_view text) {
  std::string digits;
  bool letters = false;
  for (char c : text) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (letter && digits.size() < 3) return std::nullopt;  // the area code is in digits
    if (letter) letters = true;
    if (letter || (c >= '0' && c <= '9')) {
      digits += KeyDigitOf(c);
    } else if (c != ' ' && c != '.' && c != '(' && c != ')' && c != '-' && c != '+') {
      return std::nullopt;
    }
  }
  if (!letters) return std::nullopt;
  if (digits.starts_with('1')) digits.erase(0, 1);
  if (digits.size() < 10 || digits[0] == '0' || digits[0] == '1') return std::nullopt;
  return digits.substr(0, 10);
}

// The extension at the end of a number: "x123", "ext. 123", ";ext=123",
// "#123". Returns false when the text there is something else.
bool SplitExtension(std::string_view text, std::string& number, std::string& extension) {
  const size_t at = text.find_first_of(";#xXeE");
  number = std::string(text.substr(0, std::min(at, text.size())));
  extension.clear();
  if (at == std::string_view::npos) return true;
  std::string tail = LowerAscii(text.substr(at));
  for (std::string_view marker : {";ext=", "extension", "ext.", "ext", "x", "#"}) {
    if (tail.starts_with(marker)) {
      tail.erase(0, marker.size());
      break;
    }
  }
  extension = TrimWhitespace(tail);
  if (extension.starts_with('.') || extension.starts_with(':')) {
    extension = TrimWhitespace(extension.substr(1));
  }
  return AllDigits(extension);
}

std::string WrittenNumber(std::string_view number) {
  std::string text = TrimWhitespace(number);
  if (LowerAscii(text).starts_with("tel:")) text = TrimWhitespace(text.substr(4));
  return text;
}

// Ten digits (after a +1 or 1 taken off) or seven; ten digits that begin
// with 0 are a national number of another country.
std::optional<NorthAmericanNumber> NumberOfDigits(std::string_view written) {
  std::string number, extension;
  if (!SplitExtension(written, number, extension)) return std::nullopt;
  std::string digits;
  for (char c : number) {
    if (c != ' ' && c != '.' && c != '(' && c != ')' && c != '-') digits += c;
  }
  if (digits.starts_with("+1")) {
    digits.erase(0, 2);
    if (digits.size() != 10) return std::nullopt;
  }
  if (!AllDigits(digits)) return std::nullopt;
  if (digits.size() == 11 && digits[0] == '1') digits.erase(0, 1);
  if (digits.size() == 10 && digits[0] != '0') return NorthAmericanNumber{digits, extension};
  if (digits.size() == 7) return NorthAmericanNumber{"   " + digits, extension};
  return std::nullopt;
}

// A number of digits, else one written with letters.
std::optional<NorthAmericanNumber> NorthAmericanNumberOf(std::string_view written) {
  if (std::optional<NorthAmericanNumber> number = NumberOfDigits(written)) return number;
  if (const std::optional<std::string> keyed = DigitsOfLetters(written)) {
    return NorthAmericanNumber{*keyed, "", true};
  }
  return std::nullopt;
}

// The numbers in the order they are given fields: preferred ones first,
// the most preferred first, then the others in file order.
std::vector<const CardPhone*> PhonesInOrder(const std::vector<CardPhone>& phones) {
  std::vector<const CardPhone*> ordered;
  for (const CardPhone& phone : phones) {
    if (!IsWhitespace(phone.number)) ordered.push_back(&phone);
  }
  auto rank = [](const CardPhone* phone) {
    return phone->preference > 0 ? phone->preference : INT_MAX;
  };
  std::stable_sort(ordered.begin(), ordered.end(),
                   [&](const CardPhone* a, const CardPhone* b) { return rank(a) < rank(b); });
  return ordered;
}

// The two telephone fields get the numbers of the plan: first those that
// name their field, then the others in order; the numbers left over are
// returned.
std::vector<const CardPhone*> FitPhones(FittedRecord& fit, const CardContact& contact) {
  const FieldSpan fields[] = {name_field::kPhone1, name_field::kPhone2};
  bool taken[std::size(fields)] = {};
  const std::vector<const CardPhone*> ordered = PhonesInOrder(contact.phones);
  std::vector<std::optional<NorthAmericanNumber>> numbers;
  for (const CardPhone* phone : ordered) {
    numbers.push_back(NorthAmericanNumberOf(WrittenNumber(phone->number)));
  }
  std::vector<int> fieldOf(ordered.size(), -1);
  for (size_t p = 0; p < ordered.size(); ++p) {
    const int named = ordered[p]->recordField - 1;
    if (numbers[p] && named >= 0 && named < static_cast<int>(std::size(fields)) && !taken[named]) {
      fieldOf[p] = named;
      taken[named] = true;
    }
  }
  for (size_t p = 0; p < ordered.size(); ++p) {
    if (!numbers[p] || fieldOf[p] >= 0) continue;
    for (size_t f = 0; f < std::size(fields); ++f) {
      if (taken[f]) continue;
      fieldOf[p] = static_cast<int>(f);
      taken[f] = true;
      break;
    }
  }
  std::vector<const CardPhone*> others;
  for (size_t p = 0; p < ordered.size(); ++p) {
    if (fieldOf[p] < 0) {
      others.push_back(ordered[p]);
      continue;
    }
    SetField(fit.record, fields[fieldOf[p]], numbers[p]->stored);
    if (numbers[p]->fromLetters) {
      fit.shortened.push_back("telephone " + WrittenNumber(ordered[p]->number) + ": kept as (" +
                              numbers[p]->stored.substr(0, 3) + ") " +
                              numbers[p]->stored.substr(3, 3) + "-" + numbers[p]->stored.substr(6) +
                              ", its letters as a telephone's keys give them");
    }
    if (!numbers[p]->extension.empty()) {
      fit.notImported.push_back("extension " + numbers[p]->extension + " of telephone " +
                                WrittenNumber(ordered[p]->number) + ": no field left");
    }
  }
  return others;
}

// ---------------------------------------------------------------------------
// Notes.

constexpr int kNotesWidth = name_field::kNotes1.width;

void SayNotesCut(FittedRecord& fit) {
  SayOnce(fit.shortened, "notes cut to two lines of 40 characters");
}

std::string CutNotesLine(FittedRecord& fit, std::string line) {
  if (line.size() > static_cast<size_t>(kNotesWidth)) {
    line.resize(kNotesWidth);
    SayNotesCut(fit);
  }
  return line;
}

// The notes lines in the two notes fields, in their shape; one line too
// long for the first field goes on in the second at a word boundary.
void FitNotes(FittedRecord& fit, const CardContact& contact) {
  std::vector<std::string> lines;
  for (const std::string& line : contact.notes) {
    lines.push_back(TrimRight(Cp437Of(fit, line, "notes")));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.empty()) return;
  std::string first = lines[0], second = lines.size() > 1 ? lines[1] : std::string();
  if (lines.size() == 1 && first.size() > static_cast<size_t>(kNotesWidth)) {
    size_t brk = first.rfind(' ', kNotesWidth);
    if (brk == std::string::npos || TrimRight(first.substr(0, brk)).empty()) brk = kNotesWidth;
    second = first.substr(brk);
    second.erase(0, second.find_first_not_of(' '));
    first = TrimRight(first.substr(0, brk));
  }
  if (lines.size() > 2) SayNotesCut(fit);
  SetField(fit.record, name_field::kNotes1, CutNotesLine(fit, first));
  SetField(fit.record, name_field::kNotes2, CutNotesLine(fit, second));
}

// Numbers without a telephone field, as written with their type, in the
// notes lines left empty.
void FitOtherPhones(FittedRecord& fit, const std::vector<const CardPhone*>& others) {
  for (const CardPhone* phone : others) {
    const std::string written = WrittenNumber(phone->number);
    const std::string types = TypesText(phone->types);
    std::optional<FieldSpan> free;
    for (FieldSpan field : {name_field::kNotes1, name_field::kNotes2}) {
      if (TrimRight(GetField(fit.record, field)).empty()) {
        free = field;
        break;
      }
    }
    if (!free) {
      fit.notImported.push_back("telephone " + written +
                                       (types.empty() ? "" : " (" + types + ")") +
                                       ": no field left");
      continue;
    }
    PutText(fit, *free, "notes", types.empty() ? written : types + " " + written);
  }
}

}  // namespace

std::vector<std::string> RecordTextsOf(const NameRecord& record) {
  std::vector<std::string> texts;
  for (int i = 0; i < kRecordTextCount; ++i) {
    const FieldSpan field = kTextFields[i];
    if (field.offset == name_field::kZip.offset) {
      texts.push_back(ZipText(record));
    } else if (field.offset == name_field::kPhone1.offset ||
               field.offset == name_field::kPhone2.offset) {
      texts.push_back(PhoneText(record, field));
    } else {
      texts.push_back(FieldText(record, field));
    }
  }
  return texts;
}

CardContact ContactOfRecord(const NameRecord& record) {
  using namespace record_text;
  const std::vector<std::string> texts = RecordTextsOf(record);
  CardContact contact;
  contact.firstName = texts[kFirstName];
  contact.lastName = texts[kLastName];
  contact.title = texts[kTitle];
  contact.formattedName = TrimBoth(texts[kFirstName] + " " + texts[kLastName]);
  CardAddress address;
  address.street = texts[kStreet];
  address.extended = texts[kSuite];
  address.city = texts[kCity];
  address.region = texts[kState];
  address.postalCode = texts[kZip];
  if (!(address.street + address.extended + address.city + address.region + address.postalCode)
           .empty()) {
    contact.addresses.push_back(address);
  }
  if (!texts[kPhone1].empty()) contact.phones.push_back({texts[kPhone1], {}, 1, -1, 1});
  if (!texts[kPhone2].empty()) contact.phones.push_back({texts[kPhone2], {}, 0, -1, 2});
  contact.notes = {texts[kNotes1], texts[kNotes2]};
  while (!contact.notes.empty() && contact.notes.back().empty()) contact.notes.pop_back();
  return contact;
}

FittedRecord RecordOfContact(const CardContact& contact) {
  FittedRecord fit;
  fit.record.fill(' ');
  FitNames(fit, contact);
  FitAddress(fit, contact);
  const std::vector<const CardPhone*> others = FitPhones(fit, contact);
  // Numbers without a field take the notes lines the contact's notes left.
  FitNotes(fit, contact);
  FitOtherPhones(fit, others);
  fit.hasName = MakeKeyEntry(fit.record, 1, 'L').has_value();
  return fit;
}

std::string SuiteTextOfPoBox(std::string_view poBox) { return PoBoxText(poBox); }

size_t KeptAddressIndex(const std::vector<CardAddress>& addresses) { return KeptAddress(addresses); }

namespace {

// A text of the input as a message line shows it: no line breaks or other
// control characters of its own.
std::string OnOneLine(std::string_view text) {
  std::string line;
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    line += byte < 0x20 || byte == 0x7F ? ' ' : c;
  }
  return TrimBoth(line);
}

}  // namespace

std::string ListedNameOf(std::string_view entry) {
  return platform::Cp437ToUtf8(TrimBoth(entry.substr(
      static_cast<size_t>(key_column::kName.offset), static_cast<size_t>(key_column::kName.width))));
}

std::string ContactName(const CardContact& contact) {
  for (const std::string& name :
       {contact.formattedName, contact.firstName + " " + contact.lastName, contact.organization}) {
    std::string shown = OnOneLine(name);
    if (!shown.empty()) return shown;
  }
  return {};
}

std::string StoredPhoneNumber(std::string_view written) {
  const std::optional<NorthAmericanNumber> number = NorthAmericanNumberOf(WrittenNumber(written));
  return number ? number->stored : std::string();
}

void SplitWholeName(std::string_view whole, std::string& first, std::string& last) {
  const PersonName name = NameOfWhole(whole);
  first = name.first;
  last = name.last;
}

