// addribox-cards export: the program's contacts as vCard or CSV.
#include "cards/cards_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/text.h"
#include "base/write_all.h"
#include "cards/cards_files.h"
#include "contacts/contact_record.h"
#include "files/files.h"
#include "formats/csv.h"
#include "formats/vcard.h"
#include "formats/vcard_writer.h"
#include "records/file_names.h"
#include "records/record_model.h"
#include "records/saved_names.h"
#include "sync/sync_status.h"

namespace {

// A contact's UID that stays the same from one export to the next: the
// files' place, the record's number and its names, hashed into the form of
// a UUID. Record numbers are taken again after a deletion; the names keep
// the next contact in that place from the UID of the one before.
std::string StableUid(const FileNames& names, int recordNumber, const NameRecord& record) {
  const std::string text = names.keyFile + '\n' + std::to_string(recordNumber) + '\n' +
                           TrimBoth(GetField(record, name_field::kFirstName)) + '\n' +
                           TrimBoth(GetField(record, name_field::kLastName));
  uint64_t first = 0xcbf29ce484222325ULL;
  uint64_t second = 0x84222325cbf29ce4ULL;
  for (const char character : text) {
    const auto c = static_cast<unsigned char>(character);
    first = (first ^ c) * 0x100000001b3ULL;
    second = (second ^ c) * 0x100000001b3ULL;
    second ^= second >> 29;
  }
  char uuid[40];
  std::snprintf(uuid, sizeof uuid, "%08x-%04x-5%03x-%04x-%012llx",
                static_cast<unsigned>(first >> 32), static_cast<unsigned>((first >> 16) & 0xFFFF),
                static_cast<unsigned>(first & 0xFFF),
                static_cast<unsigned>(0x8000 | ((second >> 48) & 0x3FFF)),
                static_cast<unsigned long long>(second & 0xFFFFFFFFFFFFULL));
  return std::string("urn:uuid:") + uuid;
}

// The contacts a sync with a vdir gave UIDs, by record number, so that an
// export names a contact as the phone knows it; none when there is no
// status. A status that cannot be read is said, and the export goes on
// with UIDs of its own.
std::map<int, SyncedContact> SyncedContacts(const FileNames& names, const CardsStreams& streams,
                                            bool& leftOut) {
  std::map<int, SyncedContact> synced;
  std::string problem;
  try {
    const std::optional<SyncStatus> status = ReadCurrentSyncStatus(names);
    if (!status) return synced;
    for (const SyncedContact& contact : status->contacts) {
      if (contact.recordNumber > 0 && !contact.uid.empty()) synced[contact.recordNumber] = contact;
    }
    return synced;
  } catch (const SyncStatusUnreadable& unreadable) {
    problem = unreadable.problem;
  } catch (const RuntimeError& error) {
    problem = HostErrorText(error.number);
  }
  Say(streams, names.syncStatusFile + ": " + problem +
                   "; the contacts go out with UIDs of their own, not those of the last sync");
  leftOut = true;
  return {};
}

// The user's own data: an existing file at the name becomes 0600 before
// it is replaced, so that the export never lies open to others, not even
// for a moment. Only the user's own ordinary file, alone under its name,
// reached directly or through the user's own link; whatever else stands
// there is left to the replacing, which refuses it.
void MakePrivate(const std::string& path) {
  struct stat name;
  if (::lstat(path.c_str(), &name) != 0 || name.st_uid != ::geteuid()) return;
  if (!S_ISREG(name.st_mode) && !S_ISLNK(name.st_mode)) return;
  const int follow = S_ISLNK(name.st_mode) ? 0 : O_NOFOLLOW;
  const platform::UniqueFd fd(
      ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | follow));
  struct stat file;
  if (!fd.IsOpen() || ::fstat(fd.Get(), &file) != 0) return;
  if (S_ISREG(file.st_mode) && file.st_uid == ::geteuid() && file.st_nlink == 1 &&
      (file.st_mode & 07777) != 0600) {
    ::fchmod(fd.Get(), 0600);
  }
}

}  // namespace

int Export(const Arguments& arguments, const FileNames& names, const CardsStreams& streams) {
  const SavedNames saved = ReadSavedNames(names.keyFile, names.dataFile);
  if (saved.heldByAnother) SayReadingAsSaved(streams, names);
  bool leftOut = false;
  if (saved.dataFileThere && !saved.keyFileThere && !saved.data.empty()) {
    // The key file is the only index of the records: without it none is listed.
    Say(streams, names.keyFile + ": not there, while " + names.dataFile +
                     " holds records; without the key file no contact is listed, so none "
                     "goes out");
    leftOut = true;
  }
  const std::map<int, SyncedContact> synced = SyncedContacts(names, streams, leftOut);

  std::string bytes;
  if (arguments.format == "csv") {
    bytes = CsvRow(std::vector<std::string>(std::begin(kRecordTextNames), std::end(kRecordTextNames)));
  }
  int exported = 0;
  for (int k = 2; k <= kTableEntries && !IsFreeEntry(saved.keys, k); ++k) {
    const int recordNumber = RecordNumberOf(saved.keys, k);
    if (recordNumber < 1 || recordNumber > kTableEntries) {
      Say(streams, names.keyFile + ": entry " + std::to_string(k) + " (" +
                       ListedNameOf(saved.keys.EntryText(k)) +
                       ") names no record; not exported");
      leftOut = true;
      continue;
    }
    const NameRecord record = SavedRecord(saved, recordNumber);
    // A name the window deleted and has not yet taken out of the key file
    // leaves a blank record: it is no contact any more.
    if (saved.heldByAnother && ListedForm(record, 'L').empty()) continue;
    if (arguments.format == "csv") {
      bytes += CsvRow(RecordTextsOf(record));
    } else {
      CardContact contact = ContactOfRecord(record);
      // The synced contact's UID while the record is still that contact.
      const auto found = synced.find(recordNumber);
      const bool same = found != synced.end() && KeepsContact(record, found->second.recordText);
      contact.uid = same ? found->second.uid : StableUid(names, recordNumber, record);
      bytes += VCardOf(contact, arguments.format == "vcard3" ? VCardVersion::k3 : VCardVersion::k4);
    }
    ++exported;
  }

  if (arguments.output && *arguments.output != "-") {
    try {
      MakePrivate(*arguments.output);
      platform::ReplaceFile(*arguments.output, bytes, kPlaceUnknown);
    } catch (const RuntimeError& error) {
      Fail(*arguments.output + ": " + HostErrorText(error.number) + "; nothing was exported");
    }
  } else if (platform::WriteAll(streams.out, bytes) != platform::WriteEnd::kWritten) {
    Fail(std::string("standard output: ") + std::strerror(errno));
  }
  Say(streams, "exported " + Counted(exported, "contact", "contacts"));
  return leftOut ? kCardsSomeLeftOut : kCardsAllDone;
}
