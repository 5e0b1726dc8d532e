// The one-time preparations, and the opening and closing of the files at
// every pop-up.
#pragma once

#include <string>

struct ProgramContext;

struct FileNames {
  std::string dataDirectory;  // ends with "/"
  std::string keyFile;
  std::string dataFile;
  std::string configFile;
};

void OneTimePreparations(ProgramContext& ctx);
// Composes the directory and the three names from the options.
FileNames ComposeFileNames(const ProgramContext& ctx);
// Returns false when another copy holds the files: the notice has been
// shown and nothing was loaded.
bool OpenFiles(ProgramContext& ctx);
void SaveAndCloseFiles(ProgramContext& ctx);  // SaveKeyTable, then close
void CloseAllFiles(ProgramContext& ctx);
