// The status a sync with a vdir leaves beside the program's files: for each
// contact both sides held at the last sync, its UID, its record, its card
// file, and what each side held then. From it the next sync tells a new
// contact from a deleted one, and a change on one side from a change on
// both.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/file_names.h"
#include "records/record_model.h"

// A card file as it was: equal size and time mean unchanged without a read;
// otherwise its bytes are hashed and compared. A time of 0 was too close to
// the sync to be trusted (a change within the same tick of the file
// system's clock keeps it), so the bytes are compared next time.
struct CardFingerprint {
  long long size = 0;
  long long mtimeNs = 0;
  uint64_t hash = 0;
  bool operator==(const CardFingerprint&) const = default;
};

struct SyncedContact {
  std::string uid;       // "" for a card without one: its file name is its identity
  int recordNumber = 0;  // 0 when the program no longer holds it
  std::string fileName;  // the card's file in the vdir
  CardFingerprint card;
  std::string recordText;  // the record's twelve fields (294 bytes) at the last sync
  bool operator==(const SyncedContact&) const = default;
};

struct SyncStatus {
  std::string vdir;  // absolute, ends with "/"
  // The hash of the key file saved with this status (HashOfBytes); 0 when
  // none was kept. A commit's new status names the key file it goes with.
  uint64_t keyFileHash = 0;
  std::vector<SyncedContact> contacts;
  bool operator==(const SyncStatus&) const = default;
};

// The status file's text: a versioned first line, the vdir, one line per
// contact (text fields escaped, the record as hex).
std::string SyncStatusText(const SyncStatus& status);
// The status of a text; nothing, with `problem` ("line 3: ..."), when it
// is not one this program wrote.
std::optional<SyncStatus> ParsedSyncStatus(std::string_view text, std::string& problem);

// Reads the status file: nothing when there is none; a file that is no
// status is SyncStatusUnreadable. Host errors raise the run-time error.
struct SyncStatusUnreadable {
  std::string problem;
};
std::optional<SyncStatus> ReadSyncStatus(const std::string& path);
// Replaces the status file safely (made 0600). The caller saves the key
// table first: a status that names records the saved table lacks would look
// like deletions to the next sync.
void WriteSyncStatus(const std::string& path, const SyncStatus& status);

// Whether a record still holds the contact a status line describes: numbers
// are taken again once a name is deleted, so the record must keep the
// first or the last name it had.
bool KeepsContact(const NameRecord& record, std::string_view recordText);

// FNV-1a: the hash of card files and key files in the status.
uint64_t HashOfBytes(std::string_view bytes);

// A sync commits in this order, each step whole (written beside, flushed,
// renamed): the records it changed go to places no saved entry carries; the
// new status, naming the key file it goes with, is written as the pending
// status; the key file is replaced; the pending status becomes the status.
// A run stopped at any point leaves the files as before or as after: the
// next opening under the lock calls FinishInterruptedCommit, which makes a
// pending status whose key file is the one on the disk the status and
// removes any other, and removes the new copies a stopped save left.
std::string PendingSyncStatusFile(const FileNames& names);
// The hash of the key file as it lies on the disk; 0 when there is none.
uint64_t KeyFileHashOnDisk(const FileNames& names);
void FinishInterruptedCommit(const FileNames& names);
// The status the files are in step with, for a reader that does not hold
// the lock: the pending one when its key file is the saved one.
std::optional<SyncStatus> ReadCurrentSyncStatus(const FileNames& names);
