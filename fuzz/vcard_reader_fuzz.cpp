// The vCard reader on any bytes. It never throws or crashes; every card it
// read, written back as 2.1, 3.0 and 4.0, as read and with every property
// written anew, reads again as one card with the same properties and
// without a problem; and the contact of a card, once written and read
// (which makes its types and names the writer's), is a card that reads
// back as itself.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "formats/vcard.h"
#include "formats/vcard_contact.h"
#include "formats/vcard_reader.h"
#include "formats/vcard_writer.h"
#include "fuzz_program.h"

namespace {

auto Fields(const CardAddress& a) {
  return std::tie(a.poBox, a.extended, a.street, a.city, a.region, a.postalCode, a.country, a.types,
                  a.preference);
}

bool SameContact(const CardContact& a, const CardContact& b) {
  if (std::tie(a.firstName, a.lastName, a.title, a.formattedName, a.organization, a.notes, a.uid,
               a.line) != std::tie(b.firstName, b.lastName, b.title, b.formattedName,
                                   b.organization, b.notes, b.uid, b.line) ||
      a.addresses.size() != b.addresses.size() || a.phones.size() != b.phones.size()) {
    return false;
  }
  for (size_t i = 0; i < a.addresses.size(); ++i) {
    if (Fields(a.addresses[i]) != Fields(b.addresses[i])) return false;
  }
  for (size_t i = 0; i < a.phones.size(); ++i) {
    if (std::tie(a.phones[i].number, a.phones[i].types, a.phones[i].preference) !=
        std::tie(b.phones[i].number, b.phones[i].types, b.phones[i].preference)) {
      return false;
    }
  }
  return true;
}

// The one card of bytes we wrote. Lines written as they were read may
// still be odd as they were (`asRead`), but lose nothing.
const VCard& OnlyCard(const VCardsRead& read, const std::string& what, bool asRead = false) {
  fuzz::Require(read.cards.size() == 1,
                what + " read as " + std::to_string(read.cards.size()) + " cards");
  const bool whole = std::all_of(read.problems.begin(), read.problems.end(),
                                 [&](const ReadProblem& problem) { return asRead && problem.cardWhole; });
  fuzz::Require(whole,
                what + " has a problem at line " +
                    (read.problems.empty() ? std::string()
                                           : std::to_string(read.problems[0].line) + ": " +
                                                 read.problems[0].message));
  return read.cards[0];
}

CardContact OnlyContact(const std::string& card, const std::string& what) {
  const ContactsRead read = ReadVCardContacts(card);
  fuzz::Require(read.contacts.size() == 1 && read.problems.empty(), what + " does not read back");
  return read.contacts[0];
}

// The card written in `version`, as read or with every property written
// anew, reads again as the same card.
void RequireWrittenBack(const VCard& card, VCardVersion version, bool anew) {
  const std::string what = std::string("the card of line ") + std::to_string(card.line) +
                           " written as " + VersionText(version) + (anew ? " anew" : "");
  VCard written = card;
  for (VCardProperty& property : written.properties) property.edited = anew;
  const VCardsRead reread = ParseVCards(SerializedVCard(written, version));
  const VCard& again = OnlyCard(reread, what, !anew);
  fuzz::Require(again.properties.size() == card.properties.size(),
                what + " has " + std::to_string(again.properties.size()) + " properties, not " +
                    std::to_string(card.properties.size()));
  for (size_t i = 0; i < card.properties.size(); ++i) {
    const VCardProperty& given = card.properties[i];
    fuzz::Require(again.properties[i].name == given.name && again.properties[i].group == given.group,
                  what + " changed property " + std::to_string(i + 1));
    // In its own version a value is written as it was: as read, or anew
    // (line ends, BASE64 in 4.0 and 2.1's commas aside).
    const bool encoded =
        std::any_of(given.parameters.begin(), given.parameters.end(),
                    [](const VCardParameter& p) { return p.name == "ENCODING"; });
    const bool asRead = !anew && !given.raw.empty();
    if (card.version == VersionText(version) &&
        (asRead || (version != VCardVersion::k21 && !encoded &&
                    given.value.find_first_of("\r\n") == std::string::npos))) {
      fuzz::Require(again.properties[i].value == given.value,
                    what + " changed the value of property " + std::to_string(i + 1));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ReadVCardContacts(bytes);
  const VCardsRead read = ParseVCards(bytes);
  for (const VCard& card : read.cards) {
    for (const VCardVersion version : {VCardVersion::k21, VCardVersion::k3, VCardVersion::k4}) {
      RequireWrittenBack(card, version, false);
      RequireWrittenBack(card, version, true);
      const std::string what = std::string("the contact of the card of line ") +
                               std::to_string(card.line) + " written as " + VersionText(version);
      std::vector<std::string> ignored;
      const CardContact written = OnlyContact(VCardOf(ContactOfCard(card, ignored), version), what);
      fuzz::Require(SameContact(OnlyContact(VCardOf(written, version), "it again"), written),
                    what + " changes when written again");
    }
  }
  return 0;
}
