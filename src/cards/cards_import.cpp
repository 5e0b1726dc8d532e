// addribox-cards import: cards and contact tables brought into the records.
#include "cards/cards_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/text.h"
#include "cards/cards_files.h"
#include "contacts/contact_record.h"
#include "formats/csv_contacts.h"
#include "formats/text_input.h"
#include "formats/vcard_contact.h"
#include "records/file_names.h"
#include "records/record_model.h"
#include "records/saved_names.h"
#include "sync/sync_status.h"

namespace {

// An input opened to be read, refused at once when it is no ordinary file.
struct OpenedInput {
  std::string file;  // as given
  std::string name;  // as shown in messages
  platform::UniqueFd opened;
  int fd = -1;
};

OpenedInput OpenInput(const std::string& file, const CardsStreams& streams) {
  OpenedInput input;
  input.file = file;
  const bool standardInput = file == "-";
  input.name = standardInput ? "(standard input)" : file;
  input.fd = streams.in;
  if (standardInput) return input;
  // Never waits: a FIFO without a writer opens at once, and is refused
  // below with every other file that is not an ordinary one.
  int fd;
  do {
    fd = ::open(file.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) Fail(file + ": " + std::strerror(errno) + "; nothing was changed");
  input.opened.Reset(fd);
  input.fd = fd;
  struct stat st;
  if (::fstat(fd, &st) != 0) Fail(file + ": " + std::strerror(errno) + "; nothing was changed");
  if (!S_ISREG(st.st_mode)) {
    Fail(file + (S_ISDIR(st.st_mode) ? ": a directory" : ": not an ordinary file") +
         ", not a file of cards (- reads standard input); nothing was changed");
  }
  return input;
}

// The input a chunk at a time: nothing is written before all of it was
// read, so a read that fails still changes nothing.
TextInput TextOfInput(const OpenedInput& input) {
  return TextInputOf([fd = input.fd, file = input.file](char* into, size_t room) -> size_t {
    for (;;) {
      const ssize_t got = ::read(fd, into, room);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR) Fail(file + ": " + std::strerror(errno) + "; nothing was changed");
    }
  });
}

// Cards are known by BEGIN:VCARD at the start, after blanks (the text is
// UTF-8 already, its byte order mark gone).
bool LooksLikeCards(TextInput& text) {
  constexpr size_t kLookedAt = 4096;
  for (;;) {
    const size_t start = std::min(text.text.find_first_not_of(" \t\r\n"), text.text.size());
    if (text.text.size() - start >= 11 || text.ended || text.text.size() > kLookedAt) {
      return UpperCase437(text.text.substr(start, 11)) == "BEGIN:VCARD";
    }
    ReadMoreText(text);
  }
}

// The twelve fields of every record the table lists, byte for byte: a
// contact is there already only when its record would be one of them.
std::unordered_set<std::string> RecordsIn(const KeyTable& keys,
                                          const std::function<NameRecord(int)>& recordOf) {
  std::unordered_set<std::string> texts;
  for (int k = 2; k <= kTableEntries && !IsFreeEntry(keys, k); ++k) {
    const int recordNumber = RecordNumberOf(keys, k);
    if (recordNumber < 1 || recordNumber > kTableEntries) continue;
    const NameRecord record = recordOf(recordNumber);
    texts.emplace(record.data(), name_field::kTextBytes);
  }
  return texts;
}

// The record numbers written by this import, with their records.
struct NewRecord {
  int recordNumber;
  NameRecord record;
};

struct ImportCounts {
  int imported = 0;
  int changedToFit = 0;  // of those imported
  int alreadyThere = 0;
  int tableFull = 0;
  int withoutName = 0;
  int linesNotRead = 0;
  int inputsWithoutContacts = 0;
};

// "imported 57 (2 changed to fit), 3 already there, 1 not imported (the
// table is full), 1 line not read".
std::string Summary(const ImportCounts& counts, bool dryRun) {
  std::string text = (dryRun ? "would import " : "imported ") + std::to_string(counts.imported);
  if (counts.changedToFit) text += " (" + std::to_string(counts.changedToFit) + " changed to fit)";
  if (counts.alreadyThere) text += ", " + std::to_string(counts.alreadyThere) + " already there";
  const int notImported = counts.tableFull + counts.withoutName;
  if (notImported) {
    // The numbers of each reason only when there are two.
    const bool both = counts.tableFull && counts.withoutName;
    std::vector<std::string> why;
    if (counts.tableFull) {
      why.push_back((both ? std::to_string(counts.tableFull) + " " : "") + "the table is full");
    }
    if (counts.withoutName) {
      why.push_back((both ? std::to_string(counts.withoutName) + " " : "") + "without a name");
    }
    text += ", " + std::to_string(notImported) + " not imported (" + Joined(why, ", ") + ")";
  }
  if (counts.linesNotRead) {
    text += ", " + Counted(counts.linesNotRead, "line not read", "lines not read");
  }
  if (counts.inputsWithoutContacts) {
    text += ", " + Counted(counts.inputsWithoutContacts, "file", "files") + " without contacts";
  }
  return text;
}

}  // namespace

