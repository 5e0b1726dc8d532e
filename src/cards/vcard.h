// vCard files (versions 2.1, 3.0 and 4.0): one or more cards, read into
// their properties, and contacts written as cards.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cards/contact.h"

struct VCardParameter {
  std::string name;                 // upper case: "TYPE", "PREF", "CHARSET"
  std::vector<std::string> values;  // as given, unquoted
};

// One content line, unfolded; the value decoded from quoted-printable and
// its charset into UTF-8, but still with its vCard escapes (\, \; \n) so
// that structured values can be split on their unescaped ; and ,.
struct VCardProperty {
  std::string group;  // "item1" of "item1.TEL", else empty
  std::string name;   // upper case
  std::vector<VCardParameter> parameters;
  std::string value;
  int line = 0;
};

struct VCard {
  std::string version;  // "2.1", "3.0", "4.0"; empty when none was given
  std::vector<VCardProperty> properties;  // in file order, without BEGIN, END and VERSION
  int line = 0;  // the line of its BEGIN:VCARD
};

struct VCardsRead {
  std::vector<VCard> cards;
  std::vector<ReadProblem> problems;
};

// Every card of a file. A line that cannot be read is a problem at its line
// and the card goes on; a card without END ends at the next BEGIN or the end.
VCardsRead ParseVCards(std::string_view bytes);
// The contents of a card's structured value: split on unescaped `;`
// (components), each split on unescaped `,` and unescaped.
std::vector<std::vector<std::string>> StructuredValue(std::string_view value);
std::string UnescapedText(std::string_view value);

// The contact fields of a card (N, FN, ORG, ADR, TEL, NOTE, UID);
// `ignored` gains the names of properties without a field.
Contact ContactOfCard(const VCard& card, std::vector<std::string>& ignored);
// Parse and map: what the importer reads.
ContactsRead ReadVCardContacts(std::string_view bytes);

enum class VCardVersion { k3, k4 };
// A card of the contact, lines folded at 75 octets and ended with CRLF.
std::string VCardOf(const Contact& contact, VCardVersion version);
// A card written back from its properties (for a card kept and changed).
std::string SerializedVCard(const VCard& card, VCardVersion version);
