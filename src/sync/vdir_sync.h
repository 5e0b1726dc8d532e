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
//   CommitSync(records, names, outcome);
// Cards are written or removed while it runs; the program's files change
// only in the commit.
#pragma once

#include <string>
#include <vector>

#include "records/file_names.h"
#include "records/record_model.h"
#include "sync/sync_status.h"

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
  bool keysChanged = false;    // the key table in memory was changed
  bool statusChanged = false;  // the status differs from the one read
  KeyTable keysBefore;         // the table as the sync found it
  // Record numbers whose contents moved to another place or were deleted:
  // free once the new key file is saved.
  std::vector<int> releasedRecords;
};

// A sync that could not start: nothing was changed.
struct SyncFailure {
  std::string message;
};

// `records` has the data file open and locked and the key table loaded;
// `sortChoice` lists new names as the user's defaults say. Cards are
// written and removed as it runs; changed and new records are written into
// places that no entry of the table or of the saved key file carries, and
// the table in memory is changed, so until CommitSync nothing of the
// program's files has changed. Host errors raise the run-time error with
// the table as it was (the next sync takes up what is left, pairing what
// both sides already hold alike).
SyncOutcome SyncWithVdir(RecordStore& records, char sortChoice, const FileNames& names,
                         const SyncChoices& choices);
// Makes the sync's changes the files' in one step that a crash cannot split
// (sync_status.h says how): the key file and the status. A host error
// before the key file is saved raises the run-time error with the table as
// it was; one after it is said in the outcome's messages.
void CommitSync(RecordStore& records, const FileNames& names, SyncOutcome& outcome);

// "in step: 3 to DIR (1 new, 2 changed), 1 from DIR (changed), 1 deleted
// there, 1 conflict (kept in FOLDER)".
std::string SyncSummary(const SyncOutcome& outcome, const SyncChoices& choices,
                        const FileNames& names);
