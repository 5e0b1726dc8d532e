// Reports and labels.
#pragma once
#include <string>
struct PrintingContext;
// Prints the names of the key table from `fromName` to `toName` (empty, or
// "First" and "Last", for the ends of the list) in the layout `kind`:
// 'L' listing, '1' and '2' labels one and two across, 'R' card-file labels.
// A printer that is not ready is handled here, by ctx.printerError.
void PrintRange(PrintingContext& ctx, char kind, const std::string& fromName,
                const std::string& toName);
