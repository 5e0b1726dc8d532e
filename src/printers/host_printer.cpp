// The host's printer: ADDRIBOX_PRINTER names a device or file that takes
// the raw byte stream; otherwise the print spooler (LPDEST, PRINTER or the
// default destination, as lp chooses).
#include <cstdlib>
#include <string>

#include "printers/cups_printer.h"
#include "printers/file_printer.h"
#include "printers/host_printer.h"

namespace platform {

namespace {

std::string EnvironmentText(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

std::unique_ptr<Printer> MakeHostPrinter() {
  if (const std::string path = EnvironmentText("ADDRIBOX_PRINTER"); !path.empty()) {
    return std::make_unique<FilePrinter>(path);
  }
  std::string destination = EnvironmentText("LPDEST");
  if (destination.empty()) destination = EnvironmentText("PRINTER");
  return std::make_unique<CupsPrinter>(destination);
}

}  // namespace platform
