// Start-up: the command line and environment, the palette, the banner.
#pragma once

#include <string>
#include <vector>

#include "base/environment.h"

struct ProgramContext;

struct StartupOptions {
  bool noResident = false;  // NoResidentFlag, "/NOTSR"
  bool mono = false;        // MonoFlag, "/MONO"
  bool noSort = false;      // NoSortFlag, "/NOSORT"
  std::string userId;       // UserId, "/USERID=", up to 3 characters
  std::string homeDirectory;  // HomeDirectory: absolute, ends with "/"
  std::string vdir;           // ADDRIBOX_VDIR: the vdir synced at each pop-up, or ""
};

// What the host says of the program's standard streams before start-up.
// The window needs a terminal at both; the syntax screen needs none and
// is plain text where output is no terminal.
struct StartupStreams {
  bool inputIsTerminal = true;
  bool outputIsTerminal = true;
  int out = 1;       // the plain syntax text
  int messages = 2;  // why the program cannot start, one line
};

// Ends a start that cannot go on: no terminal, no directory for the files.
constexpr int kStartFailed = 1;

// The command tail: the arguments joined by single spaces.
std::string CommandTail(const std::vector<std::string>& arguments);
// The text start-up works on: the tail upper-cased, or HOME and USERID.
std::string CommandTextFrom(const std::string& tail, const platform::EnvironmentReader& environment);
// Sets ctx.options from the text; may replace the text by "?".
// `userHome` stands for "~/" in a /HOME= value.
void ParseCommandLine(ProgramContext& ctx, std::string& commandText,
                      const std::string& userHome);
// On the console; as plain text on `streams.out` when that is no terminal.
void ShowSyntax(ProgramContext& ctx, const StartupStreams& streams = {});
void ChoosePalette(ProgramContext& ctx);
void StartBanner(ProgramContext& ctx);
// The whole start-up through to the pop-up cycle. Returns the exit status
// when the program ends here (syntax screen, a resident copy answered,
// kStartFailed: no terminal, or an installed program without HOME).
int RunProgram(ProgramContext& ctx, const std::vector<std::string>& arguments,
               const platform::EnvironmentReader& environment,
               const StartupStreams& streams = {});
