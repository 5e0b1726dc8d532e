// Where the three files of a user lie, and what they are called: the same
// rules for the program and its companion commands.
#pragma once

#include <string>
#include <string_view>

struct FileNames {
  std::string dataDirectory;  // ends with "/"
  std::string keyFile;
  std::string dataFile;
  std::string configFile;
};

// The user id of an option text: of its next three characters (upper-cased,
// blanks taken out) those from "/" to "z"; "" when none is left.
std::string UserIdOf(std::string_view typed);

// The directory and the three names: the home directory when there is
// one, else the program's own directory; "ADDRKEYS.<id>", "ADDRDATA.<id>",
// "ADDRCFG.<id>" with a user id, else "ADDRIBOX.KEY", ".DAT" and ".CFG".
// A user id the file system cannot take in a name is the bad-file-name error.
FileNames ComposeFileNames(const std::string& homeDirectory, const std::string& programDirectory,
                           const std::string& userId);
