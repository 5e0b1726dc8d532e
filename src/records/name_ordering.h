// Keeping the key table in list order.
#pragma once

struct ProgramContext;
struct KeyTable;

// Sorts the names on their folded 20-character keys, unless /NOSORT.
void SortKeyTable(ProgramContext& ctx);
// The sort itself, on a table.
void SortNames(KeyTable& table);
