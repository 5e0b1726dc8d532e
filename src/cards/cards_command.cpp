#include "cards/cards_command.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "base/cp437.h"
#include "base/errors.h"
#include "base/text.h"
#include "base/write_all.h"
#include "contacts/contact_record.h"
#include "files/files.h"
#include "formats/charset.h"
#include "formats/csv.h"
#include "formats/csv_contacts.h"
#include "formats/vcard.h"
#include "formats/vcard_contact.h"
#include "formats/vcard_writer.h"
#include "records/config_file.h"
#include "records/config_record.h"
#include "records/file_names.h"
#include "records/record_model.h"
#include "sync/sync_status.h"
#include "sync/vdir_sync.h"

namespace {

constexpr char kCommand[] = "addribox-cards";

constexpr char kHelp[] =
    "Usage: addribox-cards export [--format vcard|vcard3|csv] [--output FILE] [WHERE]\n"
    "       addribox-cards import [--format auto|vcard|csv] [--dry-run] [WHERE] FILE...\n"
    "       addribox-cards sync [--prefer addribox|vdir] [WHERE] DIR\n"
    "\n"
    "Takes the names, addresses and telephone numbers of ADDRIBOX's files out as\n"
    "vCard 4.0 (vcard, the default), vCard 3.0 (vcard3) or CSV with a header row,\n"
    "and brings vCard (2.1, 3.0, 4.0) and CSV files in. FILE - is standard input.\n"
    "\n"
    "  --format F     export: vcard, vcard3 or csv; import: auto (the default:\n"
    "                 cards are recognised by BEGIN:VCARD), vcard or csv\n"
    "  --output FILE  export into FILE instead of standard output; made 0600,\n"
    "                 also when it was there already\n"
    "  --dry-run      import: say what would happen, change nothing\n"
    "  --prefer SIDE  sync: whose version wins for a contact changed on both\n"
    "                 sides, addribox (the default) or vdir\n"
    "  --help         this text\n"
    "\n"
    "WHERE: the files are found exactly where ADDRIBOX finds them:\n"
    "  --home DIR     the directory of the files (as /HOME=DIR)\n"
    "  --user ID      the user id of the file names, 1 to 3 characters (as /USERID=ID)\n"
    "  With neither, HOME and USERID from the environment, as ADDRIBOX started\n"
    "  without options uses them; with only one of them, the other is not taken\n"
    "  from the environment; without a directory, the command's own directory\n"
    "  when it runs in its build tree, else (installed) HOME.\n"
    "\n"
    "Import adds each contact unless its record, all twelve fields, is in the\n"
    "table already (or came earlier in the same import), up to 799 names, and\n"
    "says, one line a contact, what it changed to fit or left out. FILE must be\n"
    "an ordinary file or -. It changes nothing while ADDRIBOX's window is open\n"
    "on the files.\n"
    "\n"
    "Sync keeps the files and the vdir DIR (one card file per contact, as\n"
    "vdirsyncer and khard keep it) in step both ways: what is new, changed or\n"
    "deleted on one side since the last sync goes to the other. A contact changed\n"
    "on both sides keeps the preferred version; the other is saved in the\n"
    "conflicts folder beside the files (ADDRIBOX-conflicts/, or ADDRCONFLICTS.ID/).\n"
    "What a card holds that ADDRIBOX has no field for (e-mail, photo, a third\n"
    "number) stays in the card. The status of the last sync is ADDRIBOX.SYN (or\n"
    "ADDRSYNC.ID) beside the files. Like import, sync changes nothing while\n"
    "ADDRIBOX's window is open on the files.\n"
    "\n"
    "Exit status, the same for export, import and sync:\n"
    "  0  everything was done: every contact exported, imported (perhaps changed\n"
    "     to fit, as said) or there already; in step, a conflict's losing\n"
    "     version kept in the conflicts folder\n"
    "  1  done, but something was left out, as said on standard error: a contact\n"
    "     not imported, a line not read, a file without contacts, a card\n"
    "     skipped until the next sync, an export without the UIDs of a sync\n"
    "     status that cannot be read; what was done is whole, safe to pass on\n"
    "  2  nothing was done: a bad argument, an input that cannot be read or holds\n"
    "     no contacts, ADDRIBOX's window open on the files, or a failure\n"
    "A chain that passes on what was done: vdirsyncer sync &&\n"
    "  { addribox-cards sync DIR; [ $? -le 1 ]; } && vdirsyncer sync\n";

enum class Action { kNone, kExport, kImport, kSync, kHelp };

struct Arguments {
  Action action = Action::kNone;
  std::string format;
  std::optional<std::string> output;
  bool dryRun = false;
  bool preferVdir = false;
  std::optional<std::string> home;
  std::optional<std::string> user;
  std::vector<std::string> inputs;
};

// A message that ends the command: nothing was changed.
struct CardsFailure {
  std::string message;
};

[[noreturn]] void Fail(std::string message) { throw CardsFailure{std::move(message)}; }

void Say(const CardsStreams& streams, std::string_view text) {
  std::string line = std::string(kCommand) + ": ";
  line += text;
  line += '\n';
  platform::WriteAll(streams.messages, line);
}

// --name VALUE or --name=VALUE.
bool TakeValue(const std::vector<std::string>& arguments, size_t& at, std::string_view name,
               std::string& value) {
  const std::string& argument = arguments[at];
  if (argument == name) {
    if (at + 1 >= arguments.size()) Fail(std::string(name) + " needs a value");
    value = arguments[++at];
    return true;
  }
  if (argument.size() > name.size() && argument.compare(0, name.size(), name) == 0 &&
      argument[name.size()] == '=') {
    value = argument.substr(name.size() + 1);
    return true;
  }
  return false;
}

Arguments ParseArguments(const std::vector<std::string>& arguments) {
  Arguments parsed;
  if (arguments.empty()) Fail("say export, import or sync (--help tells more)");
  const std::string& verb = arguments[0];
  if (verb == "--help" || verb == "-h" || verb == "help") {
    parsed.action = Action::kHelp;
    return parsed;
  }
  if (verb == "export") {
    parsed.action = Action::kExport;
    parsed.format = "vcard";
  } else if (verb == "import") {
    parsed.action = Action::kImport;
    parsed.format = "auto";
  } else if (verb == "sync") {
    parsed.action = Action::kSync;
  } else {
    Fail("unknown command '" + verb + "': say export, import or sync (--help tells more)");
  }
  bool optionsEnded = false;
  for (size_t at = 1; at < arguments.size(); ++at) {
    const std::string& argument = arguments[at];
    std::string value;
    if (optionsEnded || argument == "-" || argument.empty() || argument[0] != '-') {
      if (parsed.action == Action::kExport) Fail("export takes no file: '" + argument + "'");
      parsed.inputs.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help" || argument == "-h") {
      parsed.action = Action::kHelp;
      return parsed;
    } else if (parsed.action != Action::kSync && TakeValue(arguments, at, "--format", value)) {
      const bool known = parsed.action == Action::kExport
                             ? (value == "vcard" || value == "vcard3" || value == "csv")
                             : (value == "auto" || value == "vcard" || value == "csv");
      if (!known) {
        Fail("unknown format '" + value + "' for " + verb + ": " +
             (parsed.action == Action::kExport ? "vcard, vcard3 or csv" : "auto, vcard or csv"));
      }
      parsed.format = value;
    } else if (parsed.action == Action::kExport && TakeValue(arguments, at, "--output", value)) {
      if (value.empty()) Fail("--output needs a file name");
      parsed.output = value;
    } else if (parsed.action == Action::kImport && argument == "--dry-run") {
      parsed.dryRun = true;
    } else if (parsed.action == Action::kSync && TakeValue(arguments, at, "--prefer", value)) {
      if (value != "addribox" && value != "vdir") {
        Fail("unknown side '" + value + "' for --prefer: addribox or vdir");
      }
      parsed.preferVdir = value == "vdir";
    } else if (TakeValue(arguments, at, "--home", value)) {
      parsed.home = value;
    } else if (TakeValue(arguments, at, "--user", value)) {
      parsed.user = value;
    } else {
      Fail("unknown option '" + argument + "' for " + verb + " (--help tells more)");
    }
  }
  if (parsed.action == Action::kImport && parsed.inputs.empty()) {
    Fail("import needs a file to read (- for standard input)");
  }
  if (parsed.action == Action::kSync && parsed.inputs.size() != 1) {
    Fail(parsed.inputs.empty() ? "sync needs the vdir: the directory of the cards"
                               : "sync takes one vdir, not " + std::to_string(parsed.inputs.size()));
  }
  return parsed;
}

// The user id as the program takes it from /USERID=; one it would shorten
// or change is refused here, with a reason, rather than used quietly.
std::string CheckedUserId(const std::string& typed, const char* from) {
  const std::string id = UserIdOf(typed);
  if (id.empty() || id != UpperCase437(WithoutBlanks(typed))) {
    Fail(std::string("the user id ") + from + " '" + typed +
         "' is not 1 to 3 characters from / to z");
  }
  if (id.find('/') != std::string::npos) {
    Fail(std::string("the user id ") + from + " '" + typed +
         "' holds a '/', which no file name can hold; nothing was changed");
  }
  return id;
}

std::string CheckedHome(const std::string& typed, const char* from) {
  const std::string directory = platform::AbsoluteDirectory(TrimBoth(typed));
  if (directory.empty()) Fail(std::string("the directory ") + from + " '" + typed + "' does not exist");
  return directory;
}

FileNames LocateFiles(const Arguments& arguments, const platform::EnvironmentReader& environment,
                      const std::string& programDirectory) {
  std::string home;
  std::string user;
  if (arguments.home || arguments.user) {
    if (arguments.home) home = CheckedHome(*arguments.home, "of --home");
    if (arguments.user) user = CheckedUserId(*arguments.user, "of --user");
  } else {
    // As the program started without options: HOME, then USERID.
    const std::string homeValue = environment("HOME");
    const std::string userValue = environment("USERID");
    if (!TrimBoth(homeValue).empty()) home = CheckedHome(homeValue, "in HOME");
    if (!userValue.empty()) user = CheckedUserId(userValue, "in USERID");
  }
  if (home.empty() && programDirectory.empty()) {
    // Installed: never beside the command; HOME, as for the program.
    const std::string homeValue = environment("HOME");
    if (TrimBoth(homeValue).empty()) {
      Fail("HOME is not set, and an installed addribox-cards keeps no files beside itself; "
           "name their directory with --home");
    }
    home = CheckedHome(homeValue, "in HOME");
  }
  FileNames names = ComposeFileNames(home, programDirectory, user);
  if (!platform::IsDirectory(names.dataDirectory)) {
    Fail("the directory " + names.dataDirectory + " does not exist");
  }
  return names;
}

std::string HostErrorText(int16_t number) {
  switch (number) {
    case kErrorFileNotFound: return "no such file";
    case kErrorBadFileMode: return "not a file of ADDRIBOX's, or not an ordinary file";
    case kErrorDeviceIo: return "input or output error";
    case kErrorDiskFull: return "the disk is full";
    case kErrorBadRecordNumber: return "a record number outside 1 to 800";
    case kErrorBadFileName: return "a name the file system does not take";
    case kErrorPermission: return "permission denied, or not the user's own file";
    case kErrorPathFileAccess: return "the file cannot be reached";
    case kErrorPathNotFound: return "no such directory";
    default: return "error " + std::to_string(number);
  }
}

std::string FileOfPlace(const FileNames& names, int16_t place) {
  switch (place) {
    case kPlaceLoadKeyTable:
    case kPlaceSaveKeyTable: return names.keyFile;
    case kPlaceOpenDataFile:
    case kPlaceReadRecord:
    case kPlaceWriteRecord: return names.dataFile;
    case kPlaceOpenConfigFile:
    case kPlaceReadConfig: return names.configFile;
    default: return names.dataDirectory;
  }
}

std::string Counted(int count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The table and the records of the files, held under the program's lock.
struct OpenFiles {
  RecordStore records;
  ConfigState config;
  ~OpenFiles() {
    CloseConfigFile(config);
    CloseDataFile(records);
  }
};

[[noreturn]] void FailInUse(const FileNames& names) {
  // The lock does not tell who holds it: the window, or another import or sync.
  Fail(names.dataFile + " is in use: ADDRIBOX's window is open on it, or another import or "
                        "sync is running; try again when it is done. Nothing was changed.");
}

// The sort choice of the user's defaults: how a new name is listed.
char SortChoice(OpenFiles& files, const FileNames& names) {
  ResetConfigRecord(files.config.record);
  files.config.fd = platform::OpenExistingForReading(names.configFile, kPlaceOpenConfigFile);
  if (files.config.fd >= 0) ReadConfigRecord(files.config);
  CloseConfigFile(files.config);
  return files.config.record.SortOn();
}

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
  for (unsigned char c : text) {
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

// Opens the files to change them, under the lock. A key file that may not
// be used is refused before the data file is made, so that a refusal leaves
// nothing behind.
void OpenToChange(OpenFiles& files, const FileNames& names) {
  {
    const platform::UniqueFd probe(
        platform::OpenExistingForReading(names.keyFile, kPlaceLoadKeyTable));
  }
  if (!OpenDataFile(files.records, names.dataFile)) FailInUse(names);
  LoadKeyTable(files.records, names.keyFile);
}

int Export(const Arguments& arguments, const FileNames& names, const CardsStreams& streams) {
  OpenFiles files;
  const ReadOpening opening = OpenDataFileToRead(files.records, names.dataFile);
  if (opening == ReadOpening::kInUse) FailInUse(names);
  if (opening == ReadOpening::kOpened) LoadKeyTable(files.records, names.keyFile);
  bool leftOut = false;
  const bool keyFileThere =
      platform::UniqueFd(platform::OpenExistingForReading(names.keyFile, kPlaceLoadKeyTable))
          .IsOpen();
  if (opening == ReadOpening::kOpened && !keyFileThere && DataFileLength(files.records) > 0) {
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
  for (int k = 2; k <= kTableEntries && !IsFreeEntry(files.records.keys, k); ++k) {
    const int recordNumber = RecordNumberOf(files.records.keys, k);
    if (recordNumber < 1 || recordNumber > kTableEntries) {
      Say(streams, names.keyFile + ": entry " + std::to_string(k) + " (" +
                       ListedNameOf(files.records.keys.EntryText(k)) +
                       ") names no record; not exported");
      leftOut = true;
      continue;
    }
    ReadRecord(files.records, recordNumber);
    if (arguments.format == "csv") {
      bytes += CsvRow(RecordTextsOf(files.records.buffer));
    } else {
      CardContact contact = ContactOfRecord(files.records.buffer);
      // The synced contact's UID while the record is still that contact.
      const auto found = synced.find(recordNumber);
      const bool same =
          found != synced.end() && KeepsContact(files.records.buffer, found->second.recordText);
      contact.uid = same ? found->second.uid
                         : StableUid(names, recordNumber, files.records.buffer);
      bytes += VCardOf(contact, arguments.format == "vcard3" ? VCardVersion::k3 : VCardVersion::k4);
    }
    ++exported;
  }
  CloseDataFile(files.records);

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
std::unordered_set<std::string> RecordsIn(RecordStore& records) {
  std::unordered_set<std::string> texts;
  for (int k = 2; k <= kTableEntries && !IsFreeEntry(records.keys, k); ++k) {
    const int recordNumber = RecordNumberOf(records.keys, k);
    if (recordNumber < 1 || recordNumber > kTableEntries) continue;
    ReadRecord(records, recordNumber);
    texts.emplace(records.buffer.data(), name_field::kTextBytes);
  }
  return texts;
}

std::string Joined(const std::vector<std::string>& parts, std::string_view between) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += between;
    text += part;
  }
  return text;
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

// Signals that would end the command wait while the records and the key
// file are written, so that an import is in the files whole or not at all.
struct SignalsHeld {
  sigset_t previous;
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP}) sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &previous);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
};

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
      const ReadOpening opening = OpenDataFileToRead(files.records, names.dataFile);
      if (opening == ReadOpening::kInUse) FailInUse(names);
      if (opening == ReadOpening::kOpened) LoadKeyTable(files.records, names.keyFile);
    } else {
      OpenToChange(files, names);
      // A sync stopped between its key file and its status is finished
      // first: a key file saved now would no longer be the one it names.
      FinishInterruptedCommit(names);
    }
    sortChoice = SortChoice(files, names);
    held = RecordsIn(files.records);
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

