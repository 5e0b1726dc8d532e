// The contact fields of cards and the cards of contacts.
#include "formats/vcard_contact.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <set>
#include <functional>

#include "base/cp437.h"
#include "base/text.h"
#include "base/utf8.h"
#include "formats/vcard_reader.h"

namespace {

// ---- Contacts of cards ----

void NoteIgnored(std::vector<std::string>& ignored, const std::string& name) {
  // Each name is listed once. The "..." is added when the list is exactly full and makes it one
  // longer than the limit, so neither branch is taken after that and the list stays bounded
  // however many cards share it.
  if (std::find(ignored.begin(), ignored.end(), name) != ignored.end()) return;
  if (static_cast<int>(ignored.size()) < kVCardMaxIgnoredNames) {
    ignored.push_back(name);
  } else if (static_cast<int>(ignored.size()) == kVCardMaxIgnoredNames) {
    ignored.push_back("...");
  }
}

// Properties about the card rather than the person: not worth a word.
bool IsAboutTheCard(std::string_view name) {
  for (const char* quiet : {"PRODID", "REV", "KIND", "SOURCE", "NAME", "PROFILE", "CLIENTPIDMAP",
                            "SORT-STRING", "CLASS"}) {
    if (name == quiet) return true;
  }
  return false;
}

// Lets a value with fewer components than its property allows be read as if the rest were empty.
// The result refers into `parts` or to the static list, so it must not be used after `parts` is
// gone.
const std::vector<std::string>& Component(const std::vector<std::vector<std::string>>& parts,
                                          size_t index) {
  static const std::vector<std::string> kNone;
  return index < parts.size() ? parts[index] : kNone;
}

// The values of a component (street lines, given names) as one text; the
// blanks a text starts with are kept, as a record keeps "  12 Main St".
std::string ComponentText(const std::vector<std::string>& values, std::string_view separator) {
  // {"  12 Main St ", "", " Apt 4"} with ", " gives "  12 Main St, Apt 4": blank values leave no
  // separator behind, and only the first text kept has its leading blanks.
  std::string out;
  for (const std::string& value : values) {
    const std::string_view text = TrimmedBlanks(value);
    if (text.empty()) continue;
    if (!out.empty()) {
      out += separator;
      out += text;
    } else {
      out = value.substr(0, value.find_last_not_of(" \t") + 1);
    }
  }
  return out;
}

// No real card gives a number or an address more than a few.
constexpr size_t kMostTypes = 20;

// The types are in lower case, without duplicates and without "pref". A preference of 0 means none
// was given; otherwise it is 1 to 100, 1 being the most preferred.
struct Typing {
  std::vector<std::string> types;
  int preference = 0;
};

// TYPE values lower case, "pref" among them (3.0, and 2.1's bare PREF)
// meaning preference 1 unless PREF says otherwise (4.0).
Typing TypingOf(const VCardProperty& property) {
  Typing typing;
  bool pref = false;
  if (const VCardParameter* type = FindParameter(property.parameters, "TYPE")) {
    for (const std::string& value : type->values) {
      bool more = false;
      // A quoted TYPE="home,work" is a single value with a comma in it, so each value is split
      // again here. Pieces beyond the limit are dropped without a word, as `more` is not looked
      // at.
      for (std::string_view piece : SplitOutsideQuotes(value, ',', kVCardMaxParameters, more)) {
        const std::string lower = LowerAscii(TrimmedBlanks(piece));
        if (lower == "pref") {
          pref = true;
        } else if (!lower.empty() && typing.types.size() < kMostTypes &&
                   std::find(typing.types.begin(), typing.types.end(), lower) ==
                       typing.types.end()) {
          typing.types.push_back(lower);
        }
      }
    }
  }
  if (const VCardParameter* given = FindParameter(property.parameters, "PREF")) {
    const std::string_view digits = TrimmedBlanks(given->values.front());
    // Three digits at most keep std::stoi from overflowing, and the digit test keeps it from
    // throwing on other text.
    if (!digits.empty() && digits.size() <= 3 &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      const int value = std::stoi(std::string(digits));
      if (value >= 1 && value <= 100) typing.preference = value;
    }
  }
  // A PREF out of range counts as not given: PREF=5 with TYPE=pref gives 5, PREF=200 with
  // TYPE=pref gives 1.
  if (typing.preference == 0 && pref) typing.preference = 1;
  return typing;
}

// A tel: URI (4.0), after its "tel:", as the number it names, its extension
// kept in words so that it is not taken for a plain number:
// "+1-555-555-5555 ext. 55".
std::string NumberOfTelUri(std::string_view uri) {
  // "+1-555-555-5555;ext=55;phone-context=x" is split into three parts: the first is the number,
  // the second becomes " ext. 55" and the third is left out.
  bool more = false;
  const std::vector<std::string_view> parts =
      SplitOutsideQuotes(uri, ';', kVCardMaxParameters, more);
  std::string number(TrimmedBlanks(parts.front()));
  // An extension without a number is no number: the empty result makes AddPhone drop the property.
  if (number.empty()) return number;
  for (size_t i = 1; i < parts.size(); ++i) {
    if (StartsWithIgnoringCase(parts[i], "ext=")) {
      const std::string_view extension = TrimmedBlanks(parts[i].substr(4));
      if (!extension.empty()) number += " ext. " + std::string(extension);
    }
  }
  return number;
}

// Several NOTE properties run on into one list of lines, in card order, with nothing between them
// to tell them apart.
void AddNotes(CardContact& contact, std::string_view value) {
  const std::vector<std::string> lines = NoteLines(value);
  contact.notes.insert(contact.notes.end(), lines.begin(), lines.end());
}

void AddAddress(CardContact& contact, const VCardProperty& property, int index) {
  // ADR has seven components in a fixed order, the same one CardOfContact writes. Several values
  // in one component, such as two street lines, are joined with ", "; components past the seventh
  // are not read.
  const auto parts = StructuredValue(property.value);
  CardAddress address;
  address.poBox = ComponentText(Component(parts, 0), ", ");
  address.extended = ComponentText(Component(parts, 1), ", ");
  address.street = ComponentText(Component(parts, 2), ", ");
  address.city = ComponentText(Component(parts, 3), ", ");
  address.region = ComponentText(Component(parts, 4), ", ");
  address.postalCode = ComponentText(Component(parts, 5), ", ");
  address.country = ComponentText(Component(parts, 6), ", ");
  // ComponentText leaves nothing of blanks, so an ADR of only separators and blanks, such as ";;
  // ;;;;", adds no address.
  if ((address.poBox + address.extended + address.street + address.city + address.region +
       address.postalCode + address.country)
          .empty()) {
    return;
  }
  Typing typing = TypingOf(property);
  address.types = std::move(typing.types);
  address.preference = typing.preference;
  // The place of the property in card.properties, which ties the address to the property it came
  // from.
  address.property = index;
  contact.addresses.push_back(std::move(address));
}

// Our own cards say which telephone field of a record a number is for
// where its place among the numbers would not: a number of Phone 2 alone.
constexpr char kRecordFieldParameter[] = "X-ADDRIBOX-PHONE";

void AddPhone(CardContact& contact, const VCardProperty& property, int index) {
  // `value` and `uri` below are views into this string, so it has to live as long as they do.
  const std::string text = UnescapedText(property.value);
  const std::string_view value = TrimmedBlanks(text);
  CardPhone phone;
  // Every "tel:" in front is taken off, even a repeated one. `uri` is shorter than `value` only if
  // there was one, and only then are the parts after ';' read as parameters; any other text is
  // kept whole as the number.
  std::string_view uri = value;
  while (StartsWithIgnoringCase(uri, "tel:")) uri = TrimmedBlanks(uri.substr(4));
  phone.number = uri.size() < value.size() ? NumberOfTelUri(uri) : std::string(value);
  if (phone.number.empty()) return;
  Typing typing = TypingOf(property);
  phone.types = std::move(typing.types);
  phone.preference = typing.preference;
  phone.property = index;
  if (const VCardParameter* field = FindParameter(property.parameters, kRecordFieldParameter)) {
    const std::string_view value = TrimmedBlanks(field->values.front());
    // Exactly "1" or "2" is accepted; anything else leaves recordField as it was, and the number
    // is then typed by its place.
    if (value == "1" || value == "2") phone.recordField = value[0] - '0';
  }
  contact.phones.push_back(std::move(phone));
}

// ---- Cards of contacts ----

void AddProperty(VCard& card, std::string name, std::vector<VCardParameter> parameters,
                 std::string value) {
  // The value is stored as given, so callers must have escaped it. `raw` stays empty, since the
  // property was not read from a file.
  VCardProperty property;
  property.name = std::move(name);
  property.parameters = std::move(parameters);
  property.value = std::move(value);
  card.properties.push_back(std::move(property));
}

// Each component is escaped before the ';' is put between them, so "Doe; Jr" and "Ann" become
// Doe\; Jr;Ann and StructuredValue splits them back into the same two texts. Empty components keep
// their ';', as the place gives the meaning.
std::string Components(std::initializer_list<std::string_view> components) {
  std::string out;
  bool first = true;
  for (std::string_view component : components) {
    if (!first) out += ';';
    out += EscapedText(component);
    first = false;
  }
  return out;
}

// TYPE values without "pref", and the preference said as the version says it.
std::vector<VCardParameter> TypeParameters(const std::vector<std::string>& types, int preference,
                                           VCardVersion version) {
  std::vector<std::string> values;
  for (const std::string& type : types) {
    std::string value(TrimmedBlanks(type));
    // A double quote or a line end inside a parameter value would end the quoting or the line, so
    // they are taken out rather than written.
    std::erase_if(value, [](char c) { return c == '"' || c == '\r' || c == '\n'; });
    if (!value.empty() && !EqualsIgnoringCase(value, "pref")) values.push_back(value);
  }
  // Before 4.0 only "preferred" can be said, so a preference of 2 or more is lost there. A "home"
  // with preference 1 becomes TYPE home and pref in 3.0, but TYPE home and PREF 1 in 4.0.
  if (version != VCardVersion::k4 && preference == 1) values.push_back("pref");
  std::vector<VCardParameter> parameters;
  if (!values.empty()) parameters.push_back({"TYPE", std::move(values)});
  if (version == VCardVersion::k4 && preference > 0) {
    // 100 is the highest PREF that 4.0 allows.
    parameters.push_back({"PREF", {std::to_string(std::min(preference, 100))}});
  }
  return parameters;
}

// FN is required by 3.0 and 4.0, so something is always found for it: the name as given, first and
// last name, the organization, the UID, the first number that is not blank, and at last a fixed
// text.
std::string NonEmptyFormattedName(const CardContact& contact) {
  std::string name(TrimmedBlanks(contact.formattedName));
  if (name.empty()) name = ComponentText({contact.firstName, contact.lastName}, " ");
  if (name.empty()) name = std::string(TrimmedBlanks(contact.organization));
  if (name.empty()) name = std::string(TrimmedBlanks(contact.uid));
  for (const CardPhone& phone : contact.phones) {
    if (name.empty()) name = std::string(TrimmedBlanks(phone.number));
  }
  if (name.empty()) name = "(no name)";
  return name;
}

}  // namespace

