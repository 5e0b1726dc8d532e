#include "cards/cards_command.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "base/cp437.h"
#include "base/errors.h"
#include "browser/config_file.h"
#include "cards/charset.h"
#include "cards/contact_record.h"
#include "cards/csv.h"
#include "cards/sync_status.h"
#include "cards/vcard.h"
#include "cards/vdir_sync.h"
#include "files/files.h"
#include "records/config_record.h"
#include "records/file_names.h"
#include "records/record_model.h"
#include "terminal/terminal_io.h"
#include "toolkit/screen.h"

namespace {

constexpr char kCommand[] = "addribox-cards";
// More than any contact file holds (799 cards with photos fit many times).
constexpr size_t kLargestInput = 256u << 20;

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
    "  --output FILE  export into FILE (made 0600) instead of standard output\n"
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
    "  from the environment; without a directory, the command's own directory.\n"
    "\n"
    "Import adds each contact whose listed name and first telephone number are\n"
    "not yet in the table, up to 799 names, and says what it shortened or left\n"
    "out. It changes nothing while ADDRIBOX's window is open on the files.\n"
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
    "Exit status: 0 all went in, 1 some did not (or a conflict was saved),\n"
    "2 an error (nothing changed).\n";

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

std::string WithoutBlanks(std::string_view text) {
  std::string result;
  for (char c : text) {
    if (c != ' ') result += c;
  }
  return result;
}

// The user id as the program takes it from /USERID=; one it would shorten
// or change is refused here, with a reason, rather than used quietly.
std::string CheckedUserId(const std::string& typed, const char* from) {
  const std::string id = UserIdOf(typed);
  if (id.empty() || id != UpperCase437(WithoutBlanks(typed))) {
    Fail(std::string("the user id ") + from + " '" + typed +
         "' is not 1 to 3 characters from / to z");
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
  Fail("ADDRIBOX's window is open on " + names.dataFile +
       "; close it there, then try again. Nothing was changed.");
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
// readable status.
std::map<int, SyncedContact> SyncedContacts(const FileNames& names) {
  std::map<int, SyncedContact> synced;
  try {
    const std::optional<SyncStatus> status = ReadCurrentSyncStatus(names);
    if (!status) return synced;
    for (const SyncedContact& contact : status->contacts) {
      if (contact.recordNumber > 0 && !contact.uid.empty()) synced[contact.recordNumber] = contact;
    }
  } catch (const SyncStatusUnreadable&) {
  }
  return synced;
}

int Export(const Arguments& arguments, const FileNames& names, const CardsStreams& streams) {
  OpenFiles files;
  const ReadOpening opening = OpenDataFileToRead(files.records, names.dataFile);
  if (opening == ReadOpening::kInUse) FailInUse(names);
  if (opening == ReadOpening::kOpened) LoadKeyTable(files.records, names.keyFile);
  const std::map<int, SyncedContact> synced = SyncedContacts(names);

  std::string bytes;
  if (arguments.format == "csv") {
    bytes = CsvRow(std::vector<std::string>(std::begin(kRecordTextNames), std::end(kRecordTextNames)));
  }
  int exported = 0;
  for (int k = 2; k <= kTableEntries && !IsFreeEntry(files.records.keys, k); ++k) {
    const int recordNumber = RecordNumberOf(files.records.keys, k);
    if (recordNumber < 1 || recordNumber > kTableEntries) continue;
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
      platform::ReplaceFile(*arguments.output, bytes, kPlaceUnknown);
    } catch (const RuntimeError& error) {
      Fail(*arguments.output + ": " + HostErrorText(error.number));
    }
  } else if (platform::WriteAll(streams.out, bytes) != platform::WriteEnd::kWritten) {
    Fail(std::string("standard output: ") + std::strerror(errno));
  }
  Say(streams, "exported " + std::to_string(exported) + (exported == 1 ? " contact" : " contacts"));
  return kCardsAllDone;
}

std::string ReadInput(const std::string& name, const CardsStreams& streams) {
  const bool standardInput = name == "-";
  int fd = streams.in;
  if (!standardInput) {
    do {
      fd = ::open(name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) Fail(name + ": " + std::strerror(errno));
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      Fail(name + ": a directory, not a file of cards");
    }
  }
  std::string bytes;
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      if (!standardInput) ::close(fd);
      Fail(name + ": " + std::strerror(error));
    }
    if (got == 0) break;
    bytes.append(chunk, static_cast<size_t>(got));
    if (bytes.size() > kLargestInput) {
      if (!standardInput) ::close(fd);
      Fail(name + ": larger than " + std::to_string(kLargestInput >> 20) + " MiB; not read");
    }
  }
  if (!standardInput) ::close(fd);
  return bytes;
}

