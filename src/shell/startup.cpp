#include "shell/startup.h"

#include <array>

#include "base/errors.h"
#include "files/files.h"
#include "records/file_names.h"
#include "shell/loading.h"
#include "shell/popup_cycle.h"
#include "shell/program_context.h"
#include "terminal/terminal_io.h"

namespace {

// Option words, in the order they are looked for.
constexpr std::string_view kNoResidentWord = "/NOTSR";
constexpr std::string_view kMonoWord = "/MONO";
constexpr std::string_view kNoSortWord = "/NOSORT";
constexpr std::string_view kUserIdWord = "/USERID=";
constexpr std::string_view kHomeWord = "/HOME=";
// The words that end a /HOME= value. An option missing from this list would be read as part of the
// path when typed after it.
constexpr std::array<std::string_view, 5> kOptionWords = {kNoResidentWord, kMonoWord, kNoSortWord,
                                                          kUserIdWord, kHomeWord};

constexpr std::string_view kSyntaxLines[] = {
    "Parameters:  /NOTSR   {Do not load as a TSR; Default = LOAD as TSR}",
    "             /USERID= {Specify 1-3 characters for data file name}",
    "             /HOME=   {Specifys a Drive [:\\Path] Location for files}",
    "             /MONO    {Force Mono Display; Default = AUTO Select}",
    "             /NOSORT  {Do NOT sort Names;  Default = Name Sort}",
};

constexpr std::string_view kInstallMessage = "  Installed.        Press <ALT>+T to activate. ";

std::string WithoutLeadingBlanks(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  return std::string(text.substr(start));
}

// The /HOME= value as typed: from after the word to the next option word
// (in any case) or the end, without blanks at its ends. Unix paths keep
// their capitals and inner blanks.
std::string HomeValueAsTyped(const std::string& commandText) {
  // Offsets found in the upper-cased copy are used on the typed text, so the conversion must keep
  // every character at its position.
  const std::string upper = UpperCase437(commandText);
  const size_t at = upper.find(kHomeWord);
  if (at == std::string::npos) return {};
  const size_t start = at + kHomeWord.size();
  size_t end = upper.size();
  // The nearest following word wins, whatever its place in the list. In "/HOME=/data/My Cards
  // /NOTSR" the value starts at 6 and the next word at 21, which leaves "/data/My Cards" after
  // trimming.
  for (std::string_view word : kOptionWords) {
    const size_t next = upper.find(word, start);
    if (next != std::string::npos && next < end) end = next;
  }
  return TrimBoth(std::string_view(commandText).substr(start, end - start));
}

}  // namespace

std::string CommandTail(const std::vector<std::string>& arguments) {
  std::string tail;
  for (const std::string& argument : arguments) {
    if (!tail.empty()) tail += ' ';
    tail += argument;
  }
  return tail;
}

std::string CommandTextFrom(const std::string& tail, const platform::EnvironmentReader& environment) {
  std::string text = WithoutLeadingBlanks(tail);
  // One argument is enough to keep HOME and USERID from serving as options. The two are joined
  // without a blank: "/HOME=/home/u/USERID=abc" still splits correctly, because the value ends
  // where "/USERID=" begins. The letters keep their case here; the parser upper-cases its own
  // copy.
  if (text.empty()) {
    const std::string home = environment("HOME");
    if (!home.empty()) text = std::string(kHomeWord) + home;
    const std::string user = environment("USERID");
    if (!user.empty()) text += std::string(kUserIdWord) + user;
  }
  return text;
}

void ParseCommandLine(ProgramContext& ctx, std::string& commandText, const std::string& userHome) {
  StartupOptions& options = ctx.options;
  // Starts from defaults on each call, which also empties vdir; the caller has to set that one
  // afterwards.
  options = StartupOptions{};
  bool recognised = false;
  // Options are found in the upper-cased text without blanks; the /HOME=
  // value is taken from the text as typed.
  const std::string asTyped = commandText;
  const std::string text = WithoutBlanks(UpperCase437(commandText));

  const std::pair<std::string_view, bool*> flags[] = {
      {kNoResidentWord, &options.noResident},
      {kMonoWord, &options.mono},
      {kNoSortWord, &options.noSort},
  };
  for (const auto& [word, flag] : flags) {
    if (text.find(word) != std::string::npos) {
      *flag = true;
      recognised = true;
    }
  }

  if (const size_t p = text.find(kUserIdWord); p != std::string::npos) {
    // Gets everything after the word, later options included, already upper-cased and without
    // blanks. An empty result rejects the whole command line.
    const std::string id = UserIdOf(std::string_view(text).substr(p + kUserIdWord.size()));
    if (id.empty()) {
      commandText = "?";
      return;
    }
    options.userId = id;
    recognised = true;
  }

  if (text.find(kHomeWord) != std::string::npos) {
    std::string value = HomeValueAsTyped(asTyped);
    // With a userHome of "/home/u", "~/cards" becomes "/home/u/cards". A form such as
    // "~name/cards" is left as typed.
    if (value.rfind("~/", 0) == 0 || value == "~") value = userHome + value.substr(1);
    const std::string directory = value.empty() ? std::string() : platform::AbsoluteDirectory(value);
    if (directory.empty()) {
      commandText = "?";
      return;
    }
    options.homeDirectory = directory;
    recognised = true;
  }

  // Unknown words are passed over as long as one option was found: "/NOTSR XYZ" is accepted, "XYZ"
  // alone asks for the syntax screen.
  if (!recognised) commandText = "?";
}