int Sync(const Arguments& arguments, const FileNames& names, const CardsStreams& streams) {
  const std::string& vdir = arguments.inputs.front();
  if (!platform::IsDirectory(vdir)) Fail("the vdir " + vdir + " is no directory; nothing was changed");
  OpenFiles files;
  OpenToChange(files, names);
  const char sortChoice = SortChoice(files, names);
  const SyncChoices choices{vdir, arguments.preferVdir};
  // A status that may not be read is refused by its own name, before
  // anything is changed.
  try {
    platform::UniqueFd status(
        platform::OpenExistingForReading(names.syncStatusFile, kPlaceUnknown));
  } catch (const RuntimeError& error) {
    Fail(names.syncStatusFile + ": " + HostErrorText(error.number) + "; nothing was changed");
  }

  // The records, the key file and then the status are written whole.
  SignalsHeld held;
  SyncOutcome outcome;
  try {
    outcome = SyncWithVdir(files.records, sortChoice, names, choices);
    CommitSync(files.records, names, outcome);
  } catch (const SyncFailure& failure) {
    Fail(failure.message);
  } catch (const RuntimeError& error) {
    for (const std::string& message : outcome.messages) Say(streams, message);
    Fail(FileOfPlace(names, error.place) + ": " + HostErrorText(error.number) +
         "; the sync stopped before its changes were saved, the next one takes them up");
  }
  for (const std::string& message : outcome.messages) Say(streams, message);
  Say(streams, SyncSummary(outcome, choices, names));
  // A conflict is settled: both sides hold the winner, and the loser is
  // kept in the conflicts folder (said above). Only what was skipped is
  // left for the next sync.
  return outcome.counts.skipped == 0 ? kCardsAllDone : kCardsSomeLeftOut;
}

}  // namespace

int RunCards(const std::vector<std::string>& arguments,
             const platform::EnvironmentReader& environment, const std::string& programDirectory,
             const CardsStreams& streams) {
  FileNames names;
  try {
    const Arguments parsed = ParseArguments(arguments);
    if (parsed.action == Action::kHelp) {
      platform::WriteAll(streams.out, kHelp);
      return kCardsAllDone;
    }
    names = LocateFiles(parsed, environment, programDirectory);
    switch (parsed.action) {
      case Action::kExport: return Export(parsed, names, streams);
      case Action::kSync: return Sync(parsed, names, streams);
      default: return Import(parsed, names, streams);
    }
  } catch (const CardsFailure& failure) {
    Say(streams, failure.message);
  } catch (const RuntimeError& error) {
    Say(streams, FileOfPlace(names, error.place) + ": " + HostErrorText(error.number) +
                     "; nothing was changed");
  } catch (const std::bad_alloc&) {
    Say(streams, "out of memory; the files are as before or wholly changed, never in between");
  }
  return kCardsFailed;
}