// N, FN, ORG and UID count once, the first that is not empty; ADR, TEL and NOTE add up. `ignored`
// is only added to, so one list can be passed for all cards of a file.
CardContact ContactOfCard(const VCard& card, std::vector<std::string>& ignored) {
  CardContact contact;
  contact.line = card.line;
  bool haveName = false;
  bool haveOrganization = false;
  for (const VCardProperty& property : card.properties) {
    // The index is worked out from the element's address, so `property` must stay a reference into
    // the vector; a copy would give a meaningless number.
    const int index = static_cast<int>(&property - card.properties.data());
    const std::string& name = property.name;
    const bool field = name == "N" || name == "FN" || name == "ORG" || name == "ADR" ||
                       name == "TEL" || name == "NOTE" || name == "UID";
    if (field && IsBase64(property.parameters)) {
      // The reader keeps a BASE64 value as it was written, so taking it for text would put the
      // encoded letters into the contact.
      NoteIgnored(ignored, name + " in BASE64");
    } else if (name == "N") {
      if (haveName) continue;
      const auto parts = StructuredValue(property.value);
      contact.lastName = ComponentText(Component(parts, 0), " ");
      // A copy, since the additional names are appended to it: "Doe;Ann;Marie;Dr." gives the last
      // name "Doe", the first name "Ann Marie" and the title "Dr.".
      std::vector<std::string> given = Component(parts, 1);
      const std::vector<std::string>& additional = Component(parts, 2);
      given.insert(given.end(), additional.begin(), additional.end());
      contact.firstName = ComponentText(given, " ");
      contact.title = ComponentText(Component(parts, 3), " ");
      contact.suffix = ComponentText(Component(parts, 4), " ");
      // Set only when something was found, so an empty N does not keep a later one from being
      // read.
      haveName = !(contact.lastName + contact.firstName + contact.title + contact.suffix).empty();
    } else if (name == "FN") {
      if (contact.formattedName.empty()) {
        contact.formattedName = std::string(TrimmedBlanks(UnescapedText(property.value)));
      }
    } else if (name == "ORG") {
      if (haveOrganization) continue;
      // Only the organization's own name is kept; the units in the components after it are left
      // out.
      contact.organization = ComponentText(Component(StructuredValue(property.value), 0), ", ");
      haveOrganization = !contact.organization.empty();
    } else if (name == "ADR") {
      AddAddress(contact, property, index);
    } else if (name == "TEL") {
      AddPhone(contact, property, index);
    } else if (name == "NOTE") {
      AddNotes(contact, property.value);
    } else if (name == "UID") {
      if (contact.uid.empty()) contact.uid = std::string(TrimmedBlanks(UnescapedText(property.value)));
    } else if (name == "KIND" || name == "X-ABSHOWAS") {
      // A firm's card: 4.0 says KIND:org, Apple's X-ABShowAs:COMPANY.
      const std::string kind = LowerAscii(TrimmedBlanks(UnescapedText(property.value)));
      // Never set back to false: one property that says so is enough, whatever a second one says.
      if (kind == "org" || kind == "organization" || kind == "company") contact.isCompany = true;
    } else if (!IsAboutTheCard(name)) {
      NoteIgnored(ignored, name);
    }
  }
  return contact;
}

