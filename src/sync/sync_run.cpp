// One run of the sync: what it holds of both sides, and its writes to
// each side (cards written and removed, records written into free places).
#include "sync/sync_run.h"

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

using platform::UniqueFd;

namespace {

// A card file whose time is this close to the sync may still change within
// the same tick of the file system's clock: its bytes are compared next time.
constexpr long long kUntrustedTimeNs = 2'000'000'000LL;

}  // namespace

// Takes only the first kTextBytes, so a difference in the bytes behind them is no change to the
// sync.
std::string RecordText(const NameRecord& record) {
  return std::string(record.data(), name_field::kTextBytes);
}

bool HoldsText(const NameRecord& record, std::string_view recordText) {
  return std::string_view(record.data(), name_field::kTextBytes) == recordText;
}

// Blanked first, so that what the text does not cover holds spaces. The text must be no longer
// than a record, as the copy does not check.
NameRecord RecordOfText(std::string_view recordText) {
  NameRecord record;
  record.fill(' ');
  std::copy(recordText.begin(), recordText.end(), record.begin());
  return record;
}

// ---- One run ----

void Say(SyncRun& run, std::string message) { run.outcome.messages.push_back(std::move(message)); }

void Skipped(SyncRun& run, const std::string& what) {
  if (run.skipped.insert(what).second) ++run.outcome.counts.skipped;
}

std::string ListedName(const SyncRun& run, const NameRecord& record) {
  const std::optional<std::string> entry = MakeKeyEntry(record, 0, run.sortChoice);
  return entry ? ListedNameOf(*entry) : "(no name)";
}

// A time of 0 means that the time proves nothing, and CardUnchanged then goes by the bytes. With
// the start at 10 s the limit is 8 s: a card of 7 s keeps its time, one of 8 s or 9 s gets 0.
CardFingerprint FingerprintOf(const SyncRun& run, long long size, long long mtimeNs, uint64_t hash) {
  const bool trusted = mtimeNs < run.startNs - kUntrustedTimeNs;
  return CardFingerprint{size, trusted ? mtimeNs : 0, hash};
}

CardFingerprint FingerprintOf(const SyncRun& run, const VdirFile& file) {
  return FingerprintOf(run, file.size, file.mtimeNs, file.hash);
}

namespace {

// Entry 1 is not looked at and the search stops at the first free entry, so it counts on the names
// standing without gaps from entry 2. 0 means none.
int EntryCarrying(const KeyTable& keys, int recordNumber) {
  for (int k = 2; k <= kTableEntries && !IsFreeEntry(keys, k); ++k) {
    if (RecordNumberOf(keys, k) == recordNumber) return k;
  }
  return 0;
}

}  // namespace

void MarkPlacesTaken(SyncRun& run, const KeyTable& keys) {
  for (int k = 1; k <= kTableEntries; ++k) {
    const int number = RecordNumberOf(keys, k);
    if (number >= 1 && number <= kTableEntries) run.placeTaken.set(static_cast<size_t>(number));
  }
}

namespace {

int UntakenPlace(const SyncRun& run) {
  for (int number = 2; number <= kTableEntries; ++number) {
    if (!run.placeTaken.test(static_cast<size_t>(number))) return number;
  }
  return run.placeTaken.test(1) ? 0 : 1;
}

// A record number no saved or current entry carries and this sync has not
// written, for the new contents of a record. A full table has few: when
// they run out, what is done so far is committed, and the places it gave up
// are free. 0 when there is none even so (a table of 799 names changed in
// the window as well).
int FreePlace(SyncRun& run) {
  const int place = UntakenPlace(run);
  // Without released records a commit would free nothing. With them, CommitPart marks the places
  // afresh from the table, where the released numbers no longer stand.
  if (place != 0 || run.outcome.releasedRecords.empty()) return place;
  CommitPart(run);
  return UntakenPlace(run);
}

}  // namespace

