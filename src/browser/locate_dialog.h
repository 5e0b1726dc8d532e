#pragma once
#include <string_view>
struct BrowserContext;
struct KeyTable;
// Returns true when a search was made (the list position was set).
bool LocateDialog(BrowserContext& ctx);
// The entry a typed text leads to: the first that begins with it (the
// text upper-cased, the entries' a-z folded), else the first sorting at or
// after it, else 0.
int LocateNameEntry(const KeyTable& table, std::string_view typed);
