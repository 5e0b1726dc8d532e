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

namespace {

using platform::UniqueFd;

constexpr std::string_view kCardSuffix = ".vcf";
// A photo or two fit many times; a file larger than this is no contact's
// card and is not read. One card is held at a time.
constexpr size_t kLargestCard = 16u << 20;
// A card file whose time is this close to the sync may still change within
// the same tick of the file system's clock: its bytes are compared next time.
constexpr long long kUntrustedTimeNs = 2'000'000'000LL;
constexpr int kNewNameAttempts = 100;


// ---- Small helpers ----

long long TimeNs(const struct timespec& time) {
  return static_cast<long long>(time.tv_sec) * 1'000'000'000LL + time.tv_nsec;
}

std::string RecordText(const NameRecord& record) {
  return std::string(record.data(), name_field::kTextBytes);
}

bool HoldsText(const NameRecord& record, std::string_view recordText) {
  return std::string_view(record.data(), name_field::kTextBytes) == recordText;
}

NameRecord RecordOfText(std::string_view recordText) {
  NameRecord record;
  record.fill(' ');
  std::copy(recordText.begin(), recordText.end(), record.begin());
  return record;
}

void RandomBytes(unsigned char* bytes, size_t count) {
  size_t got = 0;
  while (got < count) {
    const ssize_t n = ::getrandom(bytes + got, count - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseError(ErrorNumberOfErrno(errno), kPlaceUnknown);
    got += static_cast<size_t>(n);
  }
}

std::string RandomHex(size_t bytes) {
  unsigned char random[16];
  RandomBytes(random, bytes);
  std::string hex;
  for (size_t i = 0; i < bytes; ++i) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", random[i]);
    hex += two;
  }
  return hex;
}

// A version 4 UUID as a URN, the UID of a card made here.
std::string NewUid() {
  unsigned char random[16];
  RandomBytes(random, sizeof random);
  random[6] = static_cast<unsigned char>((random[6] & 0x0F) | 0x40);
  random[8] = static_cast<unsigned char>((random[8] & 0x3F) | 0x80);
  std::string uid = "urn:uuid:";
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) uid += '-';
    char two[3];
    std::snprintf(two, sizeof two, "%02x", random[i]);
    uid += two;
  }
  return uid;
}

// The file name a card takes from its UID: letters, digits, '.', '_' and
// '-' as they are, anything else '_'; "" when that gives no usable name.
std::string FileStemOfUid(std::string_view uid) {
  std::string stem;
  for (char c : uid) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    stem += plain ? c : '_';
  }
  if (stem.empty() || stem.front() == '.' || stem.size() > 200) return {};
  return stem;
}

std::string StemOfFileName(std::string_view name) {
  if (name.ends_with(kCardSuffix)) name.remove_suffix(kCardSuffix.size());
  return std::string(name);
}

CardContact ContactOf(const VCard& card) {
  std::vector<std::string> ignored;  // the card keeps them
  return ContactOfCard(card, ignored);
}

// ---- The vdir ----

struct VdirFile {
  std::string name;
  long long size = 0;  // as last seen
  long long mtimeNs = 0;
  mode_t mode = 0600;
  bool read = false;
  bool readFailed = false;
  uint64_t hash = 0;
  std::string problem;  // "DIR/x.vcf:3: card without END:VCARD": the file is not used
  std::string uid;      // also of a card read with a problem
  std::string contactName;  // as the card names it
  std::vector<std::string> notes;  // what was odd in a card that was still read whole
  bool hasCard = false;
  VCardVersion version = VCardVersion::k4;
  // What its card makes as a record: whether it has a name, and the hash of
  // its fields, by which a new card finds a record the same to the letter.
  // The card itself is read again when it is used, so that only one card
  // at a time is held, whatever the vdir holds.
  bool hasName = false;
  uint64_t fitHash = 0;
  bool claimed = false;
};

