// Run-time errors. From the first opening on an unexpected error ends in
// the general error screen; printing catches the printer error itself.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

// Error numbers of the program.
enum ErrorNumber : int16_t {
  kErrorPrinter = 27,        // printer not ready
  kErrorFileNotFound = 53,
  kErrorBadFileMode = 54,    // a key file that is not a saved key table
  kErrorDeviceIo = 57,
  kErrorDiskFull = 61,
  kErrorBadRecordNumber = 63,  // a record number outside 1-800
  kErrorBadFileName = 64,
  kErrorPermission = 70,     // also a read-only file system
  kErrorPathFileAccess = 75,
  kErrorPathNotFound = 76,
};

// Where an error was raised; shown on the error screen, used for nothing else.
enum ErrorPlace : int16_t {
  kPlaceUnknown = 0,
  kPlaceLoadKeyTable = 100,
  kPlaceSaveKeyTable = 110,
  kPlaceOpenDataFile = 120,
  kPlaceReadRecord = 130,
  kPlaceWriteRecord = 140,
  kPlaceCloseFiles = 150,
  kPlaceOpenConfigFile = 200,
  kPlaceReadConfig = 210,
  kPlaceWriteConfig = 220,
  kPlaceDataDirectory = 300,
  kPlacePrinter = 500,
};

struct RuntimeError : std::exception {
  RuntimeError(int16_t number, int16_t place) : number(number), place(place) {}
  const char* what() const noexcept override { return "ADDRIBOX run-time error"; }
  int16_t number;
  int16_t place;
};

[[noreturn]] inline void RaiseError(int16_t number, int16_t place) {
  throw RuntimeError(number, place);
}

// The error number of a host error (an errno value).
int16_t ErrorNumberOfErrno(int errnoValue);

// Thrown out of a key wait when the terminal is closed or the program is
// told to stop (SIGHUP, SIGTERM) while a window is up: the pop-up cycle
// runs the closing and ends the program.
struct StopRequested : std::exception {
  const char* what() const noexcept override { return "stop requested"; }
};
