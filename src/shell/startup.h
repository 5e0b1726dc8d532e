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

// The command tail: the arguments joined by single spaces.
std::string CommandTail(const std::vector<std::string>& arguments);
// The text start-up works on: the tail upper-cased, or HOME and USERID.
std::string CommandTextFrom(const std::string& tail, const platform::EnvironmentReader& environment);
// Sets ctx.options from the text; may replace the text by "?".
// `userHome` stands for "~/" in a /HOME= value.
void ParseCommandLine(ProgramContext& ctx, std::string& commandText,
                      const std::string& userHome);
void ShowSyntax(ProgramContext& ctx);
void ChoosePalette(ProgramContext& ctx);
void StartBanner(ProgramContext& ctx);
// The whole start-up through to the pop-up cycle. Returns the exit status
// when the program ends here (syntax screen, a resident copy answered).
int RunProgram(ProgramContext& ctx, const std::vector<std::string>& arguments,
               const platform::EnvironmentReader& environment);
