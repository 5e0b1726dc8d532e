// The real commands away from their build tree, as installed: their files
// go to HOME, never beside them, and without HOME they say so and make
// nothing. And the real program started without a terminal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>

#include "e2e/program_session.h"
#include "e2e/pty_harness.h"
#include "support/run_command.h"
#include "support/test_program.h"

namespace {

// The two commands copied into PREFIX/bin: what an install puts there.
struct InstalledCopy {
  // Declared first because members are initialised in order of declaration, and each path below is
  // built from one above it.
  TempDirectory prefix;
  std::string bin = prefix.File("bin/");
  std::string program = bin + "addribox";
  std::string cards = bin + "addribox-cards";
  InstalledCopy() {
    // The directory has to exist before the copies, since copy_file makes no parent directories.
    // These calls throw on failure, so no test runs on half an install.
    std::filesystem::create_directory(bin);
    std::filesystem::copy_file(e2e::DefaultProgram(), program);
    std::filesystem::copy_file(ADDRIBOX_CARDS_BINARY, cards);
  }
};

// Compared with the whole listing of bin, so one extra file beside the commands fails a test just
// as a missing command would.
const std::vector<std::string> kOnlyTheCommands = {"addribox", "addribox-cards"};

constexpr const char* kCard =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lovelace;Ada;;;\r\nFN:Ada Lovelace\r\n"
    "TEL;TYPE=HOME:+1 212 555 1234\r\nEND:VCARD\r\n";

// HOME, the working directory and the install are three separate temporary directories, so a file
// written to the wrong one shows up in the listings at the end.
TEST(InstalledEndToEnd, FilesGoToHomeAndTheCommandFindsThemThere) {
  InstalledCopy installed;
  TempDirectory home, workingDirectory;

  // A start with an option but no /HOME=, as a new user types it.
  e2e::PtyOptions options;
  options.program = installed.program;
  options.arguments = {"/NOTSR"};
  options.workingDirectory = workingDirectory.path;
  options.environment["HOME"] = home.path;
  {
    // The inner block ends the session before the card command opens the same files.
    e2e::PtySession session(options);
    ASSERT_TRUE(e2e::PassBanner(session)) << session.Dump();
    ASSERT_TRUE(session.WaitForText(5, 22, e2e::kListTitle)) << session.Dump();
    session.Type(e2e::keys::kEsc);
    ASSERT_TRUE(session.WaitForExit()) << session.Dump();
    EXPECT_EQ(session.ExitCode(), 0);
  }
  // Looked for after the exit, when the program has finished its writing.
  for (const char* name : {"ADDRIBOX.KEY", "ADDRIBOX.DAT", "ADDRIBOX.CFG"}) {
    EXPECT_TRUE(FileExists(home.File(name))) << name;
  }

  // The command works on the same files.
  WriteWholeFile(workingDirectory.File("ada.vcf"), kCard);
  // One input serves all three runs below, so import and both exports share the same HOME and
  // working directory.
  CommandInput input;
  input.environment["HOME"] = home.path;
  input.workingDirectory = workingDirectory.path;
  const CommandResult imported =
      RunCommand({installed.cards, "import", workingDirectory.File("ada.vcf")}, input);
  EXPECT_EQ(imported.exitStatus, 0) << imported.err;
  // The import named no user, so Ada must be missing here and present in the export without --user
  // that follows. Together the two show that the user's name picks the files.
  const CommandResult exported = RunCommand({installed.cards, "export", "--user", "AB"}, input);
  EXPECT_EQ(exported.exitStatus, 0) << exported.err;  // --user alone: HOME too
  EXPECT_EQ(exported.out.find("Lovelace"), std::string::npos) << "AB's files hold no names";
  const CommandResult all = RunCommand({installed.cards, "export"}, input);
  EXPECT_EQ(all.exitStatus, 0) << all.err;
  EXPECT_NE(all.out.find("FN:Ada Lovelace"), std::string::npos) << all.out;

  EXPECT_EQ(FileNamesIn(installed.bin), kOnlyTheCommands);
  // ada.vcf was put there by the test itself; anything more would have come from the program or
  // the command.
  EXPECT_EQ(FileNamesIn(workingDirectory.path), std::vector<std::string>{"ada.vcf"});
}

TEST(InstalledEndToEnd, WithoutHomeEachSaysSoAndMakesNothing) {
  InstalledCopy installed;
  TempDirectory workingDirectory;
  // An option, no argument at all and a lower-case option: the missing HOME has to be reported for
  // each form of start.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"/NOTSR"}, {}, {"/mono"}}) {
    e2e::PtyOptions options;
    options.program = installed.program;
    options.arguments = arguments;
    options.workingDirectory = workingDirectory.path;
    // nullopt and not an empty string, because the message expected below is that HOME is not set.
    options.environment["HOME"] = std::nullopt;
    e2e::PtySession session(options);
    ASSERT_TRUE(session.WaitForExit()) << session.Dump();
    EXPECT_EQ(session.ExitCode(), 1);
    EXPECT_NE(session.Output().find("addribox: HOME is not set"), std::string::npos)
        << session.Output();
  }

