// What the command's subcommands share: how it speaks, and the program's
// files as it holds them.
#include "cards/cards_files.h"

#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/write_all.h"
#include "files/files.h"
#include "records/config_file.h"
#include "records/config_record.h"
#include "records/file_names.h"
#include "records/record_model.h"

// Throws rather than exits, so the stack unwinds to whoever catches CardsFailure, and an OpenFiles
// held on the way closes its files.
[[noreturn]] void Fail(std::string message) { throw CardsFailure{std::move(message)}; }

// The whole line goes out in one WriteAll, and its result is not looked at: a message that cannot
// be written does not stop the command.
void Say(const CardsStreams& streams, std::string_view text) {
  std::string line = std::string(kCommand) + ": ";
  line += text;
  line += '\n';
  platform::WriteAll(streams.messages, line);
}

// A number without a text of its own comes out as itself, so the message still tells one error
// from another.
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

// A place tied to none of the three files yields the data directory, so a message always has a
// path to name.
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

// Only exactly 1 takes the singular: 0 gives "0 contacts", 1 gives "1 contact".
std::string Counted(int count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

[[noreturn]] void FailInUse(const FileNames& names) {
  // The lock does not tell who holds it: the window, or another import or sync.
  Fail(names.dataFile + " is in use: ADDRIBOX's window is open on it, or another import or "
                        "sync is running; try again when it is done. Nothing was changed.");
}

void SayReadingAsSaved(const CardsStreams& streams, const FileNames& names) {
  Say(streams, names.dataFile + " is open in ADDRIBOX's window, or in an import or sync: "
               "these are the names as last saved");
}

// The record is reset first, so when the config file does not open, the answer is the reset
// record's own choice.
char SortChoice(OpenFiles& files, const FileNames& names) {
  ResetConfigRecord(files.config.record);
  files.config.fd.Reset(platform::OpenExistingForReading(names.configFile, kPlaceOpenConfigFile));
  if (files.config.fd.IsOpen()) ReadConfigRecord(files.config);
  CloseConfigFile(files.config);
  return files.config.record.SortOn();
}

void OpenToChange(OpenFiles& files, const FileNames& names) {
  {
    // Opened only for the refusal it may throw; nothing is read from it, and it is closed at the
    // end of the block.
    const platform::UniqueFd probe(
        platform::OpenExistingForReading(names.keyFile, kPlaceLoadKeyTable));
  }
  if (!OpenDataFile(files.records, names.dataFile)) FailInUse(names);
  // Read only once the lock is held: a table read earlier could miss names another import or sync
  // had just saved, and saving it would drop them.
  LoadKeyTable(files.records, names.keyFile);
}
