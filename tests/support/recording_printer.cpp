/*
 * Begin, Write and Finish first pass one gate that may run a test's hook and then raise the
 * printer error, before anything is recorded; Abandon skips it and only counts.
 */
#include "support/recording_printer.h"

#include "base/errors.h"

namespace platform {

void RecordingPrinter::Check() {
  if (beforeCall) beforeCall(*this);
  if (notReady || failuresLeft > 0) {
    if (failuresLeft > 0) --failuresLeft;
    ++refusals;
    RaiseError(kErrorPrinter, kPlacePrinter);
  }
}

void RecordingPrinter::Begin() {
  Check();
  ++begins;
}

void RecordingPrinter::Write(std::string_view bytes) {
  Check();
  output.append(bytes);
}

void RecordingPrinter::Finish() {
  Check();
  ++finishes;
}

void RecordingPrinter::Abandon() { ++abandons; }

}  // namespace platform