// Fills run.program in table order, and programOfRecord with the index there for each record
// number, -1 where there is none. ProgramSideOf needs both, so this comes first.
void ReadProgram(SyncRun& run) {
  run.programOfRecord.fill(-1);
  const KeyTable& keys = run.records.keys;
  for (int k = 2; k <= kTableEntries && !IsFreeEntry(keys, k); ++k) {
    const int number = RecordNumberOf(keys, k);
    // The first entry with a number gets the record; a later one is passed over, so that one
    // record does not become two contacts. The range comes first because the number is an index.
    if (number < 1 || number > kTableEntries ||
        run.programOfRecord[static_cast<size_t>(number)] >= 0)
      continue;
    ReadRecord(run.records, number);
    if (!MakeKeyEntry(run.records.buffer, number, 'L')) {
      const std::string listed = ListedNameOf(keys.EntryText(k));
      Say(run, listed + ": listed, but its record in " + run.names.dataFile +
                   " holds no name; not synced (the window shows it to mend or delete)");
      continue;
    }
    run.programOfRecord[static_cast<size_t>(number)] = static_cast<int>(run.program.size());
    run.program.push_back({number, run.records.buffer, false});
  }
}

// Claims the record it finds, so that no second contact is paired with it. Record number 0, which
// CommitPart stores for a record gone here, finds nothing. The pointer leads into run.program and
// holds only while that vector does not grow.
ProgramContact* ProgramSideOf(SyncRun& run, const SyncedContact& last) {
  if (last.recordNumber < 1 || last.recordNumber > kTableEntries) return nullptr;
  const int index = run.programOfRecord[static_cast<size_t>(last.recordNumber)];
  if (index < 0 || run.program[static_cast<size_t>(index)].claimed) return nullptr;
  ProgramContact& contact = run.program[static_cast<size_t>(index)];
  if (!KeepsContact(contact.record, last.recordText)) return nullptr;
  contact.claimed = true;
  return &contact;
}

// Equal size and time spare reading the file, unless the stored time is 0 or the file was read
// already. Otherwise size and hash decide, so a card with a new time but the same bytes is
// unchanged. A card that cannot be read counts as changed.
bool CardUnchanged(SyncRun& run, VdirFile& file, const SyncedContact& last) {
  if (!file.read && last.card.mtimeNs != 0 && file.size == last.card.size &&
      file.mtimeNs == last.card.mtimeNs) {
    return true;
  }
  ReadCardFile(run.vdir, file);
  return !file.readFailed && file.size == last.card.size && file.hash == last.card.hash;
}

VdirFile* CardByName(SyncRun& run, const SyncedContact& last) {
  const auto found = run.vdir.byName.find(last.fileName);
  if (found == run.vdir.byName.end()) return nullptr;
  VdirFile& file = run.vdir.files[found->second];
  if (file.claimed) return nullptr;
  // CardUnchanged goes first because it has the file read when size and time do not settle the
  // matter, and the UID compared next comes from that reading. Only two UIDs that are both present
  // and differ rule the card out.
  if (!CardUnchanged(run, file, last) && !file.uid.empty() && !last.uid.empty() &&
      file.uid != last.uid) {
    return nullptr;
  }
  file.claimed = true;
  return &file;
}

namespace {

// The version most cards of the vdir have, which a new card takes (some
// servers take only 3.0 cards); 4.0 for a vdir without cards. The cards
// read so far count, and a few more are read when too few were.
VCardVersion VersionOfTheVdir(SyncRun& run) {
  constexpr int kEnoughCards = 16;
  std::array<int, 3> counts{};
  int read = 0;
  for (VdirFile& file : run.vdir.files) {
    if (!file.read && read < kEnoughCards) ReadCardFile(run.vdir, file);
    if (!file.hasCard) continue;
    ++counts[static_cast<size_t>(file.version)];
    ++read;
  }
  if (read == 0) return VCardVersion::k4;
  // The search runs from the back and max_element returns the first of equals, so the highest
  // index wins. For counts of {0, 5, 5}, rend() - most is 3 and the result 2; for {7, 5, 5} it is
  // 1 and the result 0.
  const auto most = std::max_element(counts.rbegin(), counts.rend());  // a tie: the later one
  return static_cast<VCardVersion>(counts.rend() - most - 1);
}

}  // namespace

