// The one-time preparations, and the opening and closing of the files at
// every pop-up.
#pragma once

#include <string>

#include "records/file_names.h"

struct ProgramContext;

void OneTimePreparations(ProgramContext& ctx);
// Composes the directory and the three names from the options.
FileNames ComposeFileNames(const ProgramContext& ctx);
// Returns false when another copy holds the files: the notice has been
// shown and nothing was loaded.
bool OpenFiles(ProgramContext& ctx);
// The closing of every pop-up, also after a stop: SaveKeyTable (only by the
// copy that holds the files), FlushKeyboard, close all files. The files are
// closed also when the save fails or the flush meets a stop.
void SaveAndCloseFiles(ProgramContext& ctx);
void CloseAllFiles(ProgramContext& ctx);
