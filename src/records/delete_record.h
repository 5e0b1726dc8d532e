// Deleting the highlighted name, after a Y/N question unless the defaults
// turn it off.
#pragma once

struct RecordsContext;

// `entry` is a used entry of the key table (2 or more).
void DeleteRecord(RecordsContext& ctx, int entry);
