// The decisions of the vdir sync: for each pair of a record and a card,
// what changed on which side since the last sync and so what is written
// where; a contact changed on both sides is resolved by the user's choice.
#pragma once

#include "sync/sync_run.h"

void SyncTracked(SyncRun& run, TrackedContact& tracked);
void SyncNew(SyncRun& run);
