// The command line of addribox-cards, and where the files it names lie.
#include "cards/cards_arguments.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "cards/cards_files.h"
#include "files/files.h"
#include "records/file_names.h"

namespace {

// --name VALUE or --name=VALUE.
bool TakeValue(const std::vector<std::string>& arguments, size_t& at, std::string_view name,
               std::string& value) {
  // When the value is the next argument, at is moved onto it, and the caller's loop then steps
  // past it. That argument is taken whatever it looks like, even with a leading dash.
  const std::string& argument = arguments[at];
  if (argument == name) {
    if (at + 1 >= arguments.size()) Fail(std::string(name) + " needs a value");
    value = arguments[++at];
    return true;
  }
  // The longer length ensures that a character follows the name, and the = test keeps a longer
  // option with the same beginning from matching. --home= yields an empty value, not a missing
  // one.
  if (argument.size() > name.size() && argument.compare(0, name.size(), name) == 0 &&
      argument[name.size()] == '=') {
    value = argument.substr(name.size() + 1);
    return true;
  }
  return false;
}

// The formats of a command's --format, the default first.
std::vector<std::string> FormatsOf(Action action) {
  // ParseArguments sets the defaults itself, so a change of a first entry has to be made there as
  // well.
  switch (action) {
    case Action::kExport: return {"vcard", "vcard3", "csv"};
    case Action::kImport: return {"auto", "vcard", "csv"};
    default: return {"text", "tsv", "json", "mutt"};
  }
}

}  // namespace

// The command must come first, because it decides which options the loop accepts. An option given
// twice keeps its last value. What a command needs is checked only after the loop, as inputs and
// options may be mixed in any order.
Arguments ParseArguments(const std::vector<std::string>& arguments) {
  Arguments parsed;
  if (arguments.empty()) Fail("say export, import, sync or find (--help tells more)");
  const std::string& verb = arguments[0];
  if (verb == "--help" || verb == "-h" || verb == "help") {
    parsed.action = Action::kHelp;
    return parsed;
  }
  if (verb == "export") {
    parsed.action = Action::kExport;
    parsed.format = "vcard";
  } else if (verb == "import") {
    parsed.action = Action::kImport;
    parsed.format = "auto";
  } else if (verb == "sync") {
    parsed.action = Action::kSync;
  } else if (verb == "find") {
    parsed.action = Action::kFind;
    parsed.format = "text";
  } else {
    Fail("unknown command '" + verb + "': say export, import, sync or find (--help tells more)");
  }
  bool optionsEnded = false;
  for (size_t at = 1; at < arguments.size(); ++at) {
    const std::string& argument = arguments[at];
    std::string value;
    // A lone dash (standard input) and an empty text (find everybody) are inputs, not options.
    // After -- every argument is an input, so a file name may start with a dash.
    if (optionsEnded || argument == "-" || argument.empty() || argument[0] != '-') {
      if (parsed.action == Action::kExport) Fail("export takes no file: '" + argument + "'");
      parsed.inputs.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help" || argument == "-h") {
      // Returns at once, so help needs no inputs; an error in an earlier argument is still
      // reported first.
      parsed.action = Action::kHelp;
      return parsed;
    } else if (parsed.action != Action::kSync && TakeValue(arguments, at, "--format", value)) {
      const std::vector<std::string> formats = FormatsOf(parsed.action);
      if (std::find(formats.begin(), formats.end(), value) == formats.end()) {
        // Only the last format is joined with "or": for export the message reads "vcard, vcard3 or
        // csv".
        const std::vector<std::string> allButLast(formats.begin(), formats.end() - 1);
        Fail("unknown format '" + value + "' for " + verb + ": " + Joined(allButLast, ", ") +
             " or " + formats.back());
      }
      parsed.format = value;
    } else if (parsed.action == Action::kExport && TakeValue(arguments, at, "--output", value)) {
      if (value.empty()) Fail("--output needs a file name");
      parsed.output = value;
    } else if (parsed.action == Action::kImport && argument == "--dry-run") {
      parsed.dryRun = true;
    } else if (parsed.action == Action::kSync && TakeValue(arguments, at, "--prefer", value)) {
      if (value != "addribox" && value != "vdir") {
        Fail("unknown side '" + value + "' for --prefer: addribox or vdir");
      }
      parsed.preferVdir = value == "vdir";
    } else if (TakeValue(arguments, at, "--home", value)) {
      parsed.home = value;
    } else if (TakeValue(arguments, at, "--user", value)) {
      parsed.user = value;
    } else {
      Fail("unknown option '" + argument + "' for " + verb + " (--help tells more)");
    }
  }
  if (parsed.action == Action::kImport && parsed.inputs.empty()) {
    Fail("import needs a file to read (- for standard input)");
  }
  if (parsed.action == Action::kFind && parsed.inputs.empty()) {
    Fail("find needs a text to look for ('' finds everybody)");
  }
  if (parsed.action == Action::kSync && parsed.inputs.size() != 1) {
    Fail(parsed.inputs.empty() ? "sync needs the vdir: the directory of the cards"
                               : "sync takes one vdir, not " + std::to_string(parsed.inputs.size()));
  }
  return parsed;
}

