// Writing vCard files: a contact as a card, and a card kept by a sync
// written back in its own version or another.
#pragma once

#include <string>

#include "formats/contact.h"
#include "formats/vcard.h"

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
