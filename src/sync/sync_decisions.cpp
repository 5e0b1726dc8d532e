// What a sync does with each contact: the contacts of the last sync, each
// with its record and its card as they are now, and those new on either side.
#include "sync/sync_decisions.h"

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
#include "sync/sync_run.h"

using platform::UniqueFd;

// ---- Conflicts ----

namespace {

// Keeps the losing version in the conflicts folder; its path, or "" (said).
std::string KeepLoser(SyncRun& run, const std::string& fileName, const std::string& bytes) {
  const std::string& folder = run.names.conflictsDirectory;
  if (!run.conflicts.IsOpen()) {
    // The user's own folder, made when first needed; never through a link.
    const std::string path = folder.substr(0, folder.find_last_not_of('/') + 1);
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
      Say(run, folder + ": " + std::strerror(errno));
      return {};
    }
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!fd.IsOpen() || ::fstat(fd.Get(), &st) != 0 || st.st_uid != ::geteuid()) {
      Say(run, folder + ": " + (fd.IsOpen() ? "not the user's own folder" : std::strerror(errno)));
      return {};
    }
    run.conflicts = std::move(fd);
    RemoveStrayTemporaries(run.conflicts.Get());
  }
  long long mtime = 0;
  const std::string name =
      WriteNewFile(run, run.conflicts.Get(), folder, StemOfFileName(fileName) + "." + run.stamp,
                   kCardSuffix, bytes, mtime);
  return name.empty() ? std::string() : folder + name;
}

// Both sides changed the contact: the preferred version wins, the other is
// kept in the conflicts folder first. The program's version is merged into
// the vdir's card, so what the program has no field for stays. The status
// contact, or nothing when the loser could not be kept (and then nothing
// was changed).
std::optional<SyncedContact> Resolve(SyncRun& run, ProgramContact& contact, VdirFile& file,
                                     const CardRead& card, const std::string& uid,
                                     const FittedRecord& fit) {
  const std::string name = ListedName(run, contact.record);
  const bool vdirWins = run.choices.preferVdir;
  if (vdirWins && !HasName(run, file, fit)) return std::nullopt;
  const std::string loser = vdirWins ? NewCardBytes(run, contact.record, uid) : card.bytes;
  const std::string kept = KeepLoser(run, file.name, loser);
  if (kept.empty()) {
    Say(run, name + ": changed here and in " + run.vdir.shown + "; left as they are");
    Skipped(run, file.name);
    return std::nullopt;
  }
  ++run.outcome.counts.conflicts;
  Say(run, name + ": changed here and in " + run.vdir.shown + "; " +
               (vdirWins ? "the card's version kept, ADDRIBOX's"
                         : "ADDRIBOX's version kept, the card's") +
               " saved as " + kept);
  if (vdirWins) {
    if (!WriteFitInto(run, contact, file, fit)) return std::nullopt;
    return StatusOf(uid, contact, file, FingerprintOf(run, file));
  }
  // Every field in which the record differs from what the card makes is
  // written into the card.
  const std::optional<CardFingerprint> written = ReplaceCard(
      run, file,
      SerializedVCard(MergedCard(card.card, fit.record, contact.record, run.stamp),
                      VersionOfCard(card.card)));
  if (!written) return std::nullopt;
  return StatusOf(uid, contact, file, *written);
}

}  // namespace

// ---- The contacts of the last sync ----

