// Contacts of comma-separated tables: each row with a header row's columns
// read into a contact.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/contact.h"
#include "formats/text_input.h"

// Contacts of a table with a header row (the first row that is not blank):
// columns found by their names whatever their case, spaces and punctuation
// (our own export's, Google's, Outlook's, Thunderbird's, abook's and the
// plain "Name", "Phone", "Address" ones); abook's csv export, which has no
// header, is known by its five columns. Columns without a field that hold
// text in some row are named in `ignored`, in header order.
// CardContact.line is the line of the contact's row.
ContactsRead ReadCsvContacts(std::string_view bytes);
// The same as the file is read: each contact and problem handed on as its
// row is read; the ignored columns are said at the end.
std::vector<std::string> ReadCsvContactsFrom(TextInput& input, const ContactHandlers& handlers);
