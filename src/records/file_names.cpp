/*
 * Turns a typed user id and the candidate directories into the full paths of one user's files.
 * UserIdOf shortens the typed text to an id, DefaultDataDirectory picks a directory when none is
 * named, and ComposeFileNames joins directory and id, raising an error when either cannot be used.
 */
#include "records/file_names.h"

#include <algorithm>
#include <cstdint>

#include "base/errors.h"
#include "base/text.h"
#include "files/files.h"

namespace {

constexpr size_t kUserIdLength = 3;

struct FileNameTable {
  const char* fixedName;   // without a user id
  const char* userPrefix;  // followed by the user id
};
constexpr FileNameTable kKeyFileName{"ADDRIBOX.KEY", "ADDRKEYS."};
constexpr FileNameTable kDataFileName{"ADDRIBOX.DAT", "ADDRDATA."};
constexpr FileNameTable kConfigFileName{"ADDRIBOX.CFG", "ADDRCFG."};
constexpr FileNameTable kSyncStatusFileName{"ADDRIBOX.SYN", "ADDRSYNC."};
constexpr FileNameTable kConflictsDirectoryName{"ADDRIBOX-conflicts", "ADDRCONFLICTS."};

// The user id becomes part of a file name, never a path.
bool IsUsableInFileName(const std::string& userId) {
  return std::none_of(userId.begin(), userId.end(), [](char c) { return c == '/' || c == '\0'; });
}

std::string FileName(const std::string& directory, const FileNameTable& name,
                     const std::string& userId) {
  // Nothing is put between directory and name, so the directory must already end with a slash:
  // "/data/" with the id "AB" gives "/data/ADDRKEYS.AB".
  return directory + (userId.empty() ? std::string(name.fixedName) : name.userPrefix + userId);
}

}  // namespace

std::string UserIdOf(std::string_view typed) {
  std::string text;
  for (char c : UpperCase437(typed)) {
    if (c != ' ') text += c;
  }
  std::string id;
  // The cut to three characters comes before the range test, so a rejected character still uses up
  // a place: "a-bcd" is cut to "A-B" and gives "AB".
  for (size_t at = 0; at < kUserIdLength && at < text.size(); ++at) {
    const auto code = static_cast<uint8_t>(text[at]);
    // "/" (47) passes here; ComposeFileNames refuses it later.
    if (code > 46 && code < 123) id += text[at];
  }
  return id;
}

std::string DefaultDataDirectory(const std::string& programDirectory, const std::string& userHome) {
  if (!programDirectory.empty()) return programDirectory;
  if (TrimBoth(userHome).empty()) return {};
  return platform::AbsoluteDirectory(TrimBoth(userHome));
}

FileNames ComposeFileNames(const std::string& homeDirectory, const std::string& programDirectory,
                           const std::string& userId) {
  if (!IsUsableInFileName(userId)) RaiseError(kErrorBadFileName, kPlaceDataDirectory);
  FileNames names;
  names.dataDirectory = homeDirectory.empty() ? programDirectory : homeDirectory;
  // Never the working directory: the program would then put its files
  // wherever it happened to be started.
  if (names.dataDirectory.empty()) RaiseError(kErrorPathNotFound, kPlaceDataDirectory);
  // back() needs a non-empty string, which the check above ensures.
  if (names.dataDirectory.back() != '/') names.dataDirectory += '/';
  names.keyFile = FileName(names.dataDirectory, kKeyFileName, userId);
  names.dataFile = FileName(names.dataDirectory, kDataFileName, userId);
  names.configFile = FileName(names.dataDirectory, kConfigFileName, userId);
  names.syncStatusFile = FileName(names.dataDirectory, kSyncStatusFileName, userId);
  names.conflictsDirectory = FileName(names.dataDirectory, kConflictsDirectoryName, userId) + "/";
  return names;
}