void ShowSyntax(ProgramContext& ctx, const StartupStreams& streams) {
  std::string text = "Syntax:  ADDRIBOX [parameters]\n\n";
  for (std::string_view line : kSyntaxLines) {
    text += line;
    text += '\n';
  }
  text += '\n';
  if (!streams.outputIsTerminal) {
    // No colours and no carriage returns into a pipe or a file.
    platform::WriteAll(streams.out, "\n" + text);
    return;
  }
  const uint8_t inForce = AttributeOf(ctx.ui.screen.foreground, ctx.ui.screen.background);
  const uint8_t brightWhite = AttributeOf(15, 0);
  ctx.ui.console.Teletype("\n", inForce);
  ctx.ui.console.Teletype(text, brightWhite);
}

void ChoosePalette(ProgramContext& ctx) {
  ctx.ui.colors = ColorPalette();
  // /MONO can only force the monochrome palette; no option forces colour on a monochrome display.
  if (ctx.ui.console.IsMonochrome() || ctx.options.mono) ctx.ui.colors = MonochromePalette();
}

void StartBanner(ProgramContext& ctx) {
  const ColorRoles& c = ctx.ui.colors;
  // Saved before the first drawing, so it holds the screen as it was without the banner.
  ctx.bannerScreen = SaveScreen(ctx.ui);
  SetColor(ctx.ui, 7, 0);
  DrawWindow(ctx.ui, 6, 15, 16, 65, "");
  SetColor(ctx.ui, c.accent, c.back);
  WriteTextAt(ctx.ui, 7, 17, "ADDRIBOX:");
  SetColor(ctx.ui, c.text, c.back);
  // The divider is 1 + 49 + 1 = 51 characters, columns 15 to 65, so its tees fall on the window's
  // side borders. A change of the window's width must change the 49 too.
  WriteTextAt(ctx.ui, 13, 15,
              std::string(1, cp437::kTeeRight) + std::string(49, cp437::kHorizontal) +
                  cp437::kTeeLeft);
  if (!ctx.options.noResident) {
    SetColor(ctx.ui, c.accent, c.listFrame);
    WriteTextAt(ctx.ui, 15, 17, kInstallMessage);
    GotoRowColumn(ctx.ui, 16, 1);  // the line end after the message
  }
  SetColor(ctx.ui, c.text, c.back);
}

int RunProgram(ProgramContext& ctx, const std::vector<std::string>& arguments,
               const platform::EnvironmentReader& environment, const StartupStreams& streams) {
  std::string commandText = CommandTextFrom(CommandTail(arguments), environment);
  if (!commandText.empty()) ParseCommandLine(ctx, commandText, environment("HOME"));
  ctx.options.vdir = environment("ADDRIBOX_VDIR");
  if (commandText == "?" || commandText == "/?") {
    ShowSyntax(ctx, streams);
    return 0;
  }
  // Said before anything is drawn or any file is made.
  if (!streams.inputIsTerminal || !streams.outputIsTerminal) {
    const char* which = !streams.inputIsTerminal ? "input" : "output";
    platform::WriteAll(streams.messages, std::string("addribox: standard ") + which +
                                             " is not a terminal; ADDRIBOX runs only in one\n");
    return kStartFailed;
  }
  if (ctx.options.homeDirectory.empty() && ctx.programDirectory.empty()) {
    // Installed: never beside the program; HOME, as for an empty command line.
    ctx.options.homeDirectory = DefaultDataDirectory(ctx.programDirectory, environment("HOME"));
    if (ctx.options.homeDirectory.empty()) {
      const std::string home = environment("HOME");
      platform::WriteAll(streams.messages,
                         (home.empty() ? std::string("addribox: HOME is not set")
                                       : "addribox: HOME (" + home + ") is not a directory") +
                             ", and an installed addribox keeps no files beside itself;"
                             " name their directory with /HOME=\n");
      return kStartFailed;
    }
  }
  if (!ctx.options.noResident && !InstallSteps(ctx)) ctx.frame.EndProgram();

  ChoosePalette(ctx);
  ctx.ui.console.Attach(ctx.ui.screen);
  try {
    StartBanner(ctx);
    // Keys during the first five seconds do not count; one in the next five
    // ends the banner; none of them reaches the window.
    Pause(ctx.ui, 5);
    FlushKeyboard(ctx.ui);
    PauseWithKey(ctx.ui, 5);
    FlushKeyboard(ctx.ui);
  } catch (const StopRequested&) {
    // The terminal closed, or the program was told to stop, before any file
    // was opened: nothing to save.
    ctx.ui.console.Detach(ctx.ui.screen, false);
    ctx.frame.EndProgram();
  }

  OneTimePreparations(ctx);
  // Resident, each pop-up takes the display anew; a single run keeps it.
  if (!ctx.options.noResident) ctx.ui.console.Detach(ctx.ui.screen, false);
  PopupCycle(ctx);
}
