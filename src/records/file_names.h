// Where the three files of a user lie, and what they are called: the same
// rules for the program and its companion commands. Beside them lie what a
// sync with a vdir keeps: its status file and the folder of the versions
// that lost a conflict.
#pragma once

#include <string>
#include <string_view>

struct FileNames {
  std::string dataDirectory;  // ends with "/"
  std::string keyFile;
  std::string dataFile;
  std::string configFile;
  std::string syncStatusFile;
  std::string conflictsDirectory;  // ends with "/"
};

// The user id of an option text: of its next three characters (upper-cased,
// blanks taken out) those from "/" to "z"; "" when none is left.
std::string UserIdOf(std::string_view typed);

// The directory of the files when the start names none: the program's own
// directory (`programDirectory`, "" for an installed program, see
// platform::BuildTreeDirectory), else the user's home directory `userHome`
// (HOME) as an absolute path; "" when there is neither.
std::string DefaultDataDirectory(const std::string& programDirectory, const std::string& userHome);

// The directory and the three names: the home directory when there is
// one, else the program's own directory (neither: the path-not-found
// error); "ADDRKEYS.<id>", "ADDRDATA.<id>", "ADDRCFG.<id>" with a user id,
// else "ADDRIBOX.KEY", ".DAT" and ".CFG"; the sync's "ADDRSYNC.<id>" and
// "ADDRCONFLICTS.<id>/", else "ADDRIBOX.SYN" and "ADDRIBOX-conflicts/".
// A user id the file system cannot take in a name is the bad-file-name error.
FileNames ComposeFileNames(const std::string& homeDirectory, const std::string& programDirectory,
                           const std::string& userId);
