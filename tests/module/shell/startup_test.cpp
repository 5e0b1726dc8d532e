/*
 * Checks a start of the program: how the command line or the environment becomes options, which
 * palette and banner follow, and when a start is refused. The text goes from CommandTail and
 * CommandTextFrom into ParseCommandLine, which fills ctx.options and changes the text to "?" when
 * the syntax screen is due. RunProgram joins these steps, and the tests of whole starts look at
 * its status, its streams and the files it leaves. Starts that reach the list end in OutOfKeys,
 * since the headless console has no more keys to give; the tests catch it and then look at the
 * state.
 */
#include "shell/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/test_program.h"

namespace {

// One command line and what must come of it. In a row with "?" the fields after resultText are not
// compared, because the test returns before it reaches them.
struct ParseCase {
  std::string commandLine;  // "$D" stands for the test's directory (no trailing "/")
  std::string resultText;   // "?" when the syntax screen follows, else "" (unchanged)
  bool noResident, mono, noSort;
  std::string userId;
  std::string home;  // "$D" as above
};

// Searches from the start again after each replacement, so the directory must not contain "$D"
// itself or the loop would not end.
std::string Expand(std::string text, const std::string& directory) {
  for (size_t at; (at = text.find("$D")) != std::string::npos;) text.replace(at, 2, directory);
  return text;
}

class ParseCommandLineTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandLineTest, SetsTheOptions) {
  TestProgram p;
  // The directory's path ends in "/"; it is cut off because the cases write their own, as in
  // "$D/DATA".
  const std::string base = p.directory.path.substr(0, p.directory.path.size() - 1);
  // The directories must exist before the parse: /HOME= with a name that is not there gives "?",
  // as the "$D/nothing" case shows.
  ASSERT_EQ(::mkdir((base + "/DATA").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((base + "/my dir").c_str(), 0700), 0);
  const ParseCase& c = GetParam();
  std::string text = Expand(c.commandLine, base);
  const std::string before = text;
  // The last argument is the directory that "~" stands for, which is how "~/DATA" comes out as
  // "$D/DATA/".
  ParseCommandLine(p.ctx, text, base);
  if (c.resultText == "?") {
    EXPECT_EQ(text, "?");
    return;
  }
  EXPECT_EQ(text, before);
  EXPECT_EQ(p.ctx.options.noResident, c.noResident);
  EXPECT_EQ(p.ctx.options.mono, c.mono);
  EXPECT_EQ(p.ctx.options.noSort, c.noSort);
  EXPECT_EQ(p.ctx.options.userId, c.userId);
  EXPECT_EQ(p.ctx.options.homeDirectory, Expand(c.home, base));
}

// Options match by their beginning and in either case, so /MONOCHROME counts as /MONO. One known
// option is enough: "/NOSORT XYZ" passes where "XYZ" alone gives "?". A user id is raised to
// capitals, ends at a character such as "." and is cut to three, so ABCDE gives ABC; with nothing
// left, the line is refused even if a good /HOME= follows. A home path may hold spaces, ends where
// the next option begins, with or without a space before it, and is stored with one "/" at its
// end.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCommandLineTest,
    ::testing::Values(
        ParseCase{"/mono", "", false, true, false, "", ""},
        ParseCase{"/ MONO", "", false, true, false, "", ""},
        ParseCase{"/MONOCHROME", "", false, true, false, "", ""},
        ParseCase{"/NOTSRX", "", true, false, false, "", ""},
        ParseCase{"/notsr /nosort", "", true, false, true, "", ""},
        ParseCase{"XYZ", "?", false, false, false, "", ""},
        ParseCase{"/X", "?", false, false, false, "", ""},
        ParseCase{"/?", "?", false, false, false, "", ""},
        ParseCase{"/NOSORT XYZ", "", false, false, true, "", ""},
        ParseCase{"/USERID=ABCDE", "", false, false, false, "ABC", ""},
        ParseCase{"/USERID=AB.X", "", false, false, false, "AB", ""},
        ParseCase{"/userid=ab", "", false, false, false, "AB", ""},
        ParseCase{"/USERID=", "?", false, false, false, "", ""},
        ParseCase{"/USERID=.-,", "?", false, false, false, "", ""},
        ParseCase{"/HOME=$D/DATA", "", false, false, false, "", "$D/DATA/"},
        ParseCase{"/home=$D/DATA/", "", false, false, false, "", "$D/DATA/"},
        ParseCase{"/HOME=$D/nothing", "?", false, false, false, "", ""},
        ParseCase{"/HOME=$D/data", "?", false, false, false, "", ""},  // paths keep their case
        ParseCase{"/HOME=", "?", false, false, false, "", ""},
        ParseCase{"/HOME=$D/DATA/USERID=AB", "", false, false, false, "AB", "$D/DATA/"},
        ParseCase{"/HOME= $D/my dir  /notsr", "", true, false, false, "", "$D/my dir/"},
        ParseCase{"/HOME=~/DATA", "", false, false, false, "", "$D/DATA/"},
        ParseCase{"/USERID=.-, /HOME=$D/DATA", "?", false, false, false, "", ""}));

