// One run of the vdir sync (vdir_sync.h): the program's side as the run
// holds it, the state of the run, and the steps that write to either side
// and keep the run's outcome, which the decisions (sync_decisions.h) take.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"
#include "contacts/contact_record.h"
#include "formats/vcard.h"
#include "records/file_names.h"
#include "records/record_model.h"
#include "sync/sync_status.h"
#include "sync/vdir_files.h"
#include "sync/vdir_sync.h"

std::string RecordText(const NameRecord& record);
bool HoldsText(const NameRecord& record, std::string_view recordText);
NameRecord RecordOfText(std::string_view recordText);

// A record of the data file as the sync sees it.
struct ProgramContact {
  int recordNumber = 0;
  NameRecord record;
  bool claimed = false;
};

// A contact the last sync left in step, and what is now on either side.
struct TrackedContact {
  const SyncedContact* last = nullptr;
  ProgramContact* program = nullptr;  // none: deleted here
  VdirFile* file = nullptr;           // none: deleted there
  // The last sync was with another vdir, where the card had this UID: what
  // the card holds is compared with the record of that sync.
  bool otherVdir = false;
};

// One sync: the records, the vdir, the status it began from and what it does.
struct SyncRun {
  SyncRun(RecordStore& records, char sortChoice, const FileNames& names, const SyncChoices& choices)
      : records(records), sortChoice(sortChoice), names(names), choices(choices) {}
  RecordStore& records;
  char sortChoice;
  const FileNames& names;
  const SyncChoices& choices;
  Vdir vdir;
  std::vector<ProgramContact> program;
  std::array<int, kTableEntries + 1> programOfRecord;
  long long startNs = 0;
  // The sync's UTC time: in the names of conflict files, the REV of cards changed.
  std::string stamp;
  platform::UniqueFd conflicts;
  // Cards that cannot be read and name no UID may be the card of any
  // contact: while there are such, no record is deleted for a missing card.
  bool holdDeletionsHere = false;
  // Record numbers that a changed or new record may not take: those the
  // table carried when the sync began, those the saved key file carries
  // (a pop-up's table differs from it), those written by this sync. Until
  // the new key file is in place every saved entry names its own record.
  std::bitset<kTableEntries + 1> placeTaken;
  // The contacts of the last sync and how many of them are done, for a
  // commit made part way when a full table runs out of free places.
  const std::vector<TrackedContact>* tracked = nullptr;
  size_t trackedDone = 0;
  bool committedPart = false;
  std::optional<VCardVersion> newCardVersion;  // found when the first new card is written
  std::set<std::string> skipped;  // the cards and contacts left for the next sync
  SyncOutcome outcome;
};

void Say(SyncRun& run, std::string message);

// What could not be done for a card or a contact, counted once each.
void Skipped(SyncRun& run, const std::string& what);
std::string ListedName(const SyncRun& run, const NameRecord& record);
CardFingerprint FingerprintOf(const SyncRun& run, long long size, long long mtimeNs, uint64_t hash);
CardFingerprint FingerprintOf(const SyncRun& run, const VdirFile& file);
void MarkPlacesTaken(SyncRun& run, const KeyTable& keys);
void ReadProgram(SyncRun& run);

// The record still holds the contact of the last sync: the record number
// is carried and the record keeps its first or its last name (numbers are
// reused once a name is deleted).
ProgramContact* ProgramSideOf(SyncRun& run, const SyncedContact& last);
bool CardUnchanged(SyncRun& run, VdirFile& file, const SyncedContact& last);

// The card of the last sync's contact under its file name, unless another
// contact's card (another UID) is there now.
VdirFile* CardByName(SyncRun& run, const SyncedContact& last);
std::string NewCardBytes(SyncRun& run, const NameRecord& record, const std::string& uid);

// Replaces a card with `bytes`; its fingerprint, or nothing when it was
// not written (said).
std::optional<CardFingerprint> ReplaceCard(SyncRun& run, VdirFile& file, const std::string& bytes);

// Writes a file that is new in `directory`, under `stem` + `suffix` or,
// when that is taken, a name of its own. The name it got, or "" (said).
std::string WriteNewFile(SyncRun& run, int directory, const std::string& shownDirectory,
                         const std::string& stem, std::string_view suffix, const std::string& bytes,
                         long long& mtime);

// A new card for a record: its UID (a new one when none is given), the file
// named after the UID. The status contact, or nothing when not written.
std::optional<SyncedContact> NewCard(SyncRun& run, const ProgramContact& contact, std::string uid,
                                     const std::string& wantedName);

// Removes a card that is as the last sync left it; false when it changed
// meanwhile (said).
bool RemoveCard(SyncRun& run, const VdirFile& file);

// The card of a file read before, read again for its use: nothing when it
// changed since (said; it is taken up next time).
std::optional<CardRead> CardOf(SyncRun& run, VdirFile& file);
bool HasName(SyncRun& run, const VdirFile& file, const FittedRecord& fit);

// Writes the fit of a card as the contact's record (its reserved byte
// kept) in a new place and builds its entry again in its place in the
// table; the old place is given up once the key file is saved. False when
// nothing was written (said).
bool WriteFitInto(SyncRun& run, ProgramContact& contact, const VdirFile& file,
                  const FittedRecord& fit);

// A new record for a card, in the first free entry; nothing when the table
// is full (said).
std::optional<ProgramContact> NewRecord(SyncRun& run, const VdirFile& file, const FittedRecord& fit);

// As the program's own delete: the entry out of the table; the record's
// fields are blanked once the key file without it is saved.
void RemoveRecord(SyncRun& run, const ProgramContact& contact);
void KeepSynced(SyncRun& run, SyncedContact contact);
SyncedContact StatusOf(const std::string& uid, const ProgramContact& contact, const VdirFile& file,
                       const CardFingerprint& fingerprint);
std::string UidOf(const VdirFile& file, const std::string& fallback);

// One line per card file and per record, whatever happened in the run.
void OneLinePerCardAndRecord(std::vector<SyncedContact>& contacts);

// Commits what the run has done so far: the contacts done, and those of the
// last sync not done yet as they were (the one under way among them), so
// that a stop after this commit finds the files whole as well.
void CommitPart(SyncRun& run);
