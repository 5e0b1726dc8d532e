// The moment a pop-up begins, and the hot key, over whatever the shell left
// unfinished or the user typed: a string the shell left open is ended as
// every terminal ends one (tmux too, which keeps CAN as data inside a DCS),
// a character left half-written is dropped without taking the window's
// first byte with it, a paste counts only while the shell has asked for
// bracketed pastes, and an endless sequence typed into the window is one
// key. The terminal is the test's own, or tmux drawn into it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "e2e/program_session.h"
#include "e2e/pty_harness.h"
#include "support/test_program.h"

namespace e2e {
namespace {

constexpr const char* kClearScreen = "printf '\\033[H\\033[2J'";

Contact Smith() {
  Contact contact;
  contact.first = "John";
  contact.last = "Smith";
  contact.phone1 = "2125551234";
  return contact;
}

// The tmux on PATH, "" when there is none.
std::string FindTmux() {
  const char* path = std::getenv("PATH");
  std::string directories = path ? path : "/usr/bin:/bin";
  size_t from = 0;
  while (from <= directories.size()) {
    const size_t end = std::min(directories.find(':', from), directories.size());
    const std::string candidate = directories.substr(from, end - from) + "/tmux";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    from = end + 1;
  }
  return "";
}

// Runs a program to its end; its exit status, -1 when it could not run.
int RunToEnd(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  std::vector<std::string> copy = command;
  for (std::string& argument : copy) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (pid < 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Types bytes as a terminal would, taking the program's output meanwhile;
// false when the program has not taken them all within timeoutMs.
bool TypeWithin(PtySession& session, std::string_view bytes, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!bytes.empty()) {
    const ssize_t n = write(session.MasterFd(), bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    session.Pump(0);
    pollfd ready{session.MasterFd(), POLLOUT, 0};
    poll(&ready, 1, static_cast<int>(std::min<long long>(left, 50)));
  }
  return true;
}

// Output the shell leaves unfinished when Alt+T comes, and the bytes that
// must end it on the terminal before the window draws.
struct OpenOutput {
  const char* name;
  std::string command;  // it waits for a line after its output
  std::string ending;
  // The test's own terminal (libvterm) prints the bodies of APC, PM and SOS
  // strings as text, which real terminals never do: those cases are shown
  // in tmux only.
  bool bodyShownByLibvterm = false;
};

const std::vector<OpenOutput> kOpenOutputs = {
    {"DCS", "printf '\\033P1;2|abc'; read x", "\x1b\\"},
    {"Sixel", "printf '\\033Pq#0;2;0;0;0#0~~'; read x", "\x1b\\"},
    {"TmuxPassthrough", "printf '\\033Ptmux;'; read x", "\x1b\\"},
    {"OSC", "printf '\\033]0;a title'; read x", "\x1b\\"},
    {"APC", "printf '\\033_Gf=100;AAAA'; read x", "\x1b\\", true},
    {"PM", "printf '\\033^private'; read x", "\x1b\\", true},
    {"SOS", "printf '\\033Xstart of string'; read x", "\x1b\\", true},
    {"StringWithHalfItsEnd", "printf '\\033P1;2|abc\\033'; read x", "\\"},
    {"HalfACsi", "printf '\\033[1;3'; read x", "\x18"},
    {"HalfACharacter", "printf 'X\\342\\202'; read x", "\x80"},
    {"HalfAFourByteCharacter", "printf 'X\\360\\237'; read x", "\x80\x80"},
    {"HalfATwoByteCharacter", "printf 'X\\302'; read x", "\xA0"},  // not a C1 control
    // Where the completed character wraps the line, and scrolls the screen.
    {"HalfACharacterAtTheMargin", "printf '\\033[2;80HX\\342\\202'; read x", "\x80"},
    {"HalfACharacterInTheCorner", "printf '\\033[25;80HX\\342\\202'; read x", "\x80"},
};

// The bytes a printf command line's format prints ("\\033" is Esc):
// only the octal escapes the commands above use.
std::string PrintfOutput(const std::string& command) {
  const size_t from = command.find('\'') + 1;
  const std::string format = command.substr(from, command.find('\'', from) - from);
  std::string bytes;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '\\' && i + 3 < format.size()) {
      bytes += static_cast<char>(std::stoi(format.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      bytes += format[i];
    }
  }
  return bytes;
}

class SafeMomentEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    WriteContactFiles(dir.path, {Smith()});
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  }

  void TearDown() override {
    session.reset();
    if (!tmuxSocket.empty()) RunToEnd({FindTmux(), "-S", tmuxSocket, "kill-server"});
  }

  // The program resident in the test's terminal, or in a private tmux
  // server's window drawn into it (no status line: the window is 80 x 25).
  void Start(bool inTmux) {
    PtyOptions options;
    options.workingDirectory = dir.path;
    options.environment["PS1"] = kPrompt;
    options.environment["XDG_RUNTIME_DIR"] = runtime;
    if (inTmux) {
      options.program = FindTmux();
      ASSERT_FALSE(options.program.empty()) << "tmux is not installed";
      tmuxSocket = dir.File("tmux.socket");
      const std::string config = dir.File("tmux.conf");
      WriteWholeFile(config, "set -g status off\nset -g escape-time 0\n");
      options.arguments = {"-S", tmuxSocket, "-f", config, "new-session", DefaultProgram()};
    }
    session = std::make_unique<PtySession>(options);
    ASSERT_TRUE(session->Started());
    ASSERT_TRUE(session->WaitForText(15, 17, kInstallMessage)) << session->Dump();
    ASSERT_TRUE(PassBanner(*session)) << session->Dump();
    ASSERT_TRUE(session->WaitForText(1, 1, kPrompt)) << session->Dump();
    ASSERT_TRUE(session->WaitForCursor(1, 5)) << session->Dump();
  }

  bool AtFreshPrompt() const { return e2e::AtFreshPrompt(*session); }

  void Run(const std::string& command) { RunInShell(*session, command); }

  bool WindowUp() const { return session->Text(5, 22, 18) == kListTitle; }

  // Types keys and waits until `seen` is in the output that follows.
  void TypeAndWaitFor(const std::string& typed, const std::string& seen) {
    const size_t mark = session->Output().size();
    session->Type(typed);
    ASSERT_TRUE(session->WaitForOutputSince(mark, seen)) << session->Dump();
  }

  // The whole window, its frame and its list.
  void ExpectWindowDrawn() {
    EXPECT_EQ(session->Text(5, 20, 2), "╒═") << session->Dump();
    EXPECT_EQ(session->Text(6, 22, 11), "Smith, John") << session->Dump();
  }

  void PopUp() { e2e::PopUp(*session); }
  void CloseWindow() { e2e::CloseWindow(*session); }

  // For each output left open: the window comes up whole over it, Esc gives
  // the screen back cell for cell, and (in the test's own terminal, which
  // sees the program's bytes) the open output was ended with `ending`.
  void ExpectEachOpenOutputEndedCleanly(bool inTmux) {
    Start(inTmux);
    for (const OpenOutput& open : kOpenOutputs) {
      if (open.bodyShownByLibvterm && !inTmux) continue;
      SCOPED_TRACE(open.name);
      Run(kClearScreen);
      // The command names a file once its output is written: in tmux that
      // output shows nowhere. In the test's own terminal it comes through.
      std::string command = open.command;
      command.insert(command.rfind("; read x"), "; : >printed");
      unlink(dir.File("printed").c_str());
      const size_t mark = session->Output().size();
      session->Type(command + "\r");
      ASSERT_TRUE(session->WaitForFile(dir.File("printed"), [](const std::string&) {
        return true;
      })) << session->Dump();
      // An X it prints (not an Esc X, which begins a string) shows below
      // the command line; tmux draws it later.
      const std::string printed = PrintfOutput(open.command);
      const size_t x = printed.find('X');
      if (x != std::string::npos && (x == 0 || printed[x - 1] != '\x1b')) {
        ASSERT_TRUE(session->WaitUntil([&] {
          for (int row = 2; row <= session->Rows(); ++row) {
            if (session->Row(row).find('X') != std::string::npos) return true;
          }
          return false;
        })) << session->Dump();
      }
      // tmux draws the command line in its own time too.
      ASSERT_TRUE(session->WaitUntil([&] {
        return (session->Row(1) + session->Row(2) + session->Row(3)).find(command) !=
               std::string::npos;
      })) << session->Dump();
      if (!inTmux) {
        ASSERT_TRUE(session->WaitUntil([&] {
          const size_t enter = session->Output().find('\n', mark);
          return enter != std::string::npos &&
                 session->Output().find(PrintfOutput(open.command), enter) != std::string::npos;
        })) << session->Dump();
      }
      const Snapshot before = Take(*session);
      const size_t outputBefore = session->Output().size();
      PopUp();
      ExpectWindowDrawn();
      CloseWindow();
      EXPECT_TRUE(WaitForSnapshot(*session, before))
          << Difference(before, Take(*session), session->Columns()) << session->Dump();
      if (!inTmux) {
        const std::string written = session->Output().substr(outputBefore);
        EXPECT_EQ(written.substr(0, open.ending.size()), open.ending);
        EXPECT_EQ(written.find('\x18', open.ending.size()), std::string::npos);
      }
      session->Type("\r");  // the line the command waits for
      ASSERT_TRUE(session->WaitUntil([&] { return AtFreshPrompt(); })) << session->Dump();
    }
  }

  TempDirectory dir;
  const std::string runtime = dir.File("run/");
  std::string tmuxSocket;
  std::unique_ptr<PtySession> session;
};

TEST_F(SafeMomentEndToEnd, OutputLeftOpenIsEndedCleanlyInTheTestsTerminal) {
  ExpectEachOpenOutputEndedCleanly(false);
}

TEST_F(SafeMomentEndToEnd, OutputLeftOpenIsEndedCleanlyInTmux) {
  ExpectEachOpenOutputEndedCleanly(true);
}

TEST_F(SafeMomentEndToEnd, APasteCountsOnlyWhileTheShellHasBracketedPastesOn) {
  Start(false);
  // Off, as the shell leaves it: the marker's bytes are typed text.
  TypeAndWaitFor("\x1b[200~not a paste", "^[[200~not a paste");
  PopUp();
  CloseWindow();
  session->Type("\x15\r");  // the shell forgets the line
  ASSERT_TRUE(session->WaitUntil([&] { return AtFreshPrompt(); })) << session->Dump();

  // On: a paste is open until its end marker, and Alt+T inside it is text.
  TypeAndWaitFor("printf '\\033[?2004h'; read x; printf '\\033[?2004l'\r", "\x1b[?2004h");
  // The terminal's echo of all of it, Alt+T too, shows that the shell got it.
  TypeAndWaitFor("\x1b[200~pasted\x1bt", "pasted^[t");
  EXPECT_FALSE(WindowUp()) << session->Dump();
  session->Type("\x1b[201~\r");
  ASSERT_TRUE(session->WaitUntil([&] { return AtFreshPrompt(); })) << session->Dump();
  PopUp();
  CloseWindow();

  // A paste whose end never comes ends when the shell switches the mode off.
  TypeAndWaitFor("printf '\\033[?2004h'; read x; printf '\\033[?2004l'; read x\r",
                 "\x1b[?2004h");
  TypeAndWaitFor("\x1b[200~pasted\r", "\x1b[?2004l");
  PopUp();
  CloseWindow();
}

// In the form every key the field refuses sounds a tone that takes its
// time: hundreds of thousands of them would hold the window for minutes.
TEST_F(SafeMomentEndToEnd, AnEndlessSequenceTypedIntoTheWindowIsOneKey) {
  Start(false);
  Run("echo over the shell");
  const Snapshot before = Take(*session);
  PopUp();
  session->Type(keys::kInsert);
  ASSERT_TRUE(session->WaitForTextAnywhere(" [Name Details] ")) << session->Dump();
  // Drawn to its end: the bottom border, then the cursor in the first field.
  ASSERT_TRUE(session->WaitUntil([&] { return FormWindowWhole(*session); })) << session->Dump();
  const Snapshot form = Take(*session);
  const int bells = session->Bells();
  ASSERT_TRUE(TypeWithin(*session, "\x1b[" + std::string(300000, '1'), 10000)) << session->Dump();
  // Its end is the program coming to rest: quiet is what is looked for.
  ASSERT_TRUE(session->WaitForQuiet(300, 5000)) << session->Dump();
  EXPECT_EQ(Difference(form, Take(*session), session->Columns()), "") << session->Dump();
  EXPECT_EQ(session->Bells(), bells);
  session->Type(keys::kEsc);  // out of the form, back in the list
  ASSERT_TRUE(session->WaitUntil([&] { return session->Text(6, 22, 11) == "Smith, John"; }))
      << session->Dump();
  CloseWindow();
  EXPECT_TRUE(WaitForSnapshot(*session, before))
      << Difference(before, Take(*session), session->Columns()) << session->Dump();
}

}  // namespace
}  // namespace e2e
