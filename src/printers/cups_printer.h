// The printer as a CUPS destination, reached through libcups: the run is
// kept in memory and handed over as one plain-text job at its end.
// A scheduler that does not answer within seconds is a printer that is not
// ready, like a stopped queue.
#pragma once

#include <string>
#include <string_view>

#include "printers/printer.h"

namespace platform {

class CupsPrinter : public Printer {
 public:
  // An empty destination is the user's default destination.
  explicit CupsPrinter(std::string destination);

  // The destination is checked here and again before the job is sent, so
  // that a refused run has printed nothing and a retry prints it once.
  void Begin() override;
  void Write(std::string_view bytes) override;
  void Finish() override;
  void Abandon() override;

 private:
  std::string destination_;
  std::string run_;  // the run's CP437 bytes
};

// The print stream as the spooler takes it: UTF-8, with carriage return,
// line feed and form feed (the page break) kept.
std::string SpoolerText(std::string_view cp437);

}  // namespace platform
