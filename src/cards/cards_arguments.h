// The command line of addribox-cards: the subcommand, its options and its
// inputs, and the program's files it works on.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/environment.h"
#include "records/file_names.h"

enum class Action { kNone, kExport, kImport, kSync, kFind, kHelp };

struct Arguments {
  Action action = Action::kNone;
  std::string format;
  std::optional<std::string> output;
  bool dryRun = false;
  bool preferVdir = false;
  std::optional<std::string> home;
  std::optional<std::string> user;
  std::vector<std::string> inputs;  // files, the vdir, or the words to find
};

Arguments ParseArguments(const std::vector<std::string>& arguments);
FileNames LocateFiles(const Arguments& arguments, const platform::EnvironmentReader& environment,
                      const std::string& programDirectory);