std::vector<std::string> ReadVCardContactsFrom(TextInput& input, const ContactHandlers& handlers,
                                               int mostCards) {
  // Each card is turned into a contact and handed on before it is let go, so no list of contacts
  // builds up here. The lambda holds `ignored` and `handlers` by reference and is meant for this
  // call alone.
  std::vector<std::string> ignored;
  ReadVCards(input,
             {[&](VCard&& card) { handlers.contact(ContactOfCard(card, ignored)); },
              handlers.problem},
             mostCards);
  return ignored;
}

// Unlike ReadVCardContactsFrom this parses every card before making the first contact, so the
// whole file's cards and contacts are in memory together.
ContactsRead ReadVCardContacts(std::string_view bytes) {
  ContactsRead read;
  const VCardsRead parsed = ParseVCards(bytes);
  read.problems = parsed.problems;
  read.contacts.reserve(parsed.cards.size());
  for (const VCard& card : parsed.cards) read.contacts.push_back(ContactOfCard(card, read.ignored));
  return read;
}

// The card is built anew from the contact's fields alone. Fields that are blank are left out,
// except FN and N, which are written in any case.
VCard CardOfContact(const CardContact& contact, VCardVersion version) {
  VCard card;
  card.version = VersionText(version);
  if (!TrimmedBlanks(contact.uid).empty()) AddProperty(card, "UID", {}, EscapedText(contact.uid));
  AddProperty(card, "FN", {}, EscapedText(NonEmptyFormattedName(contact)));
  // The third component, for additional names, stays empty because firstName already holds them:
  // "Ann" and "Marie" read from two components go out as "Ann Marie" in one.
  AddProperty(card, "N", {},
              Components({contact.lastName, contact.firstName, "", contact.title, contact.suffix}));
  if (!TrimmedBlanks(contact.organization).empty()) {
    // Escaped as one text, so a ';' in the name does not start a unit and ContactOfCard reads the
    // whole name back.
    AddProperty(card, "ORG", {}, EscapedText(contact.organization));
  }
  for (const CardAddress& address : contact.addresses) {
    if ((address.poBox + address.extended + address.street + address.city + address.region +
         address.postalCode + address.country)
            .empty()) {
      continue;
    }
    const std::vector<std::string> types =
        address.types.empty() ? std::vector<std::string>{"home"} : address.types;
    AddProperty(card, "ADR", TypeParameters(types, address.preference, version),
                Components({address.poBox, address.extended, address.street, address.city,
                            address.region, address.postalCode, address.country}));
  }
  static const char* const kTypeOfPlace[] = {"home", "work"};
  // Counts the numbers written, not those looked at: a blank number takes no place, and the next
  // one is typed as if it were not there.
  int written = 0;
  for (const CardPhone& phone : contact.phones) {
    if (TrimmedBlanks(phone.number).empty()) continue;
    // A record's number is typed and preferred by its field, the others by their place.
    const bool ofField = phone.recordField == 1 || phone.recordField == 2;
    // Place 0 is home and preferred, place 1 is work, and later ones are voice. A number of field
    // 2 alone has place 1 while `written` is 0, so it is still typed as work and not preferred.
    const int place = ofField ? phone.recordField - 1 : written;
    const std::vector<std::string> types = !phone.types.empty() ? phone.types
                                           : place < 2
                                               ? std::vector<std::string>{kTypeOfPlace[place]}
                                               : std::vector<std::string>{"voice"};
    // The preference comes from the place; phone.preference is not used here. Types the phone
    // already has are kept in either case.
    std::vector<VCardParameter> parameters = TypeParameters(types, place == 0 ? 1 : 0, version);
    // Written only where counting would give the wrong field. With fields 1 and 2 both there in
    // order, each place equals `written` and the cards stay free of the extra parameter; AddPhone
    // reads it back.
    if (ofField && place != written) {
      parameters.push_back({kRecordFieldParameter, {std::to_string(phone.recordField)}});
    }
    AddProperty(card, "TEL", std::move(parameters), EscapedText(phone.number));
    ++written;
  }
  std::string notes;
  // The lines become one text whose line ends EscapedText turns into \n escapes, which NoteLines
  // splits again on reading.
  for (size_t i = 0; i < contact.notes.size(); ++i) {
    if (i > 0) notes += '\n';
    notes += contact.notes[i];
  }
  // Notes made of blank lines alone give no NOTE, just as NoteLines would read none from it.
  if (notes.find_first_not_of("\n \t") != std::string::npos) {
    AddProperty(card, "NOTE", {}, EscapedText(notes));
  }
  return card;
}