  CommandInput input;
  input.environment["HOME"] = std::nullopt;
  input.workingDirectory = workingDirectory.path;
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {installed.cards, "export"},
           {installed.cards, "export", "--user", "AB"},
       }) {
    const CommandResult result = RunCommand(arguments, input);
    // The card command reports this with status 2, the program above with 1.
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("HOME is not set"), std::string::npos) << result.err;
  }

  // All five runs share this install and this working directory, so one look at the end covers
  // them all.
  EXPECT_EQ(FileNamesIn(installed.bin), kOnlyTheCommands);
  EXPECT_TRUE(FileNamesIn(workingDirectory.path).empty());
}

// The program with standard input and output each a terminal, /dev/null or
// a pipe; its error output a pipe.
enum class Stream { kTerminal, kNull, kPipe };

// A run ended by a signal has 128 plus the signal number as its status; SIGKILL, which is 9, gives
// 137.
struct PlainRun {
  int exitStatus = -1;
  std::string out, err;
  std::string terminalOutput;  // what reached the terminal, when one was given
};

// Reads until there is no more or an error comes, so a descriptor that stays open must be
// non-blocking; RunWithStreams sets that on the terminal before calling.
std::string ReadAvailable(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  return text;
}

// Forks the program with its three standard streams put in place by dup2, collects both pipes
// until they close, then reaps the child and reads what reached the terminal. The checks in here
// are non-fatal, so the clean-up still runs after a failure.
PlainRun RunWithStreams(Stream input, Stream output, const std::vector<std::string>& arguments,
                        const std::string& home) {
  PlainRun run;
  // O_NOCTTY keeps the new terminal from becoming the controlling one of the test. grantpt and
  // unlockpt must both come before the slave side is opened.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  EXPECT_EQ(::grantpt(master), 0);
  EXPECT_EQ(::unlockpt(master), 0);
  // Copied at once, since ptsname returns a buffer that a later call may overwrite.
  const std::string slaveName = ::ptsname(master);
  int outPipe[2], errPipe[2];
  EXPECT_EQ(::pipe(outPipe), 0);
  EXPECT_EQ(::pipe(errPipe), 0);
  std::vector<std::string> argv = {e2e::DefaultProgram()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Opened in the child alone. Once dup2 has made the copies on 0 to 2, closefrom drops the
    // originals, so the pipes end when the program does.
    const int slave = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(input == Stream::kTerminal ? slave : input == Stream::kNull ? null : outPipe[0], 0);
    ::dup2(output == Stream::kTerminal ? slave : output == Stream::kNull ? null : outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("TERM", "xterm-256color", 1);
    ::closefrom(3);
    // execv wants a null-terminated array of writable strings; these pointers stay good because
    // argv is not changed after they are taken.
    std::vector<char*> pointers;
    for (std::string& word : argv) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    ::execv(pointers[0], pointers.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  // Both pipes to their ends; a program that waits for a terminal that is
  // not there fails the test instead of hanging it.
  pollfd fds[] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    // The 15 seconds are for one wait, not the whole run: any output starts them again.
    if (::poll(fds, 2, 15000) <= 0) {
      ADD_FAILURE() << "the program did not end";
      ::kill(pid, SIGKILL);
      break;
    }
    // A closed stream has its descriptor set to -1, which poll ignores. A hang-up also sets
    // revents, and the read then returns 0 and marks the end.
    for (pollfd& fd : fds) {
      if (fd.fd < 0 || fd.revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(fd.fd);
        fd.fd = -1;
        --open;
      } else {
        (fd.fd == outPipe[0] ? run.out : run.err).append(buffer, n);
      }
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
  ::close(outPipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  run.terminalOutput = ReadAvailable(master);
  ::close(master);
  return run;
}

TEST(NoTerminalEndToEnd, AStartSaysSoInOneLineAndEndsWithStatusOne) {
  // err is the word the message must contain. In the second case neither stream is a terminal, and
  // it is the input that is named.
  struct Case {
    Stream input, output;
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {Stream::kNull, Stream::kTerminal, {}, "input"},
      {Stream::kNull, Stream::kPipe, {"/NOTSR"}, "input"},
      {Stream::kTerminal, Stream::kPipe, {"/NOTSR"}, "output"},
      {Stream::kTerminal, Stream::kNull, {"/MONO"}, "output"},
  };
  for (const Case& c : cases) {
    TempDirectory home;
    const PlainRun run = RunWithStreams(c.input, c.output, c.arguments, home.path);
    // Labels failures with the word and the first argument, such as "output /MONO".
    SCOPED_TRACE(c.err + (c.arguments.empty() ? "" : " " + c.arguments[0]));
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "addribox: standard " + c.err +
                           " is not a terminal; ADDRIBOX runs only in one\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.terminalOutput, "");
    // HOME is set this time, yet a start that is refused must leave it empty.
    EXPECT_TRUE(FileNamesIn(home.path).empty());
  }
}

TEST(NoTerminalEndToEnd, TheSyntaxScreenIsPlainTextIntoAPipe) {
  // An unknown option and a request for help give the same text and status 0, with no terminal on
  // either stream.
  for (const char* typed : {"/XYZ", "/?"}) {
    TempDirectory home;
    const PlainRun run = RunWithStreams(Stream::kNull, Stream::kPipe, {typed}, home.path);
    EXPECT_EQ(run.exitStatus, 0) << typed;
    EXPECT_EQ(run.out, kSyntaxScreenText) << typed;
    EXPECT_EQ(run.err, "") << typed;
  }
}

}  // namespace
