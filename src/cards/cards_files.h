// What the subcommands of addribox-cards share: its messages, the failure
// that ends it with nothing changed, and the program's files held open
// under the program's lock.
#pragma once

#include <signal.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "cards/cards_command.h"
#include "records/config_file.h"
#include "records/config_record.h"
#include "records/file_names.h"
#include "records/record_model.h"

constexpr char kCommand[] = "addribox-cards";

// A message that ends the command: nothing was changed.
struct CardsFailure {
  std::string message;
};

[[noreturn]] void Fail(std::string message);
void Say(const CardsStreams& streams, std::string_view text);
std::string HostErrorText(int16_t number);
std::string FileOfPlace(const FileNames& names, int16_t place);
std::string Counted(int count, const char* one, const char* many);

// The table and the records of the files, held under the program's lock.
struct OpenFiles {
  RecordStore records;
  ConfigState config;
  ~OpenFiles() {
    CloseConfigFile(config);
    CloseDataFile(records);
  }
};

[[noreturn]] void FailInUse(const FileNames& names);
// For a command that only reads while another copy holds the files.
void SayReadingAsSaved(const CardsStreams& streams, const FileNames& names);

// The sort choice of the user's defaults: how a new name is listed.
char SortChoice(OpenFiles& files, const FileNames& names);

// Opens the files to change them, under the lock. A key file that may not
// be used is refused before the data file is made, so that a refusal leaves
// nothing behind.
void OpenToChange(OpenFiles& files, const FileNames& names);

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