// The bytes and the card of one file, read again for its use.
struct CardRead {
  std::string bytes;
  VCard card;
};

struct Vdir {
  std::string path;   // absolute, ends with "/"
  std::string shown;  // as the user named it, ends with "/"
  UniqueFd fd;
  std::vector<VdirFile> files;  // in name order
  std::unordered_map<std::string, size_t> byName;
  std::set<std::string> made;  // names of the cards written new by this sync
  bool written = false;
};

// The name of a card's temporary file while it is written: "." + the
// card's name + ".tmp-" + 8 hexadecimal digits.
constexpr std::string_view kTemporaryWord = ".tmp-";
constexpr size_t kTemporaryDigits = 8;

std::string TemporaryNameOf(const std::string& name) {
  return "." + name + std::string(kTemporaryWord) + RandomHex(kTemporaryDigits / 2);
}

bool IsTemporaryName(std::string_view name) {
  if (!name.starts_with('.') || name.size() < kTemporaryWord.size() + kTemporaryDigits) {
    return false;
  }
  const std::string_view digits = name.substr(name.size() - kTemporaryDigits);
  const std::string_view card = name.substr(1, name.size() - 1 - kTemporaryDigits);
  return card.ends_with(kTemporaryWord) &&
         card.substr(0, card.size() - kTemporaryWord.size()).ends_with(kCardSuffix) &&
         digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// A temporary file that a writer of ours stopped before its rename left: the
// user's own ordinary file, and nobody holds the lock a writer holds on it
// while it writes (a sync from another home may be writing this very file).
void RemoveIfStrayTemporary(int directory, const char* name) {
  if (!IsTemporaryName(name)) return;
  const UniqueFd fd(
      ::openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st;
  if (!fd.IsOpen() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_uid != ::geteuid() || ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    return;
  }
  ::unlinkat(directory, name, 0);
}

void RemoveStrayTemporaries(int directory) {
  const int copy = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return;
  DIR* listing = ::fdopendir(copy);
  if (listing == nullptr) {
    ::close(copy);
    return;
  }
  while (const struct dirent* entry = ::readdir(listing)) {
    RemoveIfStrayTemporary(directory, entry->d_name);
  }
  ::closedir(listing);
}

// The card files of the vdir: ordinary files named *.vcf. Dot files (the
// temporary files of writers among them), other names, directories and
// links are other programs' business and left alone, but for the
// temporary files our own writes left.
void ScanVdir(Vdir& vdir) {
  const int copy = ::fcntl(vdir.fd.Get(), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) throw SyncFailure{vdir.shown + ": " + std::strerror(errno)};
  DIR* directory = ::fdopendir(copy);
  if (directory == nullptr) {
    const int error = errno;
    ::close(copy);
    throw SyncFailure{vdir.shown + ": " + std::strerror(error)};
  }
  ::rewinddir(directory);
  while (const struct dirent* entry = ::readdir(directory)) {
    const std::string_view name = entry->d_name;
    RemoveIfStrayTemporary(vdir.fd.Get(), entry->d_name);
    if (name.starts_with('.') || !name.ends_with(kCardSuffix) ||
        name.size() == kCardSuffix.size()) {
      continue;
    }
    struct stat st;
    if (::fstatat(vdir.fd.Get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode)) {
      continue;
    }
    VdirFile file;
    file.name = std::string(name);
    file.size = st.st_size;
    file.mtimeNs = TimeNs(st.st_mtim);
    file.mode = st.st_mode & 0777;
    vdir.files.push_back(std::move(file));
  }
  ::closedir(directory);
  std::sort(vdir.files.begin(), vdir.files.end(),
            [](const VdirFile& a, const VdirFile& b) { return a.name < b.name; });
  for (size_t i = 0; i < vdir.files.size(); ++i) vdir.byName[vdir.files[i].name] = i;
}

std::string ShownPath(const Vdir& vdir, const VdirFile& file) { return vdir.shown + file.name; }

// Reads a card file whole: its bytes, its card and what is wrong with it
// (`file.problem`, which makes the file unused); nothing when it cannot be
// read at all. The file's size, time and hash become what was read.
std::optional<CardRead> LoadCardFile(const Vdir& vdir, VdirFile& file) {
  file.problem.clear();
  file.readFailed = false;
  const auto fail = [&](const std::string& why) {
    file.readFailed = true;
    file.problem = ShownPath(vdir, file) + ": " + why;
    return std::nullopt;
  };
  int opened;
  do {
    opened = ::openat(vdir.fd.Get(), file.name.c_str(),
                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) return fail(std::strerror(errno));
  const UniqueFd fd(opened);
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail("not an ordinary file");
  if (static_cast<unsigned long long>(st.st_size) > kLargestCard) {
    return fail("larger than " + std::to_string(kLargestCard >> 20) +
                " MiB, more than any contact's card; not read");
  }
  CardRead read;
  read.bytes.assign(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (done < read.bytes.size()) {
    const ssize_t n = ::read(fd.Get(), read.bytes.data() + done, read.bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::strerror(errno));
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  read.bytes.resize(done);
  file.size = static_cast<long long>(read.bytes.size());
  file.mtimeNs = TimeNs(st.st_mtim);
  file.mode = st.st_mode & 0777;
  file.hash = HashOfBytes(read.bytes);

  VCardsRead parsed = ParseVCards(read.bytes);
  const std::string where = ShownPath(vdir, file);
  // What was only odd is said; a card that lost something is not used.
  file.notes.clear();
  for (const ReadProblem& problem : parsed.problems) {
    std::string said = where + ":" + std::to_string(problem.line) + ": " + problem.message;
    if (!problem.cardWhole) {
      file.problem = std::move(said);
      break;
    }
    file.notes.push_back(std::move(said));
  }
  if (!file.problem.empty()) {
  } else if (parsed.cards.empty()) {
    file.problem = where + ": no card in it";
  } else if (parsed.cards.size() > 1) {
    file.problem =
        where + ":" + std::to_string(parsed.cards[1].line) + ": a second card in the file";
  }
  if (parsed.cards.empty()) return std::nullopt;
  read.card = std::move(parsed.cards.front());
  return read;
}

FittedRecord FitOf(const VCard& card) { return RecordOfContact(ContactOf(card)); }

void ReadCardFile(const Vdir& vdir, VdirFile& file) {
  if (file.read) return;
  file.read = true;
  const std::optional<CardRead> read = LoadCardFile(vdir, file);
  if (!read) return;
  const CardContact contact = ContactOf(read->card);
  file.hasCard = true;
  file.contactName = ContactName(contact);
  file.version = VersionOfCard(read->card);
  file.uid = contact.uid;
  if (!file.problem.empty()) return;
  const FittedRecord fit = RecordOfContact(contact);
  file.hasName = fit.hasName;
  file.fitHash = HashOfBytes(std::string_view(fit.record.data(), name_field::kTextBytes));
}

// The file as it was when it was seen: nobody changed it since.
bool StillAsSeen(const Vdir& vdir, const VdirFile& file) {
  struct stat st;
  return ::fstatat(vdir.fd.Get(), file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(st.st_mode) && st.st_size == file.size && TimeNs(st.st_mtim) == file.mtimeNs;
}

// Writes `bytes` as `name` in the directory `directory` the way a vdir is
// written: a temporary ".<name>.tmp-XXXX" made beside it, flushed, renamed
// into place. With `replacing`, only over that file as it was seen; without,
// never over any file. The time of the file written, or nothing with
// `problem` said (EEXIST in `error` when the name was taken).
std::optional<long long> WriteFileIn(int directory, const std::string& name, std::string_view bytes,
                                     const VdirFile* replacing, const Vdir* vdir, int& error,
                                     std::string& problem) {
  error = 0;
  std::string temporary;
  UniqueFd fd;
  for (int attempt = 0; attempt < kNewNameAttempts && !fd.IsOpen(); ++attempt) {
    temporary = TemporaryNameOf(name);
    int opened;
    do {
      opened = ::openat(directory, temporary.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    } while (opened < 0 && errno == EINTR);
    if (opened >= 0) fd.Reset(opened);
    if (opened < 0 && errno != EEXIST) break;
  }
  // Held while it is written and renamed, so that a cleaner knows it is
  // not a stray; a copy of the descriptor keeps it past the close.
  UniqueFd lockHolder;
  if (fd.IsOpen() && ::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) {
    lockHolder.Reset(::fcntl(fd.Get(), F_DUPFD_CLOEXEC, 0));
  }
  const auto fail = [&](int number) {
    error = number;
    problem = std::strerror(number);
    if (!temporary.empty() && fd.IsOpen()) fd.Close();
    ::unlinkat(directory, temporary.c_str(), 0);
    return std::nullopt;
  };
  if (!fd.IsOpen()) {
    error = errno;
    problem = std::strerror(errno);
    return std::nullopt;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.Get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    done += static_cast<size_t>(n);
  }
  if (replacing != nullptr && ::fchmod(fd.Get(), replacing->mode) != 0) return fail(errno);
  if (::fsync(fd.Get()) != 0) return fail(errno);
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0) return fail(errno);
  if (fd.Close() != 0) return fail(errno);
  if (replacing != nullptr) {
    if (!StillAsSeen(*vdir, *replacing)) {
      fail(0);
      problem = "changed while the sync ran";
      return std::nullopt;
    }
    if (::renameat(directory, temporary.c_str(), directory, name.c_str()) != 0) return fail(errno);
    return TimeNs(st.st_mtim);
  }
  if (::renameat2(directory, temporary.c_str(), directory, name.c_str(), RENAME_NOREPLACE) == 0) {
    return TimeNs(st.st_mtim);
  }
  if (errno != EINVAL && errno != ENOSYS) return fail(errno);
  // A file system without the no-replace rename: a link never replaces either.
  if (::linkat(directory, temporary.c_str(), directory, name.c_str(), 0) != 0) return fail(errno);
  ::unlinkat(directory, temporary.c_str(), 0);
  return TimeNs(st.st_mtim);
}

// ---- The program's side ----

struct ProgramContact {
  int recordNumber = 0;
  NameRecord record;
  bool claimed = false;
};

// ---- One run ----

struct Tracked {
  const SyncedContact* last = nullptr;
  ProgramContact* program = nullptr;  // none: deleted here
  VdirFile* file = nullptr;           // none: deleted there
  // The last sync was with another vdir, where the card had this UID: what
  // the card holds is compared with the record of that sync.
  bool otherVdir = false;
};

struct Run {
  Run(RecordStore& records, char sortChoice, const FileNames& names, const SyncChoices& choices)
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
  UniqueFd conflicts;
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
  const std::vector<Tracked>* tracked = nullptr;
  size_t trackedDone = 0;
  bool committedPart = false;
  std::optional<VCardVersion> newCardVersion;  // found when the first new card is written
  std::set<std::string> skipped;  // the cards and contacts left for the next sync
  SyncOutcome outcome;
};

void Say(Run& run, std::string message) { run.outcome.messages.push_back(std::move(message)); }

// What could not be done for a card or a contact, counted once each.
void Skipped(Run& run, const std::string& what) {
  if (run.skipped.insert(what).second) ++run.outcome.counts.skipped;
}

std::string ListedName(const Run& run, const NameRecord& record) {
  const std::optional<std::string> entry = MakeKeyEntry(record, 0, run.sortChoice);
  return entry ? ListedNameOf(*entry) : "(no name)";
}

CardFingerprint FingerprintOf(const Run& run, long long size, long long mtimeNs, uint64_t hash) {
  const bool trusted = mtimeNs < run.startNs - kUntrustedTimeNs;
  return CardFingerprint{size, trusted ? mtimeNs : 0, hash};
}

CardFingerprint FingerprintOf(const Run& run, const VdirFile& file) {
  return FingerprintOf(run, file.size, file.mtimeNs, file.hash);
}

int EntryCarrying(const KeyTable& keys, int recordNumber) {
  for (int k = 2; k <= kTableEntries && !IsFreeEntry(keys, k); ++k) {
    if (RecordNumberOf(keys, k) == recordNumber) return k;
  }
  return 0;
}

void MarkPlacesTaken(Run& run, const KeyTable& keys) {
  for (int k = 1; k <= kTableEntries; ++k) {
    const int number = RecordNumberOf(keys, k);
    if (number >= 1 && number <= kTableEntries) run.placeTaken.set(static_cast<size_t>(number));
  }
}

int UntakenPlace(const Run& run) {
  for (int number = 2; number <= kTableEntries; ++number) {
    if (!run.placeTaken.test(static_cast<size_t>(number))) return number;
  }
  return run.placeTaken.test(1) ? 0 : 1;
}

void CommitPart(Run& run);

// A record number no saved or current entry carries and this sync has not
// written, for the new contents of a record. A full table has few: when
// they run out, what is done so far is committed, and the places it gave up
// are free. 0 when there is none even so (a table of 799 names changed in
// the window as well).
int FreePlace(Run& run) {
  const int place = UntakenPlace(run);
  if (place != 0 || run.outcome.releasedRecords.empty()) return place;
  CommitPart(run);
  return UntakenPlace(run);
}

void ReadProgram(Run& run) {
  run.programOfRecord.fill(-1);
  const KeyTable& keys = run.records.keys;
  for (int k = 2; k <= kTableEntries && !IsFreeEntry(keys, k); ++k) {
    const int number = RecordNumberOf(keys, k);
    if (number < 1 || number > kTableEntries || run.programOfRecord[number] >= 0) continue;
    ReadRecord(run.records, number);
    if (!MakeKeyEntry(run.records.buffer, number, 'L')) {
      const std::string listed = ListedNameOf(keys.EntryText(k));
      Say(run, listed + ": listed, but its record in " + run.names.dataFile +
                   " holds no name; not synced (the window shows it to mend or delete)");
      continue;
    }
    run.programOfRecord[number] = static_cast<int>(run.program.size());
    run.program.push_back({number, run.records.buffer, false});
  }
}

// The record still holds the contact of the last sync: the record number
// is carried and the record keeps its first or its last name (numbers are
// reused once a name is deleted).
ProgramContact* ProgramSideOf(Run& run, const SyncedContact& last) {
  if (last.recordNumber < 1 || last.recordNumber > kTableEntries) return nullptr;
  const int index = run.programOfRecord[last.recordNumber];
  if (index < 0 || run.program[index].claimed) return nullptr;
  ProgramContact& contact = run.program[index];
  if (!KeepsContact(contact.record, last.recordText)) return nullptr;
  contact.claimed = true;
  return &contact;
}

bool CardUnchanged(Run& run, VdirFile& file, const SyncedContact& last) {
  if (!file.read && last.card.mtimeNs != 0 && file.size == last.card.size &&
      file.mtimeNs == last.card.mtimeNs) {
    return true;
  }
  ReadCardFile(run.vdir, file);
  return !file.readFailed && file.size == last.card.size && file.hash == last.card.hash;
}

// The card of the last sync's contact under its file name, unless another
// contact's card (another UID) is there now.
VdirFile* CardByName(Run& run, const SyncedContact& last) {
  const auto found = run.vdir.byName.find(last.fileName);
  if (found == run.vdir.byName.end()) return nullptr;
  VdirFile& file = run.vdir.files[found->second];
  if (file.claimed) return nullptr;
  if (!CardUnchanged(run, file, last) && !file.uid.empty() && !last.uid.empty() &&
      file.uid != last.uid) {
    return nullptr;
  }
  file.claimed = true;
  return &file;
}

// The version most cards of the vdir have, which a new card takes (some
// servers take only 3.0 cards); 4.0 for a vdir without cards. The cards
// read so far count, and a few more are read when too few were.
VCardVersion VersionOfTheVdir(Run& run) {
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
  const auto most = std::max_element(counts.rbegin(), counts.rend());  // a tie: the later one
  return static_cast<VCardVersion>(counts.rend() - most - 1);
}

std::string NewCardBytes(Run& run, const NameRecord& record, const std::string& uid) {
  if (!run.newCardVersion) run.newCardVersion = VersionOfTheVdir(run);
  CardContact contact = ContactOfRecord(record);
  contact.uid = uid;
  return VCardOf(contact, *run.newCardVersion);
}

// ---- Writing each side ----

// Replaces a card with `bytes`; its fingerprint, or nothing when it was
// not written (said).
std::optional<CardFingerprint> ReplaceCard(Run& run, VdirFile& file, const std::string& bytes) {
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
  file.size = static_cast<long long>(bytes.size());
  file.mtimeNs = *mtime;
  file.hash = HashOfBytes(bytes);
  return FingerprintOf(run, file);
}

// Writes a file that is new in `directory`, under `stem` + `suffix` or,
// when that is taken, a name of its own. The name it got, or "" (said).
std::string WriteNewFile(Run& run, int directory, const std::string& shownDirectory,
                         const std::string& stem, std::string_view suffix, const std::string& bytes,
                         long long& mtime) {
  std::string problem;
  for (int attempt = 0; attempt < kNewNameAttempts; ++attempt) {
    const std::string name =
        (attempt == 0 && !stem.empty() ? stem : stem + "-" + RandomHex(4)) + std::string(suffix);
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

// A new card for a record: its UID (a new one when none is given), the file
// named after the UID. The status contact, or nothing when not written.
std::optional<SyncedContact> NewCard(Run& run, const ProgramContact& contact, std::string uid,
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
  run.vdir.made.insert(name);
  return SyncedContact{
      uid, contact.recordNumber, name,
      FingerprintOf(run, static_cast<long long>(bytes.size()), mtime, HashOfBytes(bytes)),
      RecordText(contact.record)};
}

// Removes a card that is as the last sync left it; false when it changed
// meanwhile (said).
bool RemoveCard(Run& run, const VdirFile& file) {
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

// The card of a file read before, read again for its use: nothing when it
// changed since (said; it is taken up next time).
std::optional<CardRead> CardOf(Run& run, VdirFile& file) {
  const uint64_t seen = file.hash;
  std::optional<CardRead> read = LoadCardFile(run.vdir, file);
  if (read && file.problem.empty() && file.hash == seen) return read;
  Say(run, ShownPath(run.vdir, file) + ": changed while the sync ran; tried again next time");
  Skipped(run, file.name);
  return std::nullopt;
}

void SayFitting(Run& run, const VdirFile& file, const FittedRecord& fit) {
  const std::string where = ShownPath(run.vdir, file) + ": " + fit.shownName + ": ";
  for (const auto* changes : {&fit.shortened, &fit.replaced, &fit.notImported}) {
    for (const std::string& change : *changes) Say(run, where + change);
  }
}

bool HasName(Run& run, const VdirFile& file, const FittedRecord& fit) {
  if (fit.hasName) return true;
  Say(run, ShownPath(run.vdir, file) + ": a card without a name; not taken");
  Skipped(run, file.name);
  return false;
}

// Takes a place for a record's new contents and writes them there; 0 when
// no place is free (said: the change waits for the next sync, when the places
// this one gave up are free).
int WriteToFreePlace(Run& run, const NameRecord& record, const std::string& name) {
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

// Writes the fit of a card as the contact's record (its reserved byte
// kept) in a new place and builds its entry again in its place in the
// table; the old place is given up once the key file is saved. False when
// nothing was written (said).
bool WriteFitInto(Run& run, ProgramContact& contact, const VdirFile& file,
                  const FittedRecord& fit) {
  NameRecord record = contact.record;
  std::copy(fit.record.begin(), fit.record.begin() + name_field::kTextBytes, record.begin());
  const int entry = EntryCarrying(run.records.keys, contact.recordNumber);
  if (entry == 0) return false;
  const int place = WriteToFreePlace(run, record, ListedName(run, record));
  if (place == 0) return false;
  SayFitting(run, file, fit);
  run.records.keys.SetEntry(entry, *MakeKeyEntry(record, place, run.sortChoice));
  run.outcome.releasedRecords.push_back(contact.recordNumber);
  run.programOfRecord[place] = run.programOfRecord[contact.recordNumber];
  run.programOfRecord[contact.recordNumber] = -1;
  contact.recordNumber = place;
  contact.record = record;
  run.outcome.keysChanged = true;
  return true;
}

// A new record for a card, in the first free entry; nothing when the table
// is full (said).
std::optional<ProgramContact> NewRecord(Run& run, const VdirFile& file, const FittedRecord& fit) {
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
  return ProgramContact{place, fit.record, true};
}

// As the program's own delete: the entry out of the table; the record's
// fields are blanked once the key file without it is saved.
void RemoveRecord(Run& run, const ProgramContact& contact) {
  const int entry = EntryCarrying(run.records.keys, contact.recordNumber);
  if (entry == 0) return;
  RemoveEntry(run.records.keys, entry);
  run.outcome.releasedRecords.push_back(contact.recordNumber);
  run.outcome.keysChanged = true;
}

void Keep(Run& run, SyncedContact contact) {
  run.outcome.newStatus.contacts.push_back(std::move(contact));
}

SyncedContact StatusOf(const std::string& uid, const ProgramContact& contact, const VdirFile& file,
                       const CardFingerprint& fingerprint) {
  return SyncedContact{uid, contact.recordNumber, file.name, fingerprint,
                       RecordText(contact.record)};
}

std::string UidOf(const VdirFile& file, const std::string& fallback) {
  return file.read && file.hasCard ? file.uid : fallback;
}

// ---- Conflicts ----

// Keeps the losing version in the conflicts folder; its path, or "" (said).
std::string KeepLoser(Run& run, const std::string& fileName, const std::string& bytes) {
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
std::optional<SyncedContact> Resolve(Run& run, ProgramContact& contact, VdirFile& file,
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

// ---- The contacts of the last sync ----


void SyncTracked(Run& run, Tracked& tracked) {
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
    Keep(run, kept);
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
    return Keep(run, std::move(*made));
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
    return Keep(run, StatusOf(uid, *made, *file, FingerprintOf(run, *file)));
  }
  if (!changedHere && !changedThere) {
    return Keep(run,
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
    return Keep(run, StatusOf(uid, *contact, *file, *written));
  }
  const FittedRecord fit = FitOf(card->card);
  if (RecordText(fit.record) == RecordText(contact->record)) {
    // The same change on both sides (or none the program can hold).
    return Keep(run, StatusOf(uid, *contact, *file, FingerprintOf(run, *file)));
  }
  if (!changedHere) {
    if (!HasName(run, *file, fit)) return keepLast();
    if (!WriteFitInto(run, *contact, *file, fit)) return keepLast();
    ++counts.changedHere;
    return Keep(run, StatusOf(uid, *contact, *file, FingerprintOf(run, *file)));
  }
  std::optional<SyncedContact> resolved = Resolve(run, *contact, *file, *card, uid, fit);
  if (!resolved) return keepLast();
  Keep(run, std::move(*resolved));
}

// ---- Contacts new on either side ----

// The new card whose record would be the contact's to the letter, taken
// from those not paired yet; none when there is none for certain.
VdirFile* TakeSameContact(Run& run, std::unordered_multimap<uint64_t, VdirFile*>& cardsByFit,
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

void SyncNew(Run& run) {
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
      Keep(run, StatusOf(same->uid, contact, *same, FingerprintOf(run, *same)));
      continue;
    }
    std::optional<SyncedContact> made = NewCard(run, contact, "", "");
    if (!made) continue;
    ++counts.newThere;
    Keep(run, std::move(*made));
  }

  for (VdirFile* file : newCards) {
    if (paired.contains(file)) continue;
    const std::optional<CardRead> card = CardOf(run, *file);
    if (!card) continue;
    std::optional<ProgramContact> made = NewRecord(run, *file, FitOf(card->card));
    if (!made) continue;
    ++counts.newHere;
    Keep(run, StatusOf(file->uid, *made, *file, FingerprintOf(run, *file)));
  }
}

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

}  // namespace

namespace {

// The contacts of the last sync, each with its record and its card as they
// are now. With the status of another vdir, only the contacts whose card is
// here under the same UID: nothing is deleted at a first sync.
std::vector<Tracked> TrackLastSync(Run& run, const SyncStatus& last, bool sameVdir) {
  std::vector<Tracked> tracked;
  if (sameVdir) {
    for (const SyncedContact& contact : last.contacts) {
      Tracked one;
      one.last = &contact;
      one.program = ProgramSideOf(run, contact);
      one.file = CardByName(run, contact);
      tracked.push_back(one);
    }
  } else {
    for (const SyncedContact& contact : last.contacts) {
      if (contact.uid.empty()) continue;
      Tracked one;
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
  for (Tracked& one : tracked) {
    if (one.file || one.last->uid.empty()) continue;
    const auto found = byUid.find(one.last->uid);
    if (found == byUid.end() || found->second->claimed) continue;
    one.file = found->second;
    one.file->claimed = true;
  }
  if (!sameVdir) {
    std::erase_if(tracked, [](const Tracked& one) {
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

// One line per card file and per record, whatever happened in the run.
void OneLinePerCardAndRecord(std::vector<SyncedContact>& contacts) {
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

// Commits what the run has done so far: the contacts done, and those of the
// last sync not done yet as they were (the one under way among them), so
// that a stop after this commit finds the files whole as well.
void CommitPart(Run& run) {
  SyncOutcome part;
  part.newStatus = run.outcome.newStatus;
  if (run.tracked != nullptr) {
    for (size_t i = run.trackedDone; i < run.tracked->size(); ++i) {
      const Tracked& one = (*run.tracked)[i];
      if (one.otherVdir) continue;
      SyncedContact kept = *one.last;
      if (!one.program) kept.recordNumber = 0;
      part.newStatus.contacts.push_back(std::move(kept));
    }
  }
  OneLinePerCardAndRecord(part.newStatus.contacts);
  part.keysChanged = true;
  part.statusChanged = true;
  part.keysBefore = run.outcome.keysBefore;
  part.releasedRecords = std::move(run.outcome.releasedRecords);
  run.outcome.releasedRecords.clear();
  CommitSync(run.records, run.names, part);
  for (std::string& message : part.messages) Say(run, std::move(message));
  run.outcome.keysBefore = run.records.keys;
  run.committedPart = true;
  run.placeTaken.reset();
  MarkPlacesTaken(run, run.records.keys);
}

void RunSync(Run& run, const std::optional<SyncStatus>& last, bool sameVdir) {
  MarkPlacesTaken(run, run.records.keys);
  RecordStore saved;  // the key file as saved, which a pop-up's table may differ from
  LoadKeyTable(saved, run.names.keyFile);
  MarkPlacesTaken(run, saved.keys);

  ScanVdir(run.vdir);
  ReadProgram(run);
  std::vector<Tracked> tracked;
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
  Run run(records, sortChoice, names, choices);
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
