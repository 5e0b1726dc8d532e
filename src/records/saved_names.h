// The names as they were last saved, for the commands that only read
// (find, export, an import's dry run): read without the lock and without
// waiting for it, also while the window, an import or a sync holds the
// files.
#pragma once

#include <functional>
#include <string>

#include "records/record_model.h"

struct SavedNames {
  KeyTable keys;
  std::string data;  // the data file's bytes, at most its 800 records
  bool keyFileThere = false;
  bool dataFileThere = false;
  // Another copy (the window, an import or a sync) held the lock: what it
  // has not saved yet is not in what was read.
  bool heldByAnother = false;
};

// The key file, then the data file. Every writer leaves what a saved key
// file names in place until it has replaced the key file, so the pair is
// one state unless the key file was replaced in between; then both are
// read again (a few times at most: a writer that replaces it without end
// gets the last pair read, each file whole).
// `betweenFiles` runs after each reading of the key file, before the data
// file's: where a test commits as another copy would.
SavedNames ReadSavedNames(const std::string& keyFile, const std::string& dataFile,
                          const std::function<void()>& betweenFiles = {});

// Record n as read; what lies past the end of the data file reads as zero
// bytes, as it does for the program.
NameRecord SavedRecord(const SavedNames& saved, int recordNumber);
