// vCard cards (versions 2.1, 3.0 and 4.0) as they are read: their
// properties with their parameters, and the pieces of their syntax that the
// reader (vcard_reader.h), the mapping to contacts (vcard_contact.h) and
// the writer (vcard_writer.h) share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

enum class VCardVersion { k21, k3, k4 };
// "2.1", "3.0", "4.0".
const char* VersionText(VCardVersion version);

// ---- The syntax the reader, the mapping and the writer share ----

// Letters, digits, '-' and '_': a property's or a parameter's name.
bool IsName(std::string_view text);
// The pieces of `text` between the `separator`s outside double quotes; a
// quote that never closes is a plain character. At most `most` pieces;
// `more` says there were others.
std::vector<std::string_view> SplitOutsideQuotes(std::string_view text, char separator, size_t most,
                                                 bool& more);
// Where the value begins: the first ':' that is outside a quoted
// parameter value; npos when there is none.
size_t ValueColon(std::string_view line);
// The bare parameters of 2.1 that are encodings and value kinds; any other
// is a type.
std::string NameOfBareParameter(std::string_view upper);
// The parameter of that name with a value; nullptr when there is none.
const VCardParameter* FindParameter(const std::vector<VCardParameter>& parameters,
                                    std::string_view name);
VCardParameter* FindParameter(std::vector<VCardParameter>& parameters, std::string_view name);
// One of the parameter's values is `value`, in any case.
bool HasParameterValue(const std::vector<VCardParameter>& parameters, std::string_view name,
                       std::string_view value);
bool IsQuotedPrintable(const std::vector<VCardParameter>& parameters);
bool IsBase64(const std::vector<VCardParameter>& parameters);

// The contents of a card's structured value: split on unescaped `;`
// (components), each split on unescaped `,` and unescaped.
std::vector<std::vector<std::string>> StructuredValue(std::string_view value);
std::string UnescapedText(std::string_view value);
// The lines of a NOTE's value as a contact holds them: its line breaks
// (escaped or written), the blank lines at its end left out.
std::vector<std::string> NoteLines(std::string_view value);
// A text for a value or a component of one: \ , ; and line ends escaped.
std::string EscapedText(std::string_view text);