bool LooksLikeCards(std::string_view bytes) {
  // The start of a UTF-16 or UTF-32 file in UTF-8 (a unit cut off at the end
  // does not matter here).
  const std::optional<std::string> unicode = Utf8OfUnicodeWithBom(bytes.substr(0, 4096));
  if (unicode) bytes = *unicode;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  while (!bytes.empty() && (bytes[0] == ' ' || bytes[0] == '\t' || bytes[0] == '\r' || bytes[0] == '\n')) {
    bytes.remove_prefix(1);
  }
  return UpperCase437(bytes.substr(0, 11)) == "BEGIN:VCARD";
}

// The contacts of every input, read before the files are touched.
struct InputRead {
  std::string name;  // as shown in messages
  ContactsRead read;
};

std::vector<InputRead> ReadInputs(const Arguments& arguments, const CardsStreams& streams) {
  std::vector<InputRead> inputs;
  for (const std::string& file : arguments.inputs) {
    const std::string bytes = ReadInput(file, streams);
    InputRead input;
    input.name = file == "-" ? "(standard input)" : file;
    const bool cards = arguments.format == "vcard" || (arguments.format == "auto" && LooksLikeCards(bytes));
    input.read = cards ? ReadVCardContacts(bytes) : ReadCsvContacts(bytes);
    inputs.push_back(std::move(input));
  }
  return inputs;
}

// The names and numbers already in the table, to find a contact there at once.
std::unordered_set<std::string> NamesAndPhonesIn(const KeyTable& table) {
  std::unordered_set<std::string> keys;
  for (int k = 2; k <= kTableEntries; ++k) {
    if (!IsFreeEntry(table, k)) keys.insert(EntryIdentity(table.EntryText(k)));
  }
  return keys;
}

std::string ListedName(std::string_view entry) {
  return platform::Cp437ToUtf8(TrimBoth(entry.substr(0, key_column::kName.width)));
}

// The record numbers written by this import, with their records.
struct NewRecord {
  int recordNumber;
  NameRecord record;
};

struct ImportCounts {
  int imported = 0;
  int alreadyThere = 0;
  int shortened = 0;
  int tableFull = 0;
  int withoutName = 0;
  int problems = 0;
};

