// The host's printer: ADDRIBOX_PRINTER names a device or file that takes
// the raw byte stream; otherwise the print spooler (LPDEST, PRINTER or the
// default destination, as lp chooses).
#include <string>

#include "base/environment.h"
#include "printers/cups_printer.h"
#include "printers/file_printer.h"
#include "printers/host_printer.h"

namespace platform {

std::unique_ptr<Printer> MakeHostPrinter() {
  if (const std::string path = EnvironmentValue("ADDRIBOX_PRINTER"); !path.empty()) {
    return std::make_unique<FilePrinter>(path);
  }
  std::string destination = EnvironmentValue("LPDEST");
  if (destination.empty()) destination = EnvironmentValue("PRINTER");
  return std::make_unique<CupsPrinter>(destination);
}

}  // namespace platform