int Import(const Arguments& arguments, const FileNames& names, const CardsStreams& streams) {
  // Every input is opened before the files are: one that cannot be read
  // changes nothing.
  std::vector<OpenedInput> inputs;
  for (const std::string& file : arguments.inputs) inputs.push_back(OpenInput(file, streams));
  ImportCounts counts;

  // The files are opened at the first contact: inputs without any change
  // nothing, not even make the files.
  OpenFiles files;
  bool filesOpen = false;
  char sortChoice = 0;
  std::vector<NewRecord> written;
  std::unordered_set<std::string> held;
  auto openFiles = [&] {
    filesOpen = true;
    if (arguments.dryRun) {
      const SavedNames saved = ReadSavedNames(names.keyFile, names.dataFile);
      if (saved.heldByAnother) SayReadingAsSaved(streams, names);
      files.records.keys = saved.keys;
      held = RecordsIn(files.records.keys, [&](int n) { return SavedRecord(saved, n); });
    } else {
      OpenToChange(files, names);
      // A sync stopped between its key file and its status is finished
      // first: a key file saved now would no longer be the one it names.
      FinishInterruptedCommit(names);
      held = RecordsIn(files.records.keys, [&](int n) {
        ReadRecord(files.records, n);
        return files.records.buffer;
      });
    }
    sortChoice = SortChoice(files, names);
  };
  const char* const imported = arguments.dryRun ? "would be imported" : "imported";
  // Each contact is fitted and added as it is read, and let go.
  size_t contactsRead = 0;
  std::vector<std::string> withoutContacts;
  bool tableFull = false;
  for (const OpenedInput& input : inputs) {
    const size_t contactsBefore = contactsRead;
    auto takeContact = [&](CardContact&& contact) {
      if (!filesOpen) openFiles();
      ++contactsRead;
      const std::string where = input.name + ":" + std::to_string(contact.line) + ": ";
      const FittedRecord fitted = RecordOfContact(contact);
      // The record number is not known yet; any number gives the same name.
      const std::optional<std::string> probe = MakeKeyEntry(fitted.record, 0, sortChoice);
      if (!fitted.hasName || !probe) {
        Say(streams, where + "a contact without a name: not imported");
        ++counts.withoutName;
        return;
      }
      std::string name = fitted.shownName;
      if (name.empty()) name = ListedNameOf(*probe);
      std::string text(fitted.record.data(), name_field::kTextBytes);
      if (held.count(text) != 0) {
        Say(streams, where + name + ": already there, not added again");
        ++counts.alreadyThere;
        return;
      }
      // A full table stays full: no entry is freed while importing.
      const std::optional<Allocation> place =
          tableFull ? std::nullopt : AllocateEntry(files.records.keys);
      if (!place) {
        tableFull = true;
        Say(streams, where + name + ": not imported, the table is full (799 names)");
        ++counts.tableFull;
        return;
      }
      // One line a field that could not be kept as it was.
      std::vector<std::string> changes = fitted.shortened;
      changes.insert(changes.end(), fitted.replaced.begin(), fitted.replaced.end());
      changes.insert(changes.end(), fitted.notImported.begin(), fitted.notImported.end());
      for (const std::string& change : changes) {
        Say(streams, where + name + ": " + imported + "; " + change);
      }
      if (!changes.empty()) ++counts.changedToFit;
      files.records.keys.SetEntry(place->entry,
                                  *MakeKeyEntry(fitted.record, place->recordNumber, sortChoice));
      held.insert(std::move(text));
      written.push_back({place->recordNumber, fitted.record});
      ++counts.imported;
    };
    auto sayProblem = [&](ReadProblem&& problem) {
      Say(streams, input.name + ":" + std::to_string(problem.line) + ": " + problem.message);
      ++counts.linesNotRead;
    };
    TextInput text = TextOfInput(input);
    const bool cards =
        arguments.format == "vcard" || (arguments.format == "auto" && LooksLikeCards(text));
    const ContactHandlers handlers{takeContact, sayProblem};
    const std::vector<std::string> ignored =
        cards ? ReadVCardContactsFrom(text, handlers, std::numeric_limits<int>::max())
              : ReadCsvContactsFrom(text, handlers);
    if (!ignored.empty()) {
      Say(streams, input.name + ": not kept, no field for them: " + Joined(ignored, ", "));
    }
    if (contactsRead == contactsBefore) withoutContacts.push_back(input.name);
  }
  if (contactsRead == 0) {
    Fail(std::string(inputs.size() == 1 ? inputs[0].name + " holds" : "the files hold") +
         " no contacts; nothing was changed");
  }
  for (const std::string& name : withoutContacts) {
    Say(streams, name + ": no contacts in it");
    ++counts.inputsWithoutContacts;
  }

  if (!arguments.dryRun && !written.empty()) {
    // The records go into numbers no entry carries, so until the key file
    // is replaced they are nobody's; then the new table takes them all.
    SignalsHeld signalsHeld;
    for (const NewRecord& record : written) {
      files.records.buffer = record.record;
      WriteRecord(files.records, record.recordNumber);
    }
    FlushDataFile(files.records);
    SaveKeyTable(files.records, names.keyFile);
  }
  Say(streams, Summary(counts, arguments.dryRun));
  const int leftOut =
      counts.tableFull + counts.withoutName + counts.linesNotRead + counts.inputsWithoutContacts;
  return leftOut == 0 ? kCardsAllDone : kCardsSomeLeftOut;
}
