// The host's printer, chosen from the environment (host_printer.cpp).
#pragma once

#include <memory>

#include "printers/printer.h"

namespace platform {

// ADDRIBOX_PRINTER, else the print spooler.
std::unique_ptr<Printer> MakeHostPrinter();

}  // namespace platform