namespace {

// The user id as the program takes it from /USERID=; one it would shorten
// or change is refused here, with a reason, rather than used quietly.
std::string CheckedUserId(const std::string& typed, const char* from) {
  const std::string id = UserIdOf(typed);
  // Blanks and small letters are forgiven, since the typed text goes through the same changes
  // before the comparison. Typed as abcd it becomes ABCD, which differs from a shortened id, so it
  // is refused instead of being cut.
  if (id.empty() || id != UpperCase437(WithoutBlanks(typed))) {
    Fail(std::string("the user id ") + from + " '" + typed +
         "' is not 1 to 3 characters from / to z");
  }
  if (id.find('/') != std::string::npos) {
    Fail(std::string("the user id ") + from + " '" + typed +
         "' holds a '/', which no file name can hold; nothing was changed");
  }
  return id;
}

std::string CheckedHome(const std::string& typed, const char* from) {
  const std::string directory = platform::AbsoluteDirectory(TrimBoth(typed));
  // An empty result means that the directory was not found; from tells the user which setting to
  // correct.
  if (directory.empty()) Fail(std::string("the directory ") + from + " '" + typed + "' does not exist");
  return directory;
}

}  // namespace

// Takes the directory and the user id from the options, else from the environment, and then
// composes the names. An empty programDirectory means an installed command; a filled one is passed
// on for the case that home stays empty.
FileNames LocateFiles(const Arguments& arguments, const platform::EnvironmentReader& environment,
                      const std::string& programDirectory) {
  std::string home;
  std::string user;
  // One option is enough to keep both environment values out of this step: --user AB alone leaves
  // home empty even when HOME is set.
  if (arguments.home || arguments.user) {
    if (arguments.home) home = CheckedHome(*arguments.home, "of --home");
    if (arguments.user) user = CheckedUserId(*arguments.user, "of --user");
  } else {
    // As the program started without options: HOME, then USERID.
    const std::string homeValue = environment("HOME");
    const std::string userValue = environment("USERID");
    // A HOME of blanks counts as not set, while USERID is skipped only when it is truly empty.
    if (!TrimBoth(homeValue).empty()) home = CheckedHome(homeValue, "in HOME");
    if (!userValue.empty()) user = CheckedUserId(userValue, "in USERID");
  }
  // Also reached with --user alone, the one case in which HOME is read although an option was
  // given.
  if (home.empty() && programDirectory.empty()) {
    // Installed: never beside the command; HOME, as for the program.
    const std::string homeValue = environment("HOME");
    if (TrimBoth(homeValue).empty()) {
      Fail("HOME is not set, and an installed addribox-cards keeps no files beside itself; "
           "name their directory with --home");
    }
    home = CheckedHome(homeValue, "in HOME");
  }
  FileNames names = ComposeFileNames(home, programDirectory, user);
  // Tested here so that each command starts with a data directory that was there a moment ago.
  if (!platform::IsDirectory(names.dataDirectory)) {
    Fail("the directory " + names.dataDirectory + " does not exist");
  }
  return names;
}
