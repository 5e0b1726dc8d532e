// Keeping the key table in list order.
#pragma once

struct RecordsContext;
struct KeyTable;

// Sorts the names on their folded 20-character keys, unless /NOSORT.
void SortKeyTable(RecordsContext& ctx);
// The sort itself, on a table.
void SortNames(KeyTable& table);