TEST(CommandText, EnvironmentStandsInForAnEmptyCommandLine) {
  auto environment = [](const std::string& name) -> std::string {
    if (name == "HOME") return "/tmp/data";
    if (name == "USERID") return "ab";
    return "";
  };
  // The two parts are joined without a space, which works because the parser ends the path where
  // /USERID= begins. A line of blanks counts as empty, but one option typed by the user keeps the
  // environment out altogether.
  EXPECT_EQ(CommandTextFrom("", environment), "/HOME=/tmp/data/USERID=ab");
  EXPECT_EQ(CommandTextFrom("   ", environment), "/HOME=/tmp/data/USERID=ab");
  EXPECT_EQ(CommandTextFrom("  /MONO", environment), "/MONO");
  EXPECT_EQ(CommandTextFrom("", [](const std::string&) { return std::string(); }), "");
  EXPECT_EQ(CommandTail({"/HOME=/a b", "/NOTSR"}), "/HOME=/a b /NOTSR");
}

TEST(CommandText, HomeAndUserIdFromTheEnvironmentAreBothSet) {
  TestProgram p;
  const std::string base = p.directory.path.substr(0, p.directory.path.size() - 1);
  auto environment = [&](const std::string& name) -> std::string {
    if (name == "HOME") return base;
    if (name == "USERID") return "ab";
    return "";
  };
  std::string text = CommandTextFrom("", environment);
  ParseCommandLine(p.ctx, text, base);
  // The environment gave the path without its last "/"; the parser has added it.
  EXPECT_EQ(p.ctx.options.homeDirectory, p.directory.path);
  EXPECT_EQ(p.ctx.options.userId, "AB");
}

TEST(Syntax, IsWrittenAsLinesInBrightWhite) {
  TestProgram p;
  ShowSyntax(p.ctx);
  EXPECT_EQ(p.console.teletype, kSyntaxScreenText);
  EXPECT_EQ(p.console.teletypeAttributes.front(), 7);  // the line end in the colour in force
  EXPECT_EQ(p.console.teletypeAttributes[1], 15);
}

TEST(Syntax, UnusableCommandLineShowsItAndTouchesNothing) {
  TestProgram p;
  const int status = RunProgram(p.ctx, {"XYZ"}, [](const std::string&) { return std::string(); });
  // Showing the syntax counts as a normal end, so the status is 0, and the console is not attached
  // at all.
  EXPECT_EQ(status, 0);
  EXPECT_NE(p.console.teletype.find("Syntax:  ADDRIBOX [parameters]"), std::string::npos);
  EXPECT_TRUE(p.frame.calls.empty());
  EXPECT_EQ(p.console.attaches, 0);
}

TEST(Palette, ColourAndMonochrome) {
  struct Case {
    bool monoFlag, monoDisplay;
    int accent, listFrame, listTitle;
  } cases[] = {{false, false, 14, 4, 1}, {true, false, 15, 8, 15}, {false, true, 15, 8, 15}};
  for (const Case& c : cases) {
    TestProgram p;
    p.ctx.options.mono = c.monoFlag;
    p.console.monochrome = c.monoDisplay;
    ChoosePalette(p.ctx);
    EXPECT_EQ(p.ctx.ui.colors.accent, c.accent);
    EXPECT_EQ(p.ctx.ui.colors.listFrame, c.listFrame);
    EXPECT_EQ(p.ctx.ui.colors.listTitle, c.listTitle);
    EXPECT_EQ(p.ctx.ui.colors.text, 7);
    EXPECT_EQ(p.ctx.ui.colors.back, 0);
    EXPECT_EQ(p.ctx.ui.colors.bright, 15);
    EXPECT_EQ(p.ctx.ui.colors.dim, 8);
  }
}

