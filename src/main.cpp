// ADDRIBOX: a name, address and telephone file that stays behind the shell.
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "base/environment.h"
#include "files/files.h"
#include "base/write_all.h"
#include "printers/host_printer.h"
#include "resident/session_frame.h"
#include "resident/trace.h"
#include "shell/program_context.h"
#include "shell/startup.h"
#include "terminal/terminal_console.h"

int main(int argc, char** argv) {
  // A write to a printer pipe or a peer that has gone fails with EPIPE and
  // is handled where it happens; the signal would end the program with the
  // terminal left raw. The shell's child gets the default back before exec.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  // Asked for and not to be had, the trace stops the start: running on
  // untraced would lose what the trace was set to catch.
  const platform::TraceOpening trace =
      platform::OpenTrace(platform::EnvironmentValue(platform::kTraceVariable));
  if (!trace.refusal.empty()) {
    platform::WriteAll(STDERR_FILENO, "addribox: " + trace.refusal + "\n");
    return kStartFailed;
  }
  auto console = platform::MakeTerminalConsole();
  auto frame = platform::MakeResidentFrame(*console, trace.trace.get());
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
