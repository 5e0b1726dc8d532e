#include "sync/vdir_sync.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>

#include "base/cp437.h"
#include "base/errors.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "contacts/contact_record.h"
#include "files/files.h"
#include "formats/vcard.h"
#include "formats/vcard_contact.h"
#include "formats/vcard_reader.h"
#include "formats/vcard_writer.h"
#include "sync/card_merge.h"
#include "sync/sync_decisions.h"
#include "sync/sync_run.h"
#include "sync/vdir_files.h"

using platform::UniqueFd;

namespace {

std::string UtcStamp(long long ns) {
  const time_t seconds = static_cast<time_t>(ns / 1'000'000'000LL);
  struct tm utc;
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

void SyncDirectory(int fd) {
  if (fd >= 0) ::fsync(fd);
}

// The contacts of the last sync, each with its record and its card as they
// are now. With the status of another vdir, only the contacts whose card is
// here under the same UID: nothing is deleted at a first sync.
std::vector<TrackedContact> TrackLastSync(SyncRun& run, const SyncStatus& last, bool sameVdir) {
  std::vector<TrackedContact> tracked;
  if (sameVdir) {
    for (const SyncedContact& contact : last.contacts) {
      TrackedContact one;
      one.last = &contact;
      one.program = ProgramSideOf(run, contact);
      one.file = CardByName(run, contact);
      tracked.push_back(one);
    }
  } else {
    for (const SyncedContact& contact : last.contacts) {
      if (contact.uid.empty()) continue;
      TrackedContact one;
      one.last = &contact;
      one.otherVdir = true;
      one.program = ProgramSideOf(run, contact);
      if (one.program) tracked.push_back(one);
    }
  }
  // A card renamed since (or, after another vdir, any card): found by its
  // UID among the files no one claimed.
  std::unordered_map<std::string, VdirFile*> byUid;
  for (VdirFile& file : run.vdir.files) {
    if (file.claimed) continue;
    ReadCardFile(run.vdir, file);
    if (!file.uid.empty()) byUid.emplace(file.uid, &file);
  }
  for (TrackedContact& one : tracked) {
    if (one.file || one.last->uid.empty()) continue;
    const auto found = byUid.find(one.last->uid);
    if (found == byUid.end() || found->second->claimed) continue;
    one.file = found->second;
    one.file->claimed = true;
  }
  if (!sameVdir) {
    std::erase_if(tracked, [](const TrackedContact& one) {
      if (one.file) return false;
      one.program->claimed = false;  // new there, as at a first sync
      return true;
    });
  }
  for (const VdirFile& file : run.vdir.files) {
    if (!file.claimed && !file.problem.empty() && file.uid.empty()) run.holdDeletionsHere = true;
  }
  return tracked;
}

void RunSync(SyncRun& run, const std::optional<SyncStatus>& last, bool sameVdir) {
  MarkPlacesTaken(run, run.records.keys);
  RecordStore saved;  // the key file as saved, which a pop-up's table may differ from
  LoadKeyTable(saved, run.names.keyFile);
  MarkPlacesTaken(run, saved.keys);

  ScanVdir(run.vdir);
  ReadProgram(run);
  std::vector<TrackedContact> tracked;
  if (last) tracked = TrackLastSync(run, *last, sameVdir);
  run.tracked = &tracked;
  for (; run.trackedDone < tracked.size(); ++run.trackedDone) {
    SyncTracked(run, tracked[run.trackedDone]);
  }
  SyncNew(run);

  if (run.vdir.written) SyncDirectory(run.vdir.fd.Get());
  SyncDirectory(run.conflicts.Get());

  for (const VdirFile& file : run.vdir.files) {
    for (const std::string& note : file.notes) Say(run, note + "; the card is used as it is");
  }
  OneLinePerCardAndRecord(run.outcome.newStatus.contacts);
  run.outcome.statusChanged =
      !sameVdir || run.committedPart || run.outcome.newStatus != *last;
}

// The places a commit gave up hold no one's name any more: blanked, as the
// program's own delete leaves a record. Nothing depends on it, so a failure
// is only said.
void BlankReleasedRecords(RecordStore& records, SyncOutcome& outcome) {
  std::bitset<kTableEntries + 1> carried;
  for (int k = 1; k <= kTableEntries; ++k) {
    carried.set(static_cast<size_t>(RecordNumberOf(records.keys, k)));
  }
  try {
    for (const int number : outcome.releasedRecords) {
      if (carried.test(static_cast<size_t>(number))) continue;
      ReadRecord(records, number);
      BlankRecordFields(records.buffer);
      WriteRecord(records, number);
    }
  } catch (const RuntimeError& error) {
    outcome.messages.push_back("records given up by the sync not blanked (error " +
                               std::to_string(error.number) + "); no entry names them");
  }
  outcome.releasedRecords.clear();
}

}  // namespace

SyncOutcome SyncWithVdir(RecordStore& records, char sortChoice, const FileNames& names,
                         const SyncChoices& choices) {
  SyncRun run(records, sortChoice, names, choices);
  run.vdir.shown =
      choices.vdir.empty() || choices.vdir.back() == '/' ? choices.vdir : choices.vdir + "/";
  run.vdir.path = platform::AbsoluteDirectory(choices.vdir);
  if (choices.vdir.empty() || run.vdir.path.empty()) {
    throw SyncFailure{"the vdir " + choices.vdir + " is no directory; nothing was changed"};
  }
  const int fd = ::open(run.vdir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    throw SyncFailure{run.vdir.shown + ": " + std::strerror(errno) + "; nothing was changed"};
  run.vdir.fd.Reset(fd);

  FinishInterruptedCommit(names);
  std::optional<SyncStatus> last;
  try {
    last = ReadSyncStatus(names.syncStatusFile);
  } catch (const SyncStatusUnreadable& unreadable) {
    throw SyncFailure{names.syncStatusFile + ": " + unreadable.problem +
                      "; not a sync status, nothing was changed"};
  }
  // The hash a pending status had when it became the status is its commit's
  // alone.
  if (last) last->keyFileHash = 0;
  // Without a status of this vdir, a first sync: nothing is deleted.
  const bool sameVdir = last && last->vdir == run.vdir.path;
  if (last && !sameVdir) {
    Say(run, "the last sync was with " + last->vdir +
                 "; contacts are paired by their UID or as at a first sync");
  }

  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  run.startNs = TimeNs(now);
  run.stamp = UtcStamp(run.startNs);
  run.outcome.newStatus.vdir = run.vdir.path;
  run.outcome.keysBefore = records.keys;
  try {
    RunSync(run, last, sameVdir);
  } catch (...) {
    // Records written so far lie in places no entry names: the table as it
    // was is all there is.
    records.keys = run.outcome.keysBefore;
    throw;
  }
  return std::move(run.outcome);
}

void CommitSync(RecordStore& records, const FileNames& names, SyncOutcome& outcome) {
  if (!outcome.keysChanged && !outcome.statusChanged) return;
  const uint64_t keyHash = HashOfBytes(KeyFileBytes(records.keys));
  SyncStatus status = outcome.newStatus;
  if (KeyFileHashOnDisk(names) == keyHash) {
    // The saved key file is the table already: the status alone changes.
    WriteSyncStatus(names.syncStatusFile, status);
    return;
  }
  const std::string pending = PendingSyncStatusFile(names);
  try {
    FlushDataFile(records);
    status.keyFileHash = keyHash;
    WriteSyncStatus(pending, status);
    SaveKeyTable(records, names.keyFile);
  } catch (...) {
    records.keys = outcome.keysBefore;
    throw;
  }
  // The sync is made: what follows tidies up, and what a failure leaves
  // the next opening finishes.
  try {
    if (!platform::RenameOver(pending, names.syncStatusFile, kPlaceUnknown)) {
      WriteSyncStatus(names.syncStatusFile, outcome.newStatus);
      platform::RemoveFile(pending, kPlaceUnknown);
    }
  } catch (const RuntimeError& error) {
    outcome.messages.push_back(names.syncStatusFile + ": not replaced (error " +
                               std::to_string(error.number) +
                               "); the next sync or opening puts it in place");
  }
  BlankReleasedRecords(records, outcome);
}

std::string SyncSummary(const SyncOutcome& outcome, const SyncChoices& choices,
                        const FileNames& names) {
  const SyncCounts& counts = outcome.counts;
  std::vector<std::string> parts;
  const auto both = [&](int made, int changed, const std::string& direction) {
    const int total = made + changed;
    if (total == 0) return;
    std::string text = std::to_string(total) + " " + direction + " (";
    if (made && changed) {
      text += std::to_string(made) + " new, " + std::to_string(changed) + " changed";
    } else {
      text += made ? "new" : "changed";
    }
    parts.push_back(text + ")");
  };
  both(counts.newThere, counts.changedThere, "to " + choices.vdir);
  both(counts.newHere, counts.changedHere, "from " + choices.vdir);
  if (counts.deletedThere) parts.push_back(std::to_string(counts.deletedThere) + " deleted there");
  if (counts.deletedHere) parts.push_back(std::to_string(counts.deletedHere) + " deleted here");
  if (counts.conflicts) {
    parts.push_back(std::to_string(counts.conflicts) +
                    (counts.conflicts == 1 ? " conflict" : " conflicts") + " (kept in " +
                    names.conflictsDirectory + ")");
  }
  if (counts.skipped) parts.push_back(std::to_string(counts.skipped) + " skipped");
  if (parts.empty()) return "in step: nothing to do";
  std::string summary = "in step: ";
  for (size_t i = 0; i < parts.size(); ++i) summary += (i ? ", " : "") + parts[i];
  return summary;
}