std::string Summary(const ImportCounts& counts, bool dryRun) {
  std::string text = (dryRun ? "would import " : "imported ") + std::to_string(counts.imported);
  if (counts.alreadyThere) text += ", " + std::to_string(counts.alreadyThere) + " already there";
  if (counts.shortened) text += ", " + std::to_string(counts.shortened) + " shortened";
  const int notImported = counts.tableFull + counts.withoutName;
  if (notImported) {
    text += ", " + std::to_string(notImported) + " not imported: ";
    if (counts.tableFull && counts.withoutName) {
      text += std::to_string(counts.tableFull) + " table full, " +
              std::to_string(counts.withoutName) + " without a name";
    } else {
      text += counts.tableFull ? "table full" : "without a name";
    }
  }
  if (counts.problems) {
    text += ", " + std::to_string(counts.problems) +
            (counts.problems == 1 ? " line not read" : " lines not read");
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
  const std::vector<InputRead> inputs = ReadInputs(arguments, streams);
  ImportCounts counts;
  for (const InputRead& input : inputs) {
    for (const ReadProblem& problem : input.read.problems) {
      Say(streams, input.name + ":" + std::to_string(problem.line) + ": " + problem.message);
      ++counts.problems;
    }
    if (!input.read.ignored.empty()) {
      std::string list;
      for (const std::string& name : input.read.ignored) list += (list.empty() ? "" : ", ") + name;
      Say(streams, input.name + ": not kept (no field for them): " + list);
    }
  }

  OpenFiles files;
  if (arguments.dryRun) {
    const ReadOpening opening = OpenDataFileToRead(files.records, names.dataFile);
    if (opening == ReadOpening::kInUse) FailInUse(names);
    if (opening == ReadOpening::kOpened) LoadKeyTable(files.records, names.keyFile);
  } else {
    if (!OpenDataFile(files.records, names.dataFile)) FailInUse(names);
    // A sync stopped between its key file and its status is finished
    // first: a key file saved now would no longer be the one it names.
    FinishInterruptedCommit(names);
    LoadKeyTable(files.records, names.keyFile);
  }
  const char sortChoice = SortChoice(files, names);

  std::vector<NewRecord> written;
  std::unordered_set<std::string> namesAndPhones = NamesAndPhonesIn(files.records.keys);
  for (const InputRead& input : inputs) {
    for (const CardContact& contact : input.read.contacts) {
      const std::string where = input.name + ":" + std::to_string(contact.line) + ": ";
      const FittedRecord fitted = RecordOfContact(contact);
      // The record number is not known yet; any number gives the same name.
      const std::optional<std::string> probe = MakeKeyEntry(fitted.record, 0, sortChoice);
      if (!fitted.hasName || !probe) {
        Say(streams, where + "a contact without a name; not imported");
        ++counts.withoutName;
        continue;
      }
      const std::string name = ListedName(*probe);
      if (namesAndPhones.count(EntryIdentity(*probe)) != 0) {
        Say(streams, where + name + ": already there; not added again");
        ++counts.alreadyThere;
        continue;
      }
      const std::optional<Allocation> place = AllocateEntry(files.records.keys);
      if (!place) {
        Say(streams, where + name + ": the table is full (799 names); not imported");
        ++counts.tableFull;
        continue;
      }
      for (const auto* changes : {&fitted.shortened, &fitted.replaced, &fitted.notImported}) {
        for (const std::string& change : *changes) {
          Say(streams, where + fitted.shownName + ": " + change);
        }
      }
      if (!fitted.shortened.empty() || !fitted.replaced.empty() || !fitted.notImported.empty()) {
        ++counts.shortened;
      }
      files.records.keys.SetEntry(place->entry,
                                  *MakeKeyEntry(fitted.record, place->recordNumber, sortChoice));
      namesAndPhones.insert(EntryIdentity(*probe));
      written.push_back({place->recordNumber, fitted.record});
      ++counts.imported;
    }
  }

  if (!arguments.dryRun && !written.empty()) {
    // The records go into numbers no entry carries, so until the key file
    // is replaced they are nobody's; then the new table takes them all.
    SignalsHeld held;
    for (const NewRecord& record : written) {
      files.records.buffer = record.record;
      WriteRecord(files.records, record.recordNumber);
    }
    FlushDataFile(files.records);
    SaveKeyTable(files.records, names.keyFile);
  }
  Say(streams, Summary(counts, arguments.dryRun));
  const bool allIn = counts.tableFull + counts.withoutName + counts.problems == 0;
  return allIn ? kCardsAllDone : kCardsSomeLeftOut;
}

int Sync(const Arguments& arguments, const FileNames& names, const CardsStreams& streams) {
  const std::string& vdir = arguments.inputs.front();
  if (!platform::IsDirectory(vdir)) Fail("the vdir " + vdir + " is no directory; nothing was changed");
  OpenFiles files;
  if (!OpenDataFile(files.records, names.dataFile)) FailInUse(names);
  LoadKeyTable(files.records, names.keyFile);
  const char sortChoice = SortChoice(files, names);
  const SyncChoices choices{vdir, arguments.preferVdir};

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
  const SyncCounts& counts = outcome.counts;
  return counts.skipped + counts.conflicts == 0 ? kCardsAllDone : kCardsSomeLeftOut;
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
