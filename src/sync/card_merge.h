// A record changed in the window, merged into the card it came from: only
// the fields that changed since the last sync are written into the card;
// everything the program has no field for stays as it was.
#pragma once

#include <string>

#include "formats/vcard.h"
#include "records/record_model.h"

// The version a card kept in a vdir is written back in.
VCardVersion VersionOfCard(const VCard& card);

// The card with the record's fields that differ from `base` (the record as
// the last sync left it) written into it. A card that says when it was last
// changed (REV) says `stamp` now.
VCard MergedCard(const VCard& card, const NameRecord& base, const NameRecord& record,
                 const std::string& stamp);
