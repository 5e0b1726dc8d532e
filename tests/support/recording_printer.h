// A printer for tests: it keeps the bytes it was sent and can be made to
// refuse output (not ready) until a test says otherwise.
#pragma once

#include <functional>
#include <string>

#include "printers/printer.h"

namespace platform {

class RecordingPrinter : public Printer {
 public:
  void Begin() override;
  void Write(std::string_view bytes) override;
  void Finish() override;
  void Abandon() override;

  std::string output;
  bool notReady = false;       // every call raises the printer error
  int failuresLeft = 0;        // the next n calls raise it, then it works
  int begins = 0, finishes = 0, abandons = 0, refusals = 0;
  // Called before each refusal decision (a test can bring the printer back).
  std::function<void(RecordingPrinter&)> beforeCall;

 private:
  void Check();
};

}  // namespace platform
