// The real host's implementations of the platform interfaces.
#pragma once

#include <memory>
#include <string>

#include "platform/console.h"
#include "platform/printer.h"
#include "platform/resident_frame.h"

namespace platform {

using EnvironmentValue = std::string (*)(const std::string& name);

// The terminal on standard input and output.
std::unique_ptr<Console> MakeTerminalConsole();
// ADDRIBOX_PRINTER, else the print spooler.
std::unique_ptr<Printer> MakeHostPrinter();
// The resident frame around the user's shell, drawing through `console`.
std::unique_ptr<ResidentFrame> MakeResidentFrame(Console& console);

}  // namespace platform
