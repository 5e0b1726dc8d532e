// Two-way sync of the program's files with a vdir: a directory with one
// vCard file per contact, as vdirsyncer keeps it in step with a CardDAV
// server and khard works on it. What was new, changed or deleted on each
// side since the last sync (sync_status.h) goes to the other; a contact
// changed on both keeps one version and puts the other in the conflicts
// folder. What a card holds that the program has no field for stays in
// the card.
//
// The engine works on files the caller holds open under the program's
// lock, as the command and the program's own pop-up do:
//   SyncOutcome outcome = SyncWithVdir(records, sortChoice, names, choices);
//   if (outcome.keysChanged) SaveKeyTable(records, names.keyFile);
//   if (outcome.statusChanged) WriteSyncStatus(names.syncStatusFile, outcome.newStatus);
// Records are written and cards written or removed while it runs; the key
// table is changed in memory only, so it must be saved before the status.
#pragma once

#include <string>
#include <vector>

#include "cards/sync_status.h"
#include "records/file_names.h"
#include "records/record_model.h"

struct SyncChoices {
  std::string vdir;         // as the user gave it; messages name files under it
  bool preferVdir = false;  // which version wins a contact changed on both sides
};

struct SyncCounts {
  int newThere = 0;      // cards written for contacts new here (or deleted there, changed here)
  int changedThere = 0;  // cards changed for contacts changed here
  int newHere = 0;       // records made for new cards
  int changedHere = 0;   // records changed for changed cards
  int deletedThere = 0;  // cards removed for contacts deleted here
  int deletedHere = 0;   // records removed for cards deleted there
  int conflicts = 0;     // contacts changed on both sides: the loser kept in the conflicts folder
  int skipped = 0;       // what could not be read, taken or written: tried again next time
};

struct SyncOutcome {
  SyncCounts counts;
  std::vector<std::string> messages;  // one line each, without the command's name
  SyncStatus newStatus;
  bool keysChanged = false;    // the key table in memory was changed: save it, then the status
  bool statusChanged = false;  // the status differs from the one read
};

// A sync that could not start: nothing was changed.
struct SyncFailure {
  std::string message;
};

// `records` has the data file open and locked and the key table loaded;
// `sortChoice` lists new names as the user's defaults say. Host errors
// while the records are written raise the run-time error (the sync stops
// part way; the next one takes up what is left, pairing what both sides
// already hold alike).
SyncOutcome SyncWithVdir(RecordStore& records, char sortChoice, const FileNames& names,
                         const SyncChoices& choices);

// "in step: 3 to DIR (1 new, 2 changed), 1 from DIR (changed), 1 deleted
// there, 1 conflict (kept in FOLDER)".
std::string SyncSummary(const SyncOutcome& outcome, const SyncChoices& choices,
                        const FileNames& names);
