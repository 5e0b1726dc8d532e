// The vdir's files: listing the cards, reading them one at a time and
// writing them as the vdir's other writers do, beside their strays.
#include "sync/vdir_files.h"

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
#include "sync/sync_status.h"
#include "sync/vdir_sync.h"

using platform::UniqueFd;

namespace {

// A photo or two fit many times; a file larger than this is no contact's
// card and is not read. One card is held at a time.
constexpr size_t kLargestCard = 16u << 20;

}  // namespace

// Seconds and nanoseconds become one count, so 2 s and 5 ns give 2000000005; equality of this
// number is what StillAsSeen tests, so nothing may be rounded off.
long long TimeNs(const struct timespec& time) {
  return static_cast<long long>(time.tv_sec) * 1'000'000'000LL + time.tv_nsec;
}

namespace {

// One call may deliver fewer bytes than asked or be interrupted by a signal, so the loop asks for
// the rest until the whole buffer is filled; other errors raise the run-time error.
void RandomBytes(unsigned char* bytes, size_t count) {
  size_t got = 0;
  while (got < count) {
    const ssize_t n = ::getrandom(bytes + got, count - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseError(ErrorNumberOfErrno(errno), kPlaceUnknown);
    got += static_cast<size_t>(n);
  }
}

}  // namespace

// Gives two lower-case digits per byte, so 4 bytes make 8 characters. The buffer holds 16 bytes,
// so callers must not ask for more.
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

std::string NewUid() {
  unsigned char random[16];
  RandomBytes(random, sizeof random);
  // The high half of byte 6 becomes the version digit 4: 0xAB turns into 0x4B.
  random[6] = static_cast<unsigned char>((random[6] & 0x0F) | 0x40);
  // The two top bits of byte 8 become 10, the variant mark of a UUID: 0xFF turns into 0xBF.
  random[8] = static_cast<unsigned char>((random[8] & 0x3F) | 0x80);
  std::string uid = "urn:uuid:";
  for (int i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) uid += '-';
    char two[3];
    std::snprintf(two, sizeof two, "%02x", random[i]);
    uid += two;
  }
  return uid;
}

// Works byte by byte, so a letter outside ASCII gives one '_' for each of its UTF-8 bytes.
// Different UIDs can give the same stem, as "a:b" and "a/b" both give "a_b"; the stem is therefore
// no proof of the UID.
std::string FileStemOfUid(std::string_view uid) {
  std::string stem;
  for (char c : uid) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    stem += plain ? c : '_';
  }
  // A leading dot would hide the card from ScanVdir. The limit of 200 leaves room for the suffix
  // and for the temporary name built around it: 200 + 4 + 14 is 218 bytes, below the usual limit
  // of 255.
  if (stem.empty() || stem.front() == '.' || stem.size() > 200) return {};
  return stem;
}

std::string StemOfFileName(std::string_view name) {
  if (name.ends_with(kCardSuffix)) name.remove_suffix(kCardSuffix.size());
  return std::string(name);
}