void SyncTracked(SyncRun& run, TrackedContact& tracked) {
  const SyncedContact& last = *tracked.last;
  ProgramContact* contact = tracked.program;
  VdirFile* file = tracked.file;
  SyncCounts& counts = run.outcome.counts;
  const std::string& shown = run.vdir.shown;
  const NameRecord lastRecord = RecordOfText(last.recordText);
  // The contact as its card names it, else as it is listed.
  const auto name = [&] {
    if (file && !file->contactName.empty()) return file->contactName;
    return ListedName(run, contact ? contact->record : lastRecord);
  };
  // Kept as it was, so that what could not be done now is tried again.
  const auto keepLast = [&] {
    if (tracked.otherVdir) return;
    SyncedContact kept = last;
    if (!contact) kept.recordNumber = 0;
    KeepSynced(run, kept);
  };

  bool changedHere = contact && !HoldsText(contact->record, last.recordText);
  bool changedThere = false;
  if (file && tracked.otherVdir) {
    ReadCardFile(run.vdir, *file);
    changedThere = file->fitHash != HashOfBytes(last.recordText);
    // Whether this vdir's card changed since this vdir's own last sync is
    // not known: it may as well be behind the record. Both versions are
    // kept, as for a change on both sides.
    changedHere = changedHere || changedThere;
  } else if (file) {
    changedThere = !CardUnchanged(run, *file, last);
    if (changedHere && !changedThere) {
      // The card is merged into: its bytes are needed, and must still be the
      // ones of the last sync.
      ReadCardFile(run.vdir, *file);
      changedThere = file->readFailed || file->hash != last.card.hash;
    }
  }
  if (file && !file->problem.empty()) {
    Say(run, file->problem + "; the card is not used, " + name() + " stays as it is");
    Skipped(run, file->name);
    return keepLast();
  }
  const std::string uid = file ? UidOf(*file, last.uid) : last.uid;

  if (!contact && !file) return;  // deleted on both sides
  if (!file) {
    if (!changedHere) {
      if (run.holdDeletionsHere) {
        Say(run, name() + ": its card is missing from " + shown +
                     " while a card there cannot be read; not deleted here");
        Skipped(run, "record " + std::to_string(contact->recordNumber));
        return keepLast();
      }
      RemoveRecord(run, *contact);
      ++counts.deletedHere;
      return;
    }
    Say(run, name() + ": deleted in " + shown + " but changed here; written there again");
    std::optional<SyncedContact> made = NewCard(run, *contact, last.uid, last.fileName);
    if (!made) return keepLast();
    ++counts.newThere;
    return KeepSynced(run, std::move(*made));
  }
  if (!contact) {
    if (!changedThere) {
      if (RemoveCard(run, *file)) {
        ++counts.deletedThere;
        return;
      }
      return keepLast();
    }
    const std::optional<CardRead> card = CardOf(run, *file);
    if (!card) return keepLast();
    const FittedRecord fit = FitOf(card->card);
    if (!HasName(run, *file, fit)) return keepLast();
    Say(run, name() + ": deleted here but changed in " + shown + "; taken back");
    std::optional<ProgramContact> made = NewRecord(run, *file, fit);
    if (!made) return keepLast();
    ++counts.newHere;
    return KeepSynced(run, StatusOf(uid, *made, *file, FingerprintOf(run, *file)));
  }
  if (!changedHere && !changedThere) {
    return KeepSynced(run,
                StatusOf(uid, *contact, *file, file->read ? FingerprintOf(run, *file) : last.card));
  }
  const std::optional<CardRead> card = CardOf(run, *file);
  if (!card) return keepLast();
  if (changedHere && !changedThere) {
    const std::optional<CardFingerprint> written = ReplaceCard(
        run, *file,
        SerializedVCard(MergedCard(card->card, lastRecord, contact->record, run.stamp),
                        VersionOfCard(card->card)));
    if (!written) return keepLast();
    ++counts.changedThere;
    return KeepSynced(run, StatusOf(uid, *contact, *file, *written));
  }
  const FittedRecord fit = FitOf(card->card);
  if (RecordText(fit.record) == RecordText(contact->record)) {
    // The same change on both sides (or none the program can hold).
    return KeepSynced(run, StatusOf(uid, *contact, *file, FingerprintOf(run, *file)));
  }
  if (!changedHere) {
    if (!HasName(run, *file, fit)) return keepLast();
    if (!WriteFitInto(run, *contact, *file, fit)) return keepLast();
    ++counts.changedHere;
    return KeepSynced(run, StatusOf(uid, *contact, *file, FingerprintOf(run, *file)));
  }
  std::optional<SyncedContact> resolved = Resolve(run, *contact, *file, *card, uid, fit);
  if (!resolved) return keepLast();
  KeepSynced(run, std::move(*resolved));
}

// ---- Contacts new on either side ----

namespace {

// The new card whose record would be the contact's to the letter, taken
// from those not paired yet; none when there is none for certain.
VdirFile* TakeSameContact(SyncRun& run, std::unordered_multimap<uint64_t, VdirFile*>& cardsByFit,
                          const NameRecord& record) {
  const std::string text = RecordText(record);
  auto [at, end] = cardsByFit.equal_range(HashOfBytes(text));
  for (; at != end; ++at) {
    VdirFile& file = *at->second;
    const std::optional<CardRead> card = CardOf(run, file);
    if (!card || RecordText(FitOf(card->card).record) != text) continue;
    cardsByFit.erase(at);
    return &file;
  }
  return nullptr;
}

}  // namespace

void SyncNew(SyncRun& run) {
  SyncCounts& counts = run.outcome.counts;
  std::vector<VdirFile*> newCards;
  std::unordered_multimap<uint64_t, VdirFile*> cardsByFit;
  for (VdirFile& file : run.vdir.files) {
    if (file.claimed) continue;
    ReadCardFile(run.vdir, file);
    file.claimed = true;
    if (!file.problem.empty()) {
      Say(run, file.problem + "; the card is not used until it is mended");
      Skipped(run, file.name);
      continue;
    }
    if (!file.hasName) {
      Say(run, ShownPath(run.vdir, file) + ": a card without a name; not taken");
      Skipped(run, file.name);
      continue;
    }
    newCards.push_back(&file);
    cardsByFit.emplace(file.fitHash, &file);
  }
  std::set<VdirFile*> paired;

  for (ProgramContact& contact : run.program) {
    if (contact.claimed) continue;
    contact.claimed = true;
    // A contact both sides hold alike (a first sync, or a card written by a
    // sync stopped before its commit) is paired rather than doubled. One
    // that differs in any field stays two: a pair by name alone could put
    // one person's fields into another's card.
    if (VdirFile* same = TakeSameContact(run, cardsByFit, contact.record)) {
      paired.insert(same);
      KeepSynced(run, StatusOf(same->uid, contact, *same, FingerprintOf(run, *same)));
      continue;
    }
    std::optional<SyncedContact> made = NewCard(run, contact, "", "");
    if (!made) continue;
    ++counts.newThere;
    KeepSynced(run, std::move(*made));
  }

  for (VdirFile* file : newCards) {
    if (paired.contains(file)) continue;
    const std::optional<CardRead> card = CardOf(run, *file);
    if (!card) continue;
    std::optional<ProgramContact> made = NewRecord(run, *file, FitOf(card->card));
    if (!made) continue;
    ++counts.newHere;
    KeepSynced(run, StatusOf(file->uid, *made, *file, FingerprintOf(run, *file)));
  }
}
