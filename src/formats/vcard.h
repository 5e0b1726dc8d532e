// vCard files (versions 2.1, 3.0 and 4.0): one or more cards, read into
// their properties, and contacts written as cards.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/contact.h"
#include "formats/text_input.h"

struct VCardParameter {
  std::string name;                 // upper case: "TYPE", "PREF", "CHARSET"
  std::vector<std::string> values;  // as given, unquoted
};

// One content line, unfolded; the value decoded from quoted-printable and
// its charset into UTF-8, but still with its vCard escapes (\, \; \n) so
// that structured values can be split on their unescaped ; and ,.
// A BASE64 value (ENCODING=b) is kept as it was written.
// The bare parameters of 2.1 ("TEL;HOME;PREF") are read as TYPE values,
// "QUOTED-PRINTABLE" and "BASE64" as ENCODING; a parameter given twice
// ("TYPE=a;TYPE=b") is one parameter with both values.
struct VCardProperty {
  std::string group;  // "item1" of "item1.TEL", else empty
  std::string name;   // upper case
  std::vector<VCardParameter> parameters;
  std::string value;
  int line = 0;
  // The bytes it was read from: its folded lines with their line ends as
  // they were, and the empty lines after it. A card written back in its own
  // version writes them again unchanged unless `edited`; an edited property
  // keeps their name and parameters when its value needs none changed.
  std::string raw;
  bool edited = false;
  // Its header had a parameter without a name: unchanged it stays as it was,
  // edited its header is made anew.
  bool oddHeader = false;
};

struct VCard {
  std::string version;                    // "2.1", "3.0", "4.0"; empty when none was given
  std::vector<VCardProperty> properties;  // in file order, without BEGIN, END and VERSION
  int line = 0;                           // the line of its BEGIN:VCARD
  // The bytes of its BEGIN, VERSION and END lines, written again as they
  // were in its own version; VERSION came after `versionAt` properties.
  std::string rawBegin, rawVersion, rawEnd;
  size_t versionAt = 0;
};

struct VCardsRead {
  std::vector<VCard> cards;
  std::vector<ReadProblem> problems;
};

// What a reader keeps of hostile input; each cut is a problem at its line.
constexpr size_t kVCardMaxLineBytes = size_t{1} << 20;  // a photo fits
constexpr int kVCardMaxParameters = 100;                // per property, values per parameter too
constexpr int kVCardMaxProperties = 10000;              // per card
constexpr int kVCardMaxCards = 100000;                  // per file
constexpr int kVCardMaxProblems = 1000;                 // then one line says how many more
constexpr int kVCardMaxIgnoredNames = 100;              // then "..."
// A card is held whole up to this; a larger one is a problem at its line and
// skipped (so is a line longer than this, cut there and read past).
constexpr size_t kVCardMaxCardBytes = size_t{16} << 20;

// Every card of a file. A line that cannot be read is a problem at its line
// and the card goes on; a card without END ends at the next BEGIN or the end.
// Lines end with CRLF, LF or CR; a UTF-8 byte order mark is skipped, and
// a file in UTF-16 or UTF-32 behind its byte order mark is read in UTF-8.
// A value's CHARSET is decoded with iconv (formats/charset.h); a name iconv
// does not know is a problem at its line, once a file.
VCardsRead ParseVCards(std::string_view bytes);

struct VCardHandlers {
  std::function<void(VCard&& card)> card;
  std::function<void(ReadProblem&& problem)> problem;
};
// ParseVCards as the file is read, one card held at a time: each card handed
// on at its end, after the problems of its lines (in line order within the
// card); the problems of no card, and how many were not listed, at the end.
// After `mostCards` cards the rest are skipped, said once. True when the
// last problem handed on is the count of those not listed.
bool ReadVCards(TextInput& input, const VCardHandlers& handlers, int mostCards);
// The contents of a card's structured value: split on unescaped `;`
// (components), each split on unescaped `,` and unescaped.
std::vector<std::vector<std::string>> StructuredValue(std::string_view value);
std::string UnescapedText(std::string_view value);
// The lines of a NOTE's value as a contact holds them: its line breaks
// (escaped or written), the blank lines at its end left out.
std::vector<std::string> NoteLines(std::string_view value);
// A text for a value or a component of one: \ , ; and line ends escaped.
std::string EscapedText(std::string_view text);

// The contact fields of a card (N, FN, ORG, ADR, TEL, NOTE, UID);
// `ignored` gains the names of properties without a field. PRODID, REV,
// KIND, SOURCE and the other properties about the card itself rather than
// the person are not named.
CardContact ContactOfCard(const VCard& card, std::vector<std::string>& ignored);
// Parse and map: what the importer reads.
ContactsRead ReadVCardContacts(std::string_view bytes);
// The same as the file is read: each contact handed on as its card ends;
// the names of the properties without a field said at the end.
std::vector<std::string> ReadVCardContactsFrom(TextInput& input, const ContactHandlers& handlers,
                                               int mostCards);

enum class VCardVersion { k21, k3, k4 };
// "2.1", "3.0", "4.0".
const char* VersionText(VCardVersion version);
// The card of a contact as properties: UID, FN, N, ORG, ADR, TEL, NOTE (what
// a sync puts into a card it keeps). FN is never empty; the first telephone
// number is the preferred one. A number without types of its own is typed
// by its record field, else by its place, "home" then "work", so that
// readers that file numbers by type (abook) keep both; a number of Phone 2
// alone says so (X-ADDRIBOX-PHONE=2), which ContactOfCard reads back.
VCard CardOfContact(const CardContact& contact, VCardVersion version);
// A card of the contact, lines folded at 75 octets (never inside a UTF-8
// character) and ended with CRLF. In 2.1 types are bare parameters
// ("TEL;HOME;VOICE:"), commas are text, and a value with other than ASCII
// or with line ends is quoted-printable UTF-8.
std::string VCardOf(const CardContact& contact, VCardVersion version);
// A card written back from its properties (for a card kept and changed).
// In its own version every property not edited is its bytes as read, and
// so are BEGIN, VERSION and END; what is written anew is written as
// VCardOf writes. In another version unknown properties and parameters
// stay as they were, and what that version says differently (PREF, BASE64
// photos, CHARSET) is said its way.
std::string SerializedVCard(const VCard& card, VCardVersion version);