TEST(Banner, FrameTitleSeparatorAndInstallMessage) {
  TestProgram p;
  // The palette must be chosen first, since the banner is drawn in its colours: the title has
  // accent 14 on back 0, which makes attribute 14.
  ChoosePalette(p.ctx);
  StartBanner(p.ctx);
  EXPECT_EQ(p.Char(6, 15), 213);
  EXPECT_EQ(p.Char(16, 65), 190);
  EXPECT_EQ(p.Text(7, 17, 9), "ADDRIBOX:");
  EXPECT_EQ(p.Attr(7, 17), 14);
  EXPECT_EQ(p.Char(13, 15), 195);
  EXPECT_EQ(p.Char(13, 40), 196);
  EXPECT_EQ(p.Char(13, 65), 180);
  EXPECT_EQ(p.Text(15, 17, 47), "  Installed.        Press <ALT>+T to activate. ");
  EXPECT_EQ(p.Attr(15, 17), AttributeOf(14, 4));
  // Row 17 lies just below the frame, which ends at row 16, so this cell belongs to the shadow.
  EXPECT_EQ(p.Attr(17, 30), kShadowAttribute);
}

TEST(Banner, NoInstallMessageWithoutResidence) {
  TestProgram p;
  p.ctx.options.noResident = true;
  ChoosePalette(p.ctx);
  StartBanner(p.ctx);
  // The same 47 cells that hold the message in the test above.
  EXPECT_EQ(p.Text(15, 17, 47), std::string(47, ' '));
}

// The time at which the list first waits for a key, after the banner.
double BannerEndsAt(TestProgram& p, double keyAt) {
  // A negative value means that no wait has been seen yet, so the later waits do not overwrite the
  // first.
  double firstWait = -1;
  p.console.onWait = [&](platform::HeadlessConsole& console) {
    if (firstWait < 0) firstWait = console.now;
  };
  p.console.Type("x", keyAt);
  // With the one key used up, the list's wait throws OutOfKeys. That is the expected end of the
  // run, not a failure.
  try {
    RunProgram(p.ctx, {"/NOTSR"}, [](const std::string&) { return std::string(); });
  } catch (const platform::OutOfKeys&) {
  }
  return firstWait;
}

TEST(Banner, AKeyInTheFirstFiveSecondsDoesNotShortenIt) {
  TestProgram p;
  // Two pauses of five seconds and three timer ticks at 18.2 a second: 10 + 0.165 seconds. The key
  // at 3 seconds falls in the first pause and changes nothing.
  EXPECT_DOUBLE_EQ(BannerEndsAt(p, 3), 10.0 + 3 / 18.2);  // banner, then the pop-up's triple tone
  EXPECT_TRUE(p.console.keys.empty());  // the key was discarded
}

TEST(Banner, AKeyInTheNextFiveSecondsEndsIt) {
  TestProgram p;
  // The key comes two seconds into the second pause and ends it at 7; the tone adds the same 0.165
  // seconds as before.
  EXPECT_DOUBLE_EQ(BannerEndsAt(p, 7), 7.0 + 3 / 18.2);
  ASSERT_EQ(p.console.pauses.size(), 2u);
  EXPECT_EQ(p.console.pauses[0].seconds, 5);
  EXPECT_TRUE(p.console.pauses[1].endedByKey);
}

// What a start wrote on a stream of its own (a pipe), read after it ended.
struct CapturedStream {
  // fds[0] is the end to read from, fds[1] the end the program writes to; -1 marks an end that is
  // not open.
  int fds[2] = {-1, -1};
  CapturedStream() { EXPECT_EQ(::pipe(fds), 0); }
  ~CapturedStream() {
    if (fds[0] >= 0) ::close(fds[0]);
    if (fds[1] >= 0) ::close(fds[1]);
  }
  // Call it once, after the program has finished writing. Nothing reads the pipe before that, so
  // the output has to fit in the pipe's buffer or the writer would block.
  std::string Take() {
    ::close(fds[1]);
    // The write end had to be closed, or read() would wait for more instead of reporting the end;
    // the -1 keeps the destructor from closing the same number again.
    fds[1] = -1;
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    return text;
  }
};

platform::EnvironmentReader EnvironmentWithHome(const std::string& home) {
  // The lambda holds its own copy of home, so the reader can be used after the argument is gone.
  // Names other than HOME read as empty.
  return [home](const std::string& name) { return name == "HOME" ? home : std::string(); };
}