std::string NewCardBytes(SyncRun& run, const NameRecord& record, const std::string& uid) {
  if (!run.newCardVersion) run.newCardVersion = VersionOfTheVdir(run);
  CardContact contact = ContactOfRecord(record);
  contact.uid = uid;
  return VCardOf(contact, *run.newCardVersion);
}

// ---- Writing each side ----

std::optional<CardFingerprint> ReplaceCard(SyncRun& run, VdirFile& file, const std::string& bytes) {
  // A card that already holds these bytes is not written again, so its time stays as it is.
  if (file.read && static_cast<long long>(bytes.size()) == file.size &&
      HashOfBytes(bytes) == file.hash) {
    return FingerprintOf(run, file);
  }
  int error = 0;
  std::string problem;
  const std::optional<long long> mtime =
      WriteFileIn(run.vdir.fd.Get(), file.name, bytes, &file, &run.vdir, error, problem);
  if (!mtime) {
    Say(run, ShownPath(run.vdir, file) + ": " + problem + "; not written, tried again next time");
    Skipped(run, file.name);
    return std::nullopt;
  }
  run.vdir.written = true;
  // FingerprintOf reads these fields, so they must describe the new bytes. A time after the start
  // of the run is not trusted, so the next sync compares the card's bytes.
  file.size = static_cast<long long>(bytes.size());
  file.mtimeNs = *mtime;
  file.hash = HashOfBytes(bytes);
  return FingerprintOf(run, file);
}

std::string WriteNewFile(SyncRun& run, int directory, const std::string& shownDirectory,
                         const std::string& stem, std::string_view suffix, const std::string& bytes,
                         long long& mtime) {
  std::string problem;
  for (int attempt = 0; attempt < kNewNameAttempts; ++attempt) {
    // The stem alone is tried first: "anna", then "anna-" with random digits, new on each attempt.
    // An empty stem is never used alone.
    const std::string name =
        (attempt == 0 && !stem.empty() ? stem : stem + "-" + RandomHex(4)) + std::string(suffix);
    // In the vdir, names known to this run are passed over without trying the disk. Elsewhere only
    // EEXIST tells that a name is taken.
    if (directory == run.vdir.fd.Get() &&
        (run.vdir.byName.contains(name) || run.vdir.made.contains(name))) {
      continue;
    }
    int error = 0;
    const std::optional<long long> written =
        WriteFileIn(directory, name, bytes, nullptr, nullptr, error, problem);
    if (written) {
      mtime = *written;
      return name;
    }
    if (error != EEXIST) break;
  }
  Say(run, shownDirectory + stem + std::string(suffix) + ": " + problem +
               "; not written, tried again next time");
  Skipped(run, shownDirectory + stem);
  return {};
}

// The stem comes from the wanted name, else from the UID, else from random digits. The contact
// returned is not yet in the new status: that takes KeepSynced.
std::optional<SyncedContact> NewCard(SyncRun& run, const ProgramContact& contact, std::string uid,
                                     const std::string& wantedName) {
  if (uid.empty()) uid = NewUid();
  const std::string bytes = NewCardBytes(run, contact.record, uid);
  std::string stem = StemOfFileName(wantedName);
  if (stem.empty()) stem = FileStemOfUid(uid);
  if (stem.empty()) stem = RandomHex(16);
  long long mtime = 0;
  const std::string name =
      WriteNewFile(run, run.vdir.fd.Get(), run.vdir.shown, stem, kCardSuffix, bytes, mtime);
  if (name.empty()) return std::nullopt;
  run.vdir.written = true;
  // byName does not get the new file, so this entry is what keeps a later new card from trying the
  // same name.
  run.vdir.made.insert(name);
  return SyncedContact{
      uid, contact.recordNumber, name,
      FingerprintOf(run, static_cast<long long>(bytes.size()), mtime, HashOfBytes(bytes)),
      RecordText(contact.record)};
}

