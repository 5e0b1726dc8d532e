// A card's contact and a contact's card: which vCard properties the
// contact fields are read from and written as.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/contact.h"
#include "formats/text_input.h"
#include "formats/vcard.h"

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

// The card of a contact as properties: UID, FN, N, ORG, ADR, TEL, NOTE (what
// a sync puts into a card it keeps). FN is never empty; the first telephone
// number is the preferred one. A number without types of its own is typed
// by its record field, else by its place, "home" then "work", so that
// readers that file numbers by type (abook) keep both; a number of Phone 2
// alone says so (X-ADDRIBOX-PHONE=2), which ContactOfCard reads back.
VCard CardOfContact(const CardContact& contact, VCardVersion version);