TEST(NoTerminal, AStartWithoutOneSaysSoInOneLineAndDrawsNothing) {
  struct Case {
    bool inputIsTerminal, outputIsTerminal;
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {false, true, {}, "addribox: standard input is not a terminal; ADDRIBOX runs only in one\n"},
      {true, false, {"/NOTSR"},
       "addribox: standard output is not a terminal; ADDRIBOX runs only in one\n"},
      {false, false, {"/MONO"},
       "addribox: standard input is not a terminal; ADDRIBOX runs only in one\n"},
  };
  // When neither stream is a terminal, only standard input is named, so the message stays one
  // line. HOME is a usable directory in all three cases, which makes the empty directory at the
  // end a proof that the start stopped before it made files.
  for (const Case& c : cases) {
    TestProgram p;
    CapturedStream out, messages;
    StartupStreams streams{c.inputIsTerminal, c.outputIsTerminal, out.fds[1], messages.fds[1]};
    EXPECT_EQ(RunProgram(p.ctx, c.arguments, EnvironmentWithHome(p.directory.path), streams),
              kStartFailed);
    EXPECT_EQ(messages.Take(), c.message);
    EXPECT_EQ(out.Take(), "");
    EXPECT_EQ(p.console.teletype, "");
    EXPECT_EQ(p.console.attaches, 0);
    EXPECT_TRUE(p.frame.calls.empty());
    EXPECT_TRUE(FileNamesIn(p.directory.path).empty());
  }
}

TEST(NoTerminal, TheSyntaxScreenIsPlainTextOnOutputThatIsNoTerminal) {
  for (const char* typed : {"XYZ", "/?"}) {
    TestProgram p;
    CapturedStream out, messages;
    // The same streams refuse an ordinary start; here the syntax text goes to the output
    // descriptor instead of the console's teletype, and the status is 0.
    const StartupStreams streams{false, false, out.fds[1], messages.fds[1]};
    EXPECT_EQ(RunProgram(p.ctx, {typed}, EnvironmentWithHome(p.directory.path), streams), 0);
    EXPECT_EQ(out.Take(), kSyntaxScreenText);
    EXPECT_EQ(messages.Take(), "");
    EXPECT_EQ(p.console.teletype, "");
    EXPECT_EQ(p.console.attaches, 0);
  }
}

// Installed (no directory of its own), a start without /HOME= takes HOME,
// the place the empty command line takes.
TEST(InstalledStart, WithoutAHomeOptionTakesHome) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"/NOTSR"}, {"/notsr", "/mono"}}) {
    TestProgram p;
    TempDirectory home;
    // An empty programDirectory is what makes this an installed start; the test's own directory
    // must then stay empty.
    p.ctx.programDirectory = "";
    p.console.Type("x", 7);  // ends the banner; the list opens the files
    try {
      RunProgram(p.ctx, arguments, EnvironmentWithHome(home.path));
    } catch (const platform::OutOfKeys&) {
    }
    EXPECT_EQ(p.ctx.options.homeDirectory, home.path);
    EXPECT_TRUE(FileExists(home.File("ADDRIBOX.DAT")));
    EXPECT_TRUE(FileNamesIn(p.directory.path).empty());
  }
}

TEST(InstalledStart, WithoutHomeSaysSoAndMakesNothing) {
  struct Case {
    std::vector<std::string> arguments;
    std::string home, message;
  } cases[] = {
      {{"/NOTSR"}, "", "addribox: HOME is not set"},
      {{}, "", "addribox: HOME is not set"},
      {{"/USERID=AB", "/NOTSR"}, "", "addribox: HOME is not set"},
      {{"/MONO"}, "/nonexistent/home", "addribox: HOME (/nonexistent/home) is not a directory"},
  };
  // Both streams are terminals here, so the refusal can only come from HOME. /USERID= does not
  // make up for a missing directory, and a HOME that is set but is no directory gets a message of
  // its own.
  for (const Case& c : cases) {
    TestProgram p;
    p.ctx.programDirectory = "";
    CapturedStream out, messages;
    const StartupStreams streams{true, true, out.fds[1], messages.fds[1]};
    EXPECT_EQ(RunProgram(p.ctx, c.arguments, EnvironmentWithHome(c.home), streams), kStartFailed);
    EXPECT_EQ(messages.Take(), c.message +
                                   ", and an installed addribox keeps no files beside itself;"
                                   " name their directory with /HOME=\n");
    EXPECT_EQ(p.console.attaches, 0);
    EXPECT_TRUE(p.frame.calls.empty());
    EXPECT_TRUE(FileNamesIn(p.directory.path).empty());
  }
}

TEST(BuildTreeStart, WithoutAHomeOptionKeepsTheFilesBesideTheProgram) {
  TestProgram p;
  TempDirectory home;
  p.console.Type("x", 7);
  try {
    // HOME is set and usable, yet it is passed over: programDirectory keeps the value TestProgram
    // gave it, the home option stays empty and the data file appears in the test's directory.
    RunProgram(p.ctx, {"/NOTSR"}, EnvironmentWithHome(home.path));
  } catch (const platform::OutOfKeys&) {
  }
  EXPECT_TRUE(p.ctx.options.homeDirectory.empty());
  EXPECT_TRUE(FileExists(p.directory.File("ADDRIBOX.DAT")));
  EXPECT_TRUE(FileNamesIn(home.path).empty());
}

}  // namespace
