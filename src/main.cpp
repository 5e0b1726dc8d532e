// ADDRIBOX: a name, address and telephone file that stays behind the shell.
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "base/environment.h"
#include "files/files.h"
#include "printers/host_printer.h"
#include "resident/session_frame.h"
#include "shell/program_context.h"
#include "shell/startup.h"
#include "terminal/terminal_console.h"

int main(int argc, char** argv) {
  // A write to a printer pipe or a peer that has gone fails with EPIPE and
  // is handled where it happens; the signal would end the program with the
  // terminal left raw. The shell's child gets the default back before exec.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  auto console = platform::MakeTerminalConsole();
  auto frame = platform::MakeResidentFrame(*console);
  auto printer = platform::MakeHostPrinter();
  ProgramContext ctx(*console, *frame, *printer);
  // Only a program in its build tree keeps its files beside itself; an
  // installed one takes HOME.
  ctx.programDirectory =
      platform::BuildTreeDirectory(platform::ExecutableDirectory(), ADDRIBOX_BUILD_DIRECTORY);
  StartupStreams streams;
  streams.inputIsTerminal = ::isatty(STDIN_FILENO) == 1;
  streams.outputIsTerminal = ::isatty(STDOUT_FILENO) == 1;
  // The frame's end comes here too: the context, the printer, the frame
  // and the console close on the way out.
  try {
    return RunProgram(ctx, arguments, platform::EnvironmentValue, streams);
  } catch (const platform::ProgramEnd& end) {
    return end.exitStatus;
  }
}