bool RemoveCard(SyncRun& run, const VdirFile& file) {
  const bool asSeen = StillAsSeen(run.vdir, file);
  if (!asSeen || ::unlinkat(run.vdir.fd.Get(), file.name.c_str(), 0) != 0) {
    Say(run, ShownPath(run.vdir, file) + ": " +
                 (asSeen ? std::strerror(errno) : "changed while the sync ran") + "; not removed");
    Skipped(run, file.name);
    return false;
  }
  run.vdir.written = true;
  return true;
}

std::optional<CardRead> CardOf(SyncRun& run, VdirFile& file) {
  // Saved first, because LoadCardFile works on the same file entry and may change its hash.
  const uint64_t seen = file.hash;
  std::optional<CardRead> read = LoadCardFile(run.vdir, file);
  if (read && file.problem.empty() && file.hash == seen) return read;
  Say(run, ShownPath(run.vdir, file) + ": changed while the sync ran; tried again next time");
  Skipped(run, file.name);
  return std::nullopt;
}

namespace {

void SayFitting(SyncRun& run, const VdirFile& file, const FittedRecord& fit) {
  const std::string where = ShownPath(run.vdir, file) + ": " + fit.shownName + ": ";
  for (const auto* changes : {&fit.shortened, &fit.replaced, &fit.notImported}) {
    for (const std::string& change : *changes) Say(run, where + change);
  }
}

}  // namespace

// WriteFitInto and NewRecord use the entry from MakeKeyEntry without asking whether there is one,
// so a fit without a name must be stopped here.
bool HasName(SyncRun& run, const VdirFile& file, const FittedRecord& fit) {
  if (fit.hasName) return true;
  Say(run, ShownPath(run.vdir, file) + ": a card without a name; not taken");
  Skipped(run, file.name);
  return false;
}

namespace {

// Takes a place for a record's new contents and writes them there; 0 when
// no place is free (said: the change waits for the next sync, when the places
// this one gave up are free).
int WriteToFreePlace(SyncRun& run, const NameRecord& record, const std::string& name) {
  const int place = FreePlace(run);
  if (place == 0) {
    Say(run, name + ": no free place in the data file while the window's changes are unsaved; "
                    "tried again next time");
    Skipped(run, "record of " + name);
    return 0;
  }
  run.records.buffer = record;
  WriteRecord(run.records, place);
  run.placeTaken.set(static_cast<size_t>(place));
  return place;
}

}  // namespace

bool WriteFitInto(SyncRun& run, ProgramContact& contact, const VdirFile& file,
                  const FittedRecord& fit) {
  NameRecord record = contact.record;
  std::copy(fit.record.begin(), fit.record.begin() + name_field::kTextBytes, record.begin());
  const int entry = EntryCarrying(run.records.keys, contact.recordNumber);
  if (entry == 0) return false;
  const int place = WriteToFreePlace(run, record, ListedName(run, record));
  if (place == 0) return false;
  SayFitting(run, file, fit);
  run.records.keys.SetEntry(entry, *MakeKeyEntry(record, place, run.sortChoice));
  // The old record is not overwritten, as the saved key file may still name it. For a contact with
  // index 4 moved from record 12 to 700, 12 is released, programOfRecord[700] becomes 4 and
  // programOfRecord[12] becomes -1. The contact's own number changes afterwards, because these
  // steps need the old one.
  run.outcome.releasedRecords.push_back(contact.recordNumber);
  run.programOfRecord[static_cast<size_t>(place)] =
      run.programOfRecord[static_cast<size_t>(contact.recordNumber)];
  run.programOfRecord[static_cast<size_t>(contact.recordNumber)] = -1;
  contact.recordNumber = place;
  contact.record = record;
  run.outcome.keysChanged = true;
  return true;
}

