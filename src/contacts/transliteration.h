// UTF-8 into code page 437 for the records: the characters it has as
// their bytes, the others by their nearest plain form, each change said.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "contacts/contact_record.h"

// Adds `message` to `said` unless it is there already.
void SayOnce(std::vector<std::string>& said, std::string message);

// A text in code page 437: the characters it has as their bytes, accents
// given as combining marks put on their letters, others by their plain
// form or '?'; control characters (a tab, a line end) are spaces. A change
// is said in one line for the field, the text as the card has it and as
// it is kept, with what a reader cannot see in it named.
std::string Cp437Of(FittedRecord& fit, std::string_view utf8, const char* fieldName);
