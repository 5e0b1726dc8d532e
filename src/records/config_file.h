// The configuration file: record 1 holds the configuration record, read at
// every pop-up and written by the defaults dialog.
#pragma once

#include <string>

#include "records/config_record.h"

// Opens the file for reading and writing, creating it empty when missing.
void OpenConfigFile(ConfigState& config, const std::string& path);
void CloseConfigFile(ConfigState& config);
// Record 1 of a file that is not empty replaces the record (a shorter file
// only the bytes it has); an empty file changes nothing.
void ReadConfigRecord(ConfigState& config);
// The whole record as record 1; the file is never longer than one record.
void WriteConfigRecord(ConfigState& config);