namespace {

CardContact ContactOf(const VCard& card) {
  std::vector<std::string> ignored;  // the card keeps them
  return ContactOfCard(card, ignored);
}

// ---- The vdir ----

// The name of a card's temporary file while it is written: "." + the
// card's name + ".tmp-" + 8 hexadecimal digits.
constexpr std::string_view kTemporaryWord = ".tmp-";

// Must stay even: TemporaryNameOf asks RandomHex for half as many bytes, each giving two digits.
constexpr size_t kTemporaryDigits = 8;

// "x.vcf" becomes for example ".x.vcf.tmp-0a1b2c3d". IsTemporaryName must recognise exactly this
// form, so the two change together.
std::string TemporaryNameOf(const std::string& name) {
  return "." + name + std::string(kTemporaryWord) + RandomHex(kTemporaryDigits / 2);
}

// Takes the name apart from its end: for ".x.vcf.tmp-0a1b2c3d" the digits are "0a1b2c3d", the
// middle is "x.vcf.tmp-", and without the word it must still end with the card suffix. Upper-case
// digits do not match, since RandomHex writes none.
bool IsTemporaryName(std::string_view name) {
  // At least 13 characters, so that the subtractions below cannot wrap under zero.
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
  // Without O_NONBLOCK, opening a pipe of this name could wait for a writer; O_NOFOLLOW refuses a
  // link.
  const UniqueFd fd(
      ::openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st;
  // The lock is tried without waiting: if a writer holds it, the file is in use and stays. A lock
  // gained here ends when the descriptor closes on return.
  if (!fd.IsOpen() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_uid != ::geteuid() || ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    return;
  }
  ::unlinkat(directory, name, 0);
}

}  // namespace

void RemoveStrayTemporaries(int directory) {
  // Opening "." anew gives the listing a read position of its own, so the caller's descriptor is
  // not moved. Cleaning is optional, so failures end it silently.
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

void ScanVdir(Vdir& vdir) {
  // closedir closes the descriptor it was given, so the listing gets a duplicate and the vdir
  // keeps its own. A duplicate shares the read position, hence the rewind before reading.
  const int copy = ::fcntl(vdir.fd.Get(), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) throw SyncFailure{vdir.shown + ": " + std::strerror(errno)};
  DIR* directory = ::fdopendir(copy);
  if (directory == nullptr) {
    // Kept before close, which may change errno.
    const int error = errno;
    ::close(copy);
    throw SyncFailure{vdir.shown + ": " + std::strerror(error)};
  }
  ::rewinddir(directory);
  while (const struct dirent* entry = ::readdir(directory)) {
    const std::string_view name = entry->d_name;
    // Must come before the test for a leading dot, which would pass over every temporary file.
    RemoveIfStrayTemporary(vdir.fd.Get(), entry->d_name);
    if (name.starts_with('.') || !name.ends_with(kCardSuffix) ||
        name.size() == kCardSuffix.size()) {
      continue;
    }
    struct stat st;
    // A file that vanished since it was listed is skipped like a link or a directory.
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
  // The indexes are taken after the sort and hold only while the list keeps its order and its
  // size.
  for (size_t i = 0; i < vdir.files.size(); ++i) vdir.byName[vdir.files[i].name] = i;
}

std::string ShownPath(const Vdir& vdir, const VdirFile& file) { return vdir.shown + file.name; }

// Nothing comes back in two cases: the file could not be read (readFailed is set), or no card was
// found in it (only the problem is set). A card can also come back together with a problem, so
// callers must look at both.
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
  // Asked of the open descriptor, so the answer is about the very file that is read next.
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
    // The file became shorter since its size was taken; what was read is kept and the buffer is
    // cut to it.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  read.bytes.resize(done);
  // The size is that of the bytes read, while the time was taken before the reading, so a write
  // during it that moves the time makes StillAsSeen fail later.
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
    // The first problem that cost the card something decides, and later ones are not looked at;
    // notes gathered before it stay.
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
  // With a second card in the file the first is still returned, so that ReadCardFile can learn its
  // UID although the file is not used.
  if (parsed.cards.empty()) return std::nullopt;
  read.card = std::move(parsed.cards.front());
  return read;
}

FittedRecord FitOf(const VCard& card) { return RecordOfContact(ContactOf(card)); }

void ReadCardFile(const Vdir& vdir, VdirFile& file) {
  if (file.read) return;
  // Set before the attempt, so a file that fails is not tried again by this function.
  file.read = true;
  const std::optional<CardRead> read = LoadCardFile(vdir, file);
  if (!read) return;
  const CardContact contact = ContactOf(read->card);
  file.hasCard = true;
  file.contactName = ContactName(contact);
  file.version = VersionOfCard(read->card);
  file.uid = contact.uid;
  // Name, version and UID are kept even for a card with a problem: TrackLastSync can then match it
  // to its contact by UID. Only the record's values are left out.
  if (!file.problem.empty()) return;
  const FittedRecord fit = RecordOfContact(contact);
  file.hasName = fit.hasName;
  file.fitHash = HashOfBytes(std::string_view(fit.record.data(), name_field::kTextBytes));
}

// Compares size and time without reading the bytes; a missing file or a link in its place counts
// as changed.
bool StillAsSeen(const Vdir& vdir, const VdirFile& file) {
  struct stat st;
  return ::fstatat(vdir.fd.Get(), file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(st.st_mode) && st.st_size == file.size && TimeNs(st.st_mtim) == file.mtimeNs;
}

// With `replacing`, `vdir` must be given too, and `directory` must be that vdir's directory, since
// the check looks there and the rename works here. Failures after the temporary file is made
// remove it again.
std::optional<long long> WriteFileIn(int directory, const std::string& name, std::string_view bytes,
                                     const VdirFile* replacing, const Vdir* vdir, int& error,
                                     std::string& problem) {
  error = 0;
  std::string temporary;
  UniqueFd fd;
  // Only a taken name is worth another random one; any other error ends the attempts.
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
  // The lock belongs to the open file, not to one descriptor, so the duplicate keeps it until the
  // function returns, after the rename. If no lock can be had, the write goes on without it.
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
  // The temporary is made 0600; a replaced card hands on its own permissions, a new one stays
  // 0600.
  if (replacing != nullptr && ::fchmod(fd.Get(), replacing->mode) != 0) return fail(errno);
  // Flushed before the rename, so that a crash does not leave the final name on a file whose bytes
  // never reached the disk.
  if (::fsync(fd.Get()) != 0) return fail(errno);
  struct stat st;
  // The time is taken after the last write and before the rename, which leaves it unchanged; it
  // belongs to these bytes and not to what another writer puts there later.
  if (::fstat(fd.Get(), &st) != 0) return fail(errno);
  if (fd.Close() != 0) return fail(errno);
  if (replacing != nullptr) {
    // Checked as late as possible, after the slow writing and flushing, so that an edit made
    // meanwhile is kept.
    if (!StillAsSeen(*vdir, *replacing)) {
      // Removes the temporary and leaves `error` at 0, which tells this case from a host error;
      // the text it sets is replaced on the next line.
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
  // A taken name gives EEXIST and ends here; only a rename the system or file system does not
  // support goes on to the link.
  if (errno != EINVAL && errno != ENOSYS) return fail(errno);
  // A file system without the no-replace rename: a link never replaces either.
  if (::linkat(directory, temporary.c_str(), directory, name.c_str(), 0) != 0) return fail(errno);
  ::unlinkat(directory, temporary.c_str(), 0);
  return TimeNs(st.st_mtim);
}
