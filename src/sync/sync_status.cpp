/*
 * Turns the state the last sync left into lines of text and back, and settles which status counts
 * when a commit stopped part way. The writer makes each value one word without spaces, so the
 * reader can split lines at spaces; it refuses the whole text at the first bad line. A pending
 * status carries the hash of the key file it belongs to and counts only while the key file on disk
 * has that hash. Both ways of taking up a status rest on this test: ReadCurrentSyncStatus only
 * reads, while FinishInterruptedCommit also puts the files in order.
 */
#include "sync/sync_status.h"

#include <algorithm>
#include <charconv>
#include <unordered_set>

#include "base/errors.h"
#include "base/split.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "files/files.h"

namespace {

constexpr std::string_view kFirstLine = "ADDRIBOX vdir sync status 2";
// Written before the key file's hash was kept; read as ever.
constexpr std::string_view kFirstLineOfVersion1 = "ADDRIBOX vdir sync status 1";
constexpr std::string_view kVdirWord = "vdir ";
constexpr std::string_view kKeysWord = "keys ";
constexpr std::string_view kPendingSuffix = ".pending";
// UID, record number, file name, size, time, hash and record text, in the order AppendContactLine
// writes them and ParsedSyncStatus reads them; the two must change together.
constexpr int kContactFields = 7;
// Far more than 800 contacts with long names take.
constexpr size_t kLargestStatus = 64u << 20;
constexpr char kHexDigits[] = "0123456789abcdef";

// A text as one word: spaces, controls, bytes above 126 and % as %XX; an
// empty text as "-" (and "-" itself escaped).
bool NeedsEscape(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte <= ' ' || byte >= 127 || c == '%';
}

// The escapes keep spaces and line ends out of a word, as these part words and lines. "a b"
// becomes "a%20b".
std::string Escaped(std::string_view text) {
  if (text.empty()) return "-";
  if (text == "-") return "%2d";
  if (std::none_of(text.begin(), text.end(), NeedsEscape)) return std::string(text);
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (NeedsEscape(c)) {
      out += '%';
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> Unescaped(std::string_view word) {
  if (word == "-") return std::string();
  if (word.find('%') == std::string_view::npos) return std::string(word);
  std::string out;
  for (size_t i = 0; i < word.size(); ++i) {
    if (word[i] != '%') {
      out += word[i];
      continue;
    }
    // Both digits must lie inside the word: "%41" has its last at index 2 of 3 and passes, "%4" is
    // refused.
    if (i + 2 >= word.size()) return std::nullopt;
    const int high = HexValue(word[i + 1]);
    const int low = HexValue(word[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

void AppendHex(std::string& out, std::string_view bytes) {
  const size_t start = out.size();
  out.resize(start + 2 * bytes.size());
  char* at = out.data() + start;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    *at++ = kHexDigits[byte >> 4];
    *at++ = kHexDigits[byte & 15];
  }
}

std::optional<std::string> Unhexed(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out(hex.size() / 2, '\0');
  for (size_t i = 0; i < out.size(); ++i) {
    const int high = HexValue(hex[2 * i]);
    const int low = HexValue(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out[i] = static_cast<char>(high * 16 + low);
  }
  return out;
}

// The whole word must be the number: from_chars skips no leading space and reports overflow, and
// "12x" fails because it stops before the end. A minus sign is taken for signed types, so callers
// check the range. `value` may have changed even when the result is false.
template <typename Number>
bool ParsedNumber(std::string_view word, Number& value, int base = 10) {
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, base);
  return error == std::errc() && end == word.data() + word.size() && !word.empty();
}

// Leading zeros are kept, as the reader demands 16 digits: 0x1f gives fourteen zeros and "1f". The
// shift runs from 60 down to 0, one digit at a time.
std::string HashText(uint64_t value) {
  std::string hash(16, '0');
  for (int i = 0; i < 16; ++i) hash[static_cast<size_t>(i)] = kHexDigits[(value >> (60 - 4 * i)) & 15];
  return hash;
}

void AppendContactLine(std::string& out, const SyncedContact& contact) {
  const std::string hash = HashText(contact.card.hash);
  out += Escaped(contact.uid);
  out += ' ';
  out += std::to_string(contact.recordNumber);
  out += ' ';
  out += Escaped(contact.fileName);
  out += ' ';
  out += std::to_string(contact.card.size);
  out += ' ';
  out += std::to_string(contact.card.mtimeNs);
  out += ' ';
  out += hash;
  out += ' ';
  AppendHex(out, contact.recordText);
  out += '\n';
}

}  // namespace

std::string SyncStatusText(const SyncStatus& status) {
  std::string text(kFirstLine);
  text += '\n';
  text += kVdirWord;
  text += Escaped(status.vdir);
  text += '\n';
  if (status.keyFileHash != 0) {
    text += kKeysWord;
    text += HashText(status.keyFileHash);
    text += '\n';
  }
  text.reserve(text.size() + status.contacts.size() * (2 * name_field::kTextBytes + 160));
  for (const SyncedContact& contact : status.contacts) AppendContactLine(text, contact);
  return text;
}

std::optional<SyncStatus> ParsedSyncStatus(std::string_view text, std::string& problem) {
  SyncStatus status;
  std::vector<bool> recordNamed(kTableEntries + 1, false);
  std::unordered_set<std::string> files;
  int number = 0;
  const auto fail = [&](const std::string& message) {
    problem = "line " + std::to_string(number) + ": " + message;
    return std::nullopt;
  };
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    // Each line must end in a line feed, so a text cut off inside its last line is refused.
    if (end == std::string_view::npos) {
      ++number;
      return fail("the file ends inside a line");
    }
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (number == 1) {
      if (line != kFirstLine && line != kFirstLineOfVersion1) {
        return fail("not a sync status of this program");
      }
      continue;
    }
    if (number == 2) {
      const std::optional<std::string> vdir =
          line.starts_with(kVdirWord) ? Unescaped(line.substr(kVdirWord.size())) : std::nullopt;
      if (!vdir || vdir->empty() || vdir->front() != '/') return fail("no vdir named");
      status.vdir = *vdir;
      continue;
    }
    if (number == 3 && line.starts_with(kKeysWord)) {
      const std::string_view hash = line.substr(kKeysWord.size());
      if (hash.size() != 16 || !ParsedNumber(hash, status.keyFileHash, 16)) {
        return fail("no key file named");
      }
      continue;
    }
    const std::vector<std::string_view> words = platform::SplitAt(line, ' ');
    if (words.size() != kContactFields) return fail("not a contact's line");
    SyncedContact contact;
    const std::optional<std::string> uid = Unescaped(words[0]);
    const std::optional<std::string> file = Unescaped(words[2]);
    const std::optional<std::string> record = Unhexed(words[6]);
    // The UID may be empty and the record number 0, but a file name may be neither empty nor
    // contain a slash: it names a file directly in the vdir.
    if (!uid || !file || file->empty() || file->find('/') != std::string::npos ||
        !ParsedNumber(words[1], contact.recordNumber) || contact.recordNumber < 0 ||
        contact.recordNumber > kTableEntries || !ParsedNumber(words[3], contact.card.size) ||
        !ParsedNumber(words[4], contact.card.mtimeNs) || words[5].size() != 16 ||
        !ParsedNumber(words[5], contact.card.hash, 16) || !record ||
        record->size() != static_cast<size_t>(name_field::kTextBytes)) {
      return fail("not a contact's line");
    }
    contact.uid = *uid;
    contact.fileName = *file;
    contact.recordText = *record;
    // Number 0 stands for no record, so several lines may carry it.
    if (contact.recordNumber != 0 && recordNamed[static_cast<size_t>(contact.recordNumber)]) {
      return fail("record " + std::to_string(contact.recordNumber) + " named twice");
    }
    recordNamed[static_cast<size_t>(contact.recordNumber)] = true;
    if (!files.insert(contact.fileName).second) return fail(contact.fileName + " named twice");
    status.contacts.push_back(std::move(contact));
  }
  if (number < 2) {
    number = std::max(number, 1);
    return fail(number == 1 && text.empty() ? "an empty file" : "no vdir named");
  }
  return status;
}

bool KeepsContact(const NameRecord& record, std::string_view recordText) {
  // One equal name is enough: a changed first name with the same last name is still the contact. A
  // blank name never matches, or two records without a first name would pass for the same one. The
  // text must reach over both name fields, which the parser's length check ensures.
  for (FieldSpan name : {name_field::kFirstName, name_field::kLastName}) {
    const std::string now = TrimBoth(GetField(record, name));
    if (!now.empty() &&
        now == TrimBoth(std::string(recordText.substr(static_cast<size_t>(name.offset),
                                                      static_cast<size_t>(name.width))))) {
      return true;
    }
  }
  return false;
}

uint64_t HashOfBytes(std::string_view bytes) {
  uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a
  // The cast keeps bytes above 127 from being sign-extended, and the product wraps at 64 bits.
  // Empty input gives the starting value, not 0.
  for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  return hash;
}

std::string PendingSyncStatusFile(const FileNames& names) {
  return names.syncStatusFile + std::string(kPendingSuffix);
}

std::optional<SyncStatus> ReadSyncStatus(const std::string& path) {
  const platform::UniqueFd fd(platform::OpenExistingForReading(path, kPlaceUnknown));
  if (!fd.IsOpen()) return std::nullopt;
  // Read by its length, which a pop-up does each time: no buffer of the
  // largest size.
  const long long length = platform::FileLength(fd.Get(), kPlaceUnknown);
  if (length > static_cast<long long>(kLargestStatus)) {
    throw SyncStatusUnreadable{"larger than any status"};
  }
  std::string text(static_cast<size_t>(length), '\0');
  text.resize(platform::ReadAt(fd.Get(), 0, text.data(), text.size(), kPlaceUnknown));
  std::string problem;
  std::optional<SyncStatus> status = ParsedSyncStatus(text, problem);
  if (!status) throw SyncStatusUnreadable{problem};
  return status;
}

void WriteSyncStatus(const std::string& path, const SyncStatus& status) {
  platform::ReplaceFile(path, SyncStatusText(status), kPlaceUnknown);
}

uint64_t KeyFileHashOnDisk(const FileNames& names) {
  const std::optional<std::string> bytes =
      platform::ReadFileIfPresent(names.keyFile, kKeyFileSize + 1, kPlaceUnknown);
  return bytes ? HashOfBytes(*bytes) : 0;
}

namespace {

// The new status of a commit that got past its key file, else nothing.
std::optional<SyncStatus> CommittedPendingStatus(const FileNames& names) {
  std::optional<SyncStatus> pending;
  try {
    pending = ReadSyncStatus(PendingSyncStatusFile(names));
  } catch (const SyncStatusUnreadable&) {
    return std::nullopt;  // not whole, so never renamed into place: not one that counts
  }
  // Hash 0 is refused first, because KeyFileHashOnDisk also returns 0 when there is no key file,
  // and the two would match.
  if (!pending || pending->keyFileHash == 0 || pending->keyFileHash != KeyFileHashOnDisk(names)) {
    return std::nullopt;
  }
  return pending;
}

}  // namespace

void FinishInterruptedCommit(const FileNames& names) {
  const std::string pendingFile = PendingSyncStatusFile(names);
  const std::optional<SyncStatus> committed = CommittedPendingStatus(names);
  // A status that counts is renamed into place, and the pending file is gone with that. If the
  // rename fails, the status is written out first and the pending file removed after, so a stop in
  // between still leaves one of them. A pending status that does not count is dropped and the old
  // one stays.
  if (!committed || !platform::RenameOver(pendingFile, names.syncStatusFile, kPlaceUnknown)) {
    if (committed) WriteSyncStatus(names.syncStatusFile, *committed);
    platform::RemoveFile(pendingFile, kPlaceUnknown);
  }
  for (const std::string* file : {&names.keyFile, &names.syncStatusFile, &pendingFile}) {
    platform::RemoveStrayCopies(*file, kPlaceUnknown);
  }
}

// The pending status goes first: when it counts, the status file may still be that of the sync
// before.
std::optional<SyncStatus> ReadCurrentSyncStatus(const FileNames& names) {
  if (std::optional<SyncStatus> committed = CommittedPendingStatus(names)) return committed;
  return ReadSyncStatus(names.syncStatusFile);
}
