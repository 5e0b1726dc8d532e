/*
 * Searches the contacts as last saved and writes those that match as plain text, tab-separated
 * rows, JSON or an answer for mutt. Find walks the key table in order, copies each matching record
 * into a Found, and hands the list to one formatter. The first three formatters only build a
 * string, which Find writes. The mutt path goes further, because e-mail addresses are taken from
 * the card files of the synced vdir: WriteMutt follows the sync status from record number to card
 * file, and writes its output and picks the exit status itself.
 */
#include "cards/cards_find.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cp437.h"
#include "base/errors.h"
#include "base/text.h"
#include "base/write_all.h"
#include "cards/cards_files.h"
#include "contacts/contact_record.h"
#include "contacts/contact_search.h"
#include "formats/vcard.h"
#include "formats/vcard_contact.h"
#include "records/saved_names.h"
#include "sync/sync_status.h"
#include "sync/vdir_files.h"

namespace {

// The record number is kept beside the copied record because the mutt answer looks up the synced
// contact by it.
struct Found {
  int recordNumber;
  NameRecord record;
};

// For people: the name as the list shows it, the numbers, the address
// lines, the notes.
std::string TextOf(const std::vector<Found>& found, char sortChoice) {
  using namespace record_text;
  std::string out;
  for (const Found& contact : found) {
    if (!out.empty()) out += '\n';
    const std::vector<std::string> texts = RecordTextsOf(contact.record);
    // ListedForm gives text in the records' CP437, so it is converted here; the texts from
    // RecordTextsOf are used as they come.
    std::vector<std::string> lines = {
        platform::Cp437ToUtf8(TrimBoth(ListedForm(contact.record, sortChoice)))};
    for (const int field : {kPhone1, kPhone2, kStreet, kSuite}) lines.push_back(texts[field]);
    std::string place = texts[kCity];
    // With city "Salem", state "OR" and zip "97301" the line is "Salem, OR 97301"; without the
    // city it is "OR 97301", and with the city alone there is no comma. The trim removes the
    // joining space when state or zip is empty.
    const std::string stateAndZip = TrimBoth(texts[kState] + " " + texts[kZip]);
    if (!place.empty() && !stateAndZip.empty()) place += ", ";
    lines.push_back(place + stateAndZip);
    for (const int field : {kNotes1, kNotes2}) lines.push_back(texts[field]);
    for (const std::string& line : lines) {
      // Empty fields give no line, so a blank line in the output stands only between two contacts.
      if (!line.empty()) out += line + '\n';
    }
  }
  return out;
}

// One contact a line, every field; the texts hold no tab or line end (a
// control byte of the records is its glyph).
std::string TsvOf(const std::vector<Found>& found) {
  // The row of field names is written even when nobody was found, so a reader always gets the
  // columns.
  std::string out =
      Joined(std::vector<std::string>(std::begin(kRecordTextNames), std::end(kRecordTextNames)),
             "\t") +
      '\n';
  for (const Found& contact : found) out += Joined(RecordTextsOf(contact.record), "\t") + '\n';
  return out;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte would be negative and pass the test for control
    // characters below; the cast prevents that.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + '"';
}

std::string JsonOf(const std::vector<Found>& found) {
  if (found.empty()) return "[]\n";
  std::string out = "[\n";
  for (size_t i = 0; i < found.size(); ++i) {
    const std::vector<std::string> texts = RecordTextsOf(found[i].record);
    out += "  {";
    for (int field = 0; field < kRecordTextCount; ++field) {
      out += field == 0 ? "" : ", ";
      out += JsonString(kRecordTextNames[field]) + ": " +
             JsonString(texts[static_cast<size_t>(field)]);
    }
    // JSON takes no comma after the last element, so the last contact closes without one.
    out += i + 1 < found.size() ? "},\n" : "}\n";
  }
  return out + "]\n";
}

// ---- mutt's query_command: address, name and a third column, tab apart ----

struct MailAddress {
  std::string address;
  std::string name;
  std::string other;  // the address's kind: "work", "home"
};

// What a line of mutt's may hold: no tab, no line end.
std::string OnOneColumn(std::string_view text) {
  // Trimmed first, then each inner tab or line end becomes one space; left in, it would shift
  // mutt's columns or start a false entry.
  std::string out(TrimBoth(text));
  for (char& c : out) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

// The card file a sync keeps in the vdir for the contact, read as the sync
// reads it; the name comes from the status, so only a plain one.
std::optional<VCard> SyncedCard(const Vdir& vdir, const std::string& fileName) {
  // A slash could lead out of the vdir, as in "../other.vcf", and the leading dot rules out "."
  // and ".." as well as hidden files.
  if (fileName.empty() || fileName.front() == '.' || fileName.find('/') != std::string::npos) {
    return std::nullopt;
  }
  VdirFile file;
  file.name = fileName;
  std::optional<CardRead> read = LoadCardFile(vdir, file);
  if (!read) return std::nullopt;
  return std::move(read->card);
}

// The card's e-mail addresses, the preferred first.
std::vector<MailAddress> AddressesOf(const VCard& card, const std::string& recordName) {
  // ContactOfCard fills this with what it did not take over; only the name is wanted here, so it
  // is dropped.
  std::vector<std::string> ignored;
  std::string name = ContactName(ContactOfCard(card, ignored));
  // The card's own name comes first; the record's stands in only when the card gives none.
  if (name.empty()) name = recordName;
  std::vector<MailAddress> preferred, others;
  for (const VCardProperty& property : card.properties) {
    if (property.name != "EMAIL") continue;
    const std::string address = OnOneColumn(UnescapedText(property.value));
    if (address.empty()) continue;
    std::string kinds;
    // A PREF parameter counts whatever its value, so PREF=1 and PREF=2 rank alike; "pref" among
    // the TYPE values below counts the same.
    bool isPreferred = FindParameter(property.parameters, "PREF") != nullptr;
    if (const VCardParameter* types = FindParameter(property.parameters, "TYPE")) {
      for (const std::string& value : types->values) {
        bool more = false;
        // A TYPE value may itself be a list. "HOME,INTERNET,pref" marks the address preferred and
        // leaves "home" as its kind; "home,work" keeps both, joined by a comma.
        for (const std::string_view type : SplitOutsideQuotes(value, ',', 100, more)) {
          const std::string kind = LowerAscii(TrimBoth(type));
          if (kind == "pref") {
            isPreferred = true;
          } else if (!kind.empty() && kind != "internet" && kind != "x400") {
            kinds += (kinds.empty() ? "" : ",") + kind;
          }
        }
      }
    }
    (isPreferred ? preferred : others).push_back({address, OnOneColumn(name), OnOneColumn(kinds)});
  }
  // Within the preferred and within the others, the order of the card is kept.
  preferred.insert(preferred.end(), others.begin(), others.end());
  return preferred;
}

// mutt shows the first line of the answer as a message and reads addresses from the lines after
// it, so every outcome below begins with one "ADDRIBOX:" line.
int WriteMutt(const std::vector<Found>& found, const FileNames& names,
              const CardsStreams& streams) {
  std::string problem;
  std::optional<SyncStatus> status;
  try {
    // A status that cannot be read leaves `status` empty but sets `problem`; files never synced
    // leave both empty. The choice of message below relies on that difference.
    status = ReadCurrentSyncStatus(names);
  } catch (const SyncStatusUnreadable& unreadable) {
    problem = names.syncStatusFile + ": " + unreadable.problem;
  } catch (const RuntimeError& error) {
    problem = names.syncStatusFile + ": " + HostErrorText(error.number);
  }
  std::vector<MailAddress> addresses;
  bool vdirOpen = false;
  if (status) {
    Vdir vdir;
    vdir.path = vdir.shown = status->vdir;
    vdir.fd.Reset(::open(status->vdir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    vdirOpen = vdir.fd.IsOpen();
    if (!vdirOpen) problem = status->vdir + ": " + std::strerror(errno);
    for (const Found& contact : found) {
      if (!vdirOpen) break;
      for (const SyncedContact& synced : status->contacts) {
        // The number alone is not enough, since a freed number can be given to a new contact;
        // KeepsContact checks the record against the text of the last sync.
        if (synced.recordNumber != contact.recordNumber ||
            !KeepsContact(contact.record, synced.recordText)) {
          continue;
        }
        const std::optional<VCard> card = SyncedCard(vdir, synced.fileName);
        // A card that cannot be loaded adds no address, and the search goes on with the next
        // synced contact.
        if (!card) continue;
        const std::string recordName =
            platform::Cp437ToUtf8(TrimBoth(GetField(contact.record, name_field::kFirstName) + " " +
                                           GetField(contact.record, name_field::kLastName)));
        for (MailAddress& address : AddressesOf(*card, recordName)) {
          addresses.push_back(std::move(address));
        }
      }
    }
  }
  std::string out;
  if (!problem.empty()) Say(streams, problem);
  if (!addresses.empty()) {
    const int count = static_cast<int>(addresses.size());
    // The second number counts all matches, also those without an address: "2 e-mail addresses of
    // 3 contacts found".
    out = "ADDRIBOX: " + Counted(count, "e-mail address", "e-mail addresses") + " of " +
          Counted(static_cast<int>(found.size()), "contact", "contacts") + " found\n";
    for (const MailAddress& address : addresses) {
      out += address.address + '\t' + address.name + '\t' + address.other + '\n';
    }
  } else if (!status && problem.empty()) {
    out = "ADDRIBOX: no e-mail addresses: they are kept in the cards of a vdir, and these files "
          "were never synced with one\n";
  } else if (found.empty()) {
    out = "ADDRIBOX: nobody found\n";
  } else {
    out = found.size() == 1 ? "ADDRIBOX: the contact found has no e-mail address\n"
                            : "ADDRIBOX: none of the " + std::to_string(found.size()) +
                                  " contacts found has an e-mail address\n";
  }
  if (platform::WriteAll(streams.out, out) != platform::WriteEnd::kWritten) {
    Fail(std::string("standard output: ") + std::strerror(errno));
  }
  // Judged by addresses, not by matches: contacts found without a single address still give
  // kCardsSomeLeftOut.
  return addresses.empty() ? kCardsSomeLeftOut : kCardsAllDone;
}

}  // namespace

int Find(const Arguments& arguments, const FileNames& names, const CardsStreams& streams) {
  const SavedNames saved = ReadSavedNames(names.keyFile, names.dataFile);
  if (saved.heldByAnother) SayReadingAsSaved(streams, names);
  // Only its config part is used, to learn the sort choice; the search itself runs on `saved`, so
  // the data file is not opened through it.
  OpenFiles files;
  const char sortChoice = SortChoice(files, names);
  const std::vector<SearchWord> words = SearchWordsOf(arguments.inputs);
  std::vector<Found> found;
  // Names begin at entry 2 and stand without gaps, so the first free entry ends the list.
  for (int k = 2; k <= kTableEntries && !IsFreeEntry(saved.keys, k); ++k) {
    const int recordNumber = RecordNumberOf(saved.keys, k);
    // An entry that names no usable record is passed over without a message; the check must come
    // before SavedRecord is given the number.
    if (recordNumber < 1 || recordNumber > kTableEntries) continue;
    const NameRecord record = SavedRecord(saved, recordNumber);
    // A name the window deleted and has not yet taken out of the key file
    // leaves a blank record.
    if (ListedForm(record, sortChoice).empty()) continue;
    if (RecordMatches(record, words)) found.push_back({recordNumber, record});
  }
  // Returns here because WriteMutt has already written its answer and chosen the status.
  if (arguments.format == "mutt") return WriteMutt(found, names, streams);
  std::string out;
  if (arguments.format == "tsv") {
    out = TsvOf(found);
  } else if (arguments.format == "json") {
    out = JsonOf(found);
  } else {
    out = TextOf(found, sortChoice);
  }
  // The whole answer is built before this one write, so an error while formatting leaves the
  // output empty.
  if (platform::WriteAll(streams.out, out) != platform::WriteEnd::kWritten) {
    Fail(std::string("standard output: ") + std::strerror(errno));
  }
  // No match gives kCardsSomeLeftOut, so a script can tell it from a find without reading the
  // output.
  return found.empty() ? kCardsSomeLeftOut : kCardsAllDone;
}