std::optional<ProgramContact> NewRecord(SyncRun& run, const VdirFile& file, const FittedRecord& fit) {
  // Looked up before a place is taken, so that a full table leads to no record written without an
  // entry.
  const int entry = FirstFreeEntry(run.records.keys);
  if (entry == 0) {
    Say(run, ShownPath(run.vdir, file) + ": " + ListedName(run, fit.record) +
                 ": the table is full (799 names); not taken");
    Skipped(run, file.name);
    return std::nullopt;
  }
  const int place = WriteToFreePlace(run, fit.record, ListedName(run, fit.record));
  if (place == 0) return std::nullopt;
  SayFitting(run, file, fit);
  run.records.keys.SetEntry(entry, *MakeKeyEntry(fit.record, place, run.sortChoice));
  run.outcome.keysChanged = true;
  // Claimed from the start, as it belongs to this card; it is not added to run.program.
  return ProgramContact{place, fit.record, true};
}

// The number stays marked in placeTaken, so the run does not write over the record before a commit
// has saved the table without it.
void RemoveRecord(SyncRun& run, const ProgramContact& contact) {
  const int entry = EntryCarrying(run.records.keys, contact.recordNumber);
  if (entry == 0) return;
  RemoveEntry(run.records.keys, entry);
  run.outcome.releasedRecords.push_back(contact.recordNumber);
  run.outcome.keysChanged = true;
}

void KeepSynced(SyncRun& run, SyncedContact contact) {
  run.outcome.newStatus.contacts.push_back(std::move(contact));
}

SyncedContact StatusOf(const std::string& uid, const ProgramContact& contact, const VdirFile& file,
                       const CardFingerprint& fingerprint) {
  return SyncedContact{uid, contact.recordNumber, file.name, fingerprint,
                       RecordText(contact.record)};
}

// A card read without a UID gives the empty text, not the fallback, which is for a file whose card
// is not known.
std::string UidOf(const VdirFile& file, const std::string& fallback) {
  return file.read && file.hasCard ? file.uid : fallback;
}

void OneLinePerCardAndRecord(std::vector<SyncedContact>& contacts) {
  // ParsedSyncStatus refuses a status that names a file or a record twice. The sort is stable, so
  // of two lines for one file the one added first stays. Lines (b, 5), (a, 5), (a, 0) become (a,
  // 5), (a, 0), (b, 5): the second goes for its file, the third for its number.
  std::stable_sort(
      contacts.begin(), contacts.end(),
      [](const SyncedContact& a, const SyncedContact& b) { return a.fileName < b.fileName; });
  std::set<std::string> files;
  std::set<int> numbers;
  std::erase_if(contacts, [&](const SyncedContact& contact) {
    const bool numberTaken =
        contact.recordNumber != 0 && !numbers.insert(contact.recordNumber).second;
    return !files.insert(contact.fileName).second || numberTaken;
  });
}

void CommitPart(SyncRun& run) {
  SyncOutcome part;
  part.newStatus = run.outcome.newStatus;
  if (run.tracked != nullptr) {
    for (size_t i = run.trackedDone; i < run.tracked->size(); ++i) {
      const TrackedContact& one = (*run.tracked)[i];
      if (one.otherVdir) continue;
      SyncedContact kept = *one.last;
      // A record gone here gets number 0, because a new record may take the old number.
      // ProgramSideOf then finds nothing, and the contact still counts as deleted here.
      if (!one.program) kept.recordNumber = 0;
      part.newStatus.contacts.push_back(std::move(kept));
    }
  }
  OneLinePerCardAndRecord(part.newStatus.contacts);
  part.keysChanged = true;
  part.statusChanged = true;
  part.keysBefore = run.outcome.keysBefore;
  part.releasedRecords = std::move(run.outcome.releasedRecords);
  // The contents of a moved-from vector are unspecified; clearing it keeps the next commit from
  // releasing these records again.
  run.outcome.releasedRecords.clear();
  CommitSync(run.records, run.names, part);
  for (std::string& message : part.messages) Say(run, std::move(message));
  run.outcome.keysBefore = run.records.keys;
  run.committedPart = true;
  // Reset first, since MarkPlacesTaken only adds. Released numbers are no longer in the table and
  // become free; records this run wrote are in it and stay taken.
  run.placeTaken.reset();
  MarkPlacesTaken(run, run.records.keys);
}
