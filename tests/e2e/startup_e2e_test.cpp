// The program started from a shell in a real pseudo-terminal: the syntax
// screen, the banner, and the terminal given back as it was.
#include <gtest/gtest.h>

#include "e2e/pty_harness.h"
#include "support/test_program.h"

namespace {

// Entry i is expected on terminal row 2 + i, so the eight entries fill rows 2 to 9 and the shell's
// prompt lands on row 10. The empty entries stand for blank rows. Adding a row here also means
// changing the loop bound and the prompt row in the test.
constexpr std::string_view kSyntaxRows[] = {
    "Syntax:  ADDRIBOX [parameters]",
    "",
    "Parameters:  /NOTSR   {Do not load as a TSR; Default = LOAD as TSR}",
    "             /USERID= {Specify 1-3 characters for data file name}",
    "             /HOME=   {Specifys a Drive [:\\Path] Location for files}",
    "             /MONO    {Force Mono Display; Default = AUTO Select}",
    "             /NOSORT  {Do NOT sort Names;  Default = Name Sort}",
    "",
};

// A shell that runs the program with `arguments`, then prints a prompt.
e2e::PtyOptions ThroughShell(const std::string& before, const std::string& arguments,
                             const std::string& directory) {
  e2e::PtyOptions options;
  options.program = "/bin/sh";
  // `before` is pasted in as it is and has to end with its own "; ". `arguments` is left unquoted
  // so that the shell splits it into words, while the program's path travels in a quoted variable.
  // The ";" after the program prints the prompt whatever its exit status.
  options.arguments = {"-c", before + "\"$ADDRIBOX\" " + arguments + "; printf 'PROMPT> '"};
  options.environment["ADDRIBOX"] = e2e::DefaultProgram();
  options.workingDirectory = directory;
  return options;
}

// Rows come back padded with spaces to the terminal's width, so they are trimmed before being
// compared with the short literals. A blank row becomes "".
std::string TrimmedRow(const e2e::PtySession& session, int row) {
  std::string text = session.Row(row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

TEST(StartupEndToEnd, SyntaxScreenForHelpAndForAnUnusableLine) {
  for (const char* arguments : {"/?", "XYZ"}) {
    TempDirectory dir;
    e2e::PtySession session(ThroughShell("", arguments, dir.path));
    // The prompt is written only after the program has ended, so once it shows, the syntax rows
    // above it are complete.
    ASSERT_TRUE(session.WaitForText(10, 1, "PROMPT> ")) << session.Dump();
    EXPECT_EQ(TrimmedRow(session, 1), "");
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(TrimmedRow(session, 2 + i), kSyntaxRows[i]) << "row " << 2 + i;
    }
    const e2e::Cell s = session.CellAt(2, 1);
    EXPECT_TRUE(s.foreground.indexed && s.foreground.index == 15) << session.Dump();
    ASSERT_TRUE(session.WaitForExit());
    // The directory is also the working directory, so a key file written by a normal start would
    // be found here.
    EXPECT_FALSE(FileExists(dir.File("ADDRIBOX.KEY")));
  }
}

TEST(StartupEndToEnd, BannerWithoutResidenceThenTheTerminalAsItWas) {
  TempDirectory dir;
  e2e::PtySession session(
      ThroughShell("printf 'hello before\\n'; ", "/NOTSR /HOME=" + dir.path, dir.path));
  ASSERT_TRUE(session.WaitForText(7, 17, "ADDRIBOX:")) << session.Dump();
  EXPECT_TRUE(session.AlternateScreen());
  const e2e::Cell title = session.CellAt(7, 17);
  EXPECT_TRUE(title.foreground.indexed && title.foreground.index == 11) << "yellow";
  EXPECT_EQ(session.Text(6, 15, 1), "╒");
  EXPECT_EQ(session.Text(6, 65, 1), "╕");
  EXPECT_EQ(session.Text(16, 15, 1), "╘");
  EXPECT_EQ(session.Text(16, 65, 1), "╛");
  EXPECT_EQ(session.Text(13, 15, 3), "├──");
  EXPECT_EQ(session.Row(15).find("Installed"), std::string::npos);
  EXPECT_FALSE(session.TerminalInCanonicalMode());

  // A key after the first five seconds ends the banner; the list comes up.
  // Nothing marks their end: the test lets them pass, the banner standing.
  session.ReadFor(5500);
  ASSERT_EQ(session.Text(7, 17, 9), "ADDRIBOX:") << session.Dump();
  session.Type(" ");
  ASSERT_TRUE(session.WaitForText(5, 22, " [Contact's Name] ", 8000)) << session.Dump();
  session.Type("\x1b");
  ASSERT_TRUE(session.WaitForText(2, 1, "PROMPT> ")) << session.Dump();
  EXPECT_EQ(TrimmedRow(session, 1), "hello before");
  EXPECT_FALSE(session.AlternateScreen());
  EXPECT_TRUE(session.CursorVisible());
  ASSERT_TRUE(session.WaitForExit());
  EXPECT_TRUE(session.TerminalInCanonicalMode());
  EXPECT_TRUE(FileExists(dir.File("ADDRIBOX.KEY")));
}

TEST(StartupEndToEnd, InstallMessageOnRowFifteenWhenGoingResident) {
  TempDirectory dir;
  e2e::PtyOptions options;
  options.arguments = {"/HOME=" + dir.path};
  options.workingDirectory = dir.path;
  e2e::PtySession session(options);
  ASSERT_TRUE(session.WaitForText(15, 17, "  Installed.        Press <ALT>+T to activate. "))
      << session.Dump();
  EXPECT_EQ(session.Text(7, 17, 9), "ADDRIBOX:");
  // Nothing in this test asks the program to quit, so it is killed instead of being waited for.
  session.Kill();
}

TEST(StartupEndToEnd, ASmallTerminalGetsAMessageInsteadOfAWindow) {
  TempDirectory dir;
  e2e::PtyOptions options;
  options.arguments = {"/NOTSR", "/HOME=" + dir.path};
  options.rows = 20;
  options.columns = 70;
  e2e::PtySession session(options);
  // The message is written in one go, ending with its last character;
  // nothing is drawn after it.
  ASSERT_TRUE(session.WaitForText(
      1, 1, "ADDRIBOX needs a terminal of at least 80 x 25; this one is 70 x 20."))
      << session.Dump();
  EXPECT_TRUE(session.ExpectNothingMoreWithin(300)) << session.Dump();
  for (int row = 1; row <= 20; ++row) {
    EXPECT_EQ(session.Row(row).find("╒"), std::string::npos) << session.Dump();
  }
  // Once the terminal is large enough, the window comes up.
  session.Resize(25, 80);
  EXPECT_TRUE(session.WaitForText(7, 17, "ADDRIBOX:")) << session.Dump();
  session.Kill();
}

}  // namespace
