// The program resident behind the user's shell, in a real pseudo-terminal:
// the banner, then the shell; Alt+T brings the list over whatever the
// shell shows and Esc gives it back cell for cell; a second start is
// answered by the resident copy; un-installing leaves the shell alone.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/program_session.h"
#include "e2e/pty_harness.h"
#include "resident/rendezvous.h"
#include "support/test_program.h"

namespace e2e {
namespace {

constexpr const char* kAlreadyInstalled =
    "ERROR! ADDRIBOX Already installed.  Use <ALT> + T to Popup";
constexpr platform::RequestWords kPopupRequest{0xC000, 0x00FB};
constexpr platform::RequestWords kPopupReply{0xC001, 0x00FC};
// Prints the bytes of the next line typed, in hexadecimal.
constexpr const char* kShowTypedBytes = "read -r x; printf '%s' \"$x\" | od -An -tx1\r";

const std::vector<Contact> kContacts = {Person("John", "Smith", "2125551234"),
                                        Person("Ann", "Snow", "3125550101")};

// A full-screen program: the alternate screen, cursor-key mode, bracketed
// paste, colours of every kind, a scrolling region, then it waits for a
// line and writes an X in the pen it left set.
constexpr const char* kFullScreenScript = R"(
printf '\033[?1049h\033[?1h\033[?2004h\033[H\033[2J'
printf '\033[1;33;44m FULL SCREEN PROGRAM \033[0m\r\n'
printf '\033[38;5;208mpalette 208\033[0m \033[38;2;10;200;30mtrue colour\033[0m\r\n'
printf '\033[7mreversed\033[0m \033[4munderlined\033[0m \033[5mblinking\033[0m \033[1mbold\033[0m\r\n'
i=4
while [ $i -le 24 ]; do
  printf '\033[%d;1H\033[3%dm\033[4%dmrow %d with some text\033[K' $i $((i % 8)) $(((i + 3) % 8)) $i
  i=$((i + 1))
done
printf '\033[5;20r\033[12;30H\033[32;41m'
read answer
printf 'X\033[r\033[0m\033[?2004l\033[?1l'
read answer
printf '\033[?1049l'
)";

bool IsSocket(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

ino_t InodeOf(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// How many sockets the directory holds: one for each resident copy.
int SocketsIn(const std::string& directory) {
  int sockets = 0;
  if (DIR* listing = opendir(directory.c_str())) {
    while (const dirent* entry = readdir(listing)) {
      if (IsSocket(directory + entry->d_name)) ++sockets;
    }
    closedir(listing);
  }
  return sockets;
}

// Waits for something outside the terminal (a file), reading the
// program's output meanwhile, also once the terminal has hung up; false
// after ten seconds.
bool WaitForFiles(PtySession& session, const std::function<bool()>& done) {
  return session.WaitOutside(done);
}

class ResidentEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    WriteContactFiles(dir.path, kContacts);
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  }

  // A terminal of the test's user: HOME names the test's directory, the
  // runtime directory is the test's own.
  PtyOptions TerminalOptions() const {
    PtyOptions options;
    options.workingDirectory = dir.path;
    options.environment["PS1"] = kPrompt;
    options.environment["ADDRIBOX"] = DefaultProgram();
    options.environment["XDG_RUNTIME_DIR"] = runtime;
    return options;
  }

  // Starts the program without "/NOTSR" in a terminal of its own: the
  // banner with the install message, then the shell's first prompt.
  static void StartIn(std::unique_ptr<PtySession>& started, const PtyOptions& options) {
    StartResident(started, options);
  }
  void Start() { StartIn(session, TerminalOptions()); }

  // Where a resident copy listens: its own socket in the runtime directory.
  std::string SocketOf(const PtySession& copy) const {
    return runtime + "ADDRIBOX-" + std::to_string(copy.Pid()) + ".$$$";
  }
  std::string SocketPath() const { return SocketOf(*session); }

  // Types a command line and waits for the next prompt.
  void Run(const std::string& command) { RunInShell(*session, command); }
  void PopUp() { e2e::PopUp(*session); }
  void CloseWindow() { e2e::CloseWindow(*session); }

  // The screen after a pop-up and Esc is the screen before it, cell for cell.
  void ExpectPopUpGivesTheScreenBack() {
    const Snapshot before = Take(*session);
    PopUp();
    CloseWindow();
    EXPECT_TRUE(WaitForSnapshot(*session, before))
        << Difference(before, Take(*session), session->Columns()) << session->Dump();
  }

  // Whether a line typed into kShowTypedBytes reached the shell as `hex`.
  void ExpectShellGets(const std::string& typed, const std::string& hex) {
    ReadALine();
    TypeAndSeeItEchoed(typed);
    session->Type("\r");
    ASSERT_TRUE(session->WaitForTextAnywhere(hex)) << session->Dump();
    ASSERT_TRUE(session->WaitUntil([&] { return AtFreshPrompt(*session); })) << session->Dump();
    EXPECT_EQ(session->Row(5).find(kListTitle), std::string::npos) << session->Dump();
  }

  // Starts kShowTypedBytes: the shell has the line when its Enter comes back.
  void ReadALine() {
    const size_t mark = session->Output().size();
    session->Type(kShowTypedBytes);
    ASSERT_TRUE(session->WaitForOutputSince(mark, "\n")) << session->Dump();
  }

  // Types keys for the shell and waits for the terminal's echo of them
  // ("^[" for Esc): they have passed the hot key's watch and reached it.
  void TypeAndSeeItEchoed(const std::string& typed) {
    std::string echo;
    for (const char byte : typed) {
      echo += static_cast<unsigned char>(byte) < 0x20 ? std::string{'^', char(byte + 0x40)}
                                                       : std::string{byte};
    }
    const size_t mark = session->Output().size();
    session->Type(typed);
    ASSERT_TRUE(session->WaitForOutputSince(mark, echo)) << session->Dump();
  }

  // Until a command named `name` runs under the program's shell, looked for
  // in /proc: such a program prints nothing that could be waited on.
  bool WaitForCommandInShell(const std::string& name) {
    const std::string self = std::to_string(session->Pid());
    return session->WaitForFile("/proc/" + self + "/task/" + self + "/children",
                                [&](const std::string& shells) {
      std::istringstream shellPids(shells);
      for (std::string shell; shellPids >> shell;) {
        std::istringstream pids(ReadWholeFile("/proc/" + shell + "/task/" + shell + "/children"));
        for (std::string pid; pids >> pid;) {
          if (ReadWholeFile("/proc/" + pid + "/comm") == name + "\n") return true;
        }
      }
      return false;
    });
  }

  TempDirectory dir;
  const std::string runtime = dir.File("run/");
  std::unique_ptr<PtySession> session;
};

TEST_F(ResidentEndToEnd, TheShellRunsAndAltTBringsTheListOverItsText) {
  Start();
  EXPECT_TRUE(IsSocket(SocketPath()));
  struct stat status {};
  ASSERT_EQ(lstat(SocketPath().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  Run("echo hello there");
  EXPECT_EQ(session->Text(2, 1, 11), "hello there");

  const Snapshot before = Take(*session);
  PopUp();
  EXPECT_EQ(session->Text(6, 22, 37), "Smith, John          (212) 555 - 1234") << session->Dump();
  EXPECT_EQ(session->Text(7, 22, 37), "Snow, Ann            (312) 555 - 0101");
  EXPECT_EQ(session->Text(1, 1, 20),
            "sh$ echo hello there");  // beside the window, the shell's text
  EXPECT_EQ(session->Text(2, 1, 11), "hello there");
  CloseWindow();
  EXPECT_TRUE(WaitForSnapshot(*session, before))
      << Difference(before, Take(*session), session->Columns()) << session->Dump();

  // The files are read afresh at the next pop-up.
  std::vector<Contact> more = kContacts;
  more.push_back(Person("Zoe", "Adams", "4155550103"));
  WriteContactFiles(dir.path, more);
  PopUp();
  EXPECT_EQ(session->Text(6, 22, 37), "Adams, Zoe           (415) 555 - 0103") << session->Dump();
  CloseWindow();
  EXPECT_TRUE(WaitForSnapshot(*session, before))
      << Difference(before, Take(*session), session->Columns()) << session->Dump();

  // The shell goes on where it was.
  Run("echo still here");
  EXPECT_TRUE(session->WaitForTextAnywhere("still here"));
}

TEST_F(ResidentEndToEnd, OverAFullScreenProgramOnTheAlternateScreen) {
  WriteWholeFile(dir.File("fullscreen.sh"), kFullScreenScript);
  Start();
  Run("echo the shell screen");
  session->Type("sh fullscreen.sh\r");
  ASSERT_TRUE(session->WaitForText(24, 1, "row 24 with some text")) << session->Dump();
  ASSERT_TRUE(session->WaitForCursor(12, 30)) << session->Dump();  // where it reads its line
  ASSERT_TRUE(session->AlternateScreen());

  const size_t outputBefore = session->Output().size();
  ExpectPopUpGivesTheScreenBack();
  EXPECT_TRUE(session->AlternateScreen());
  // The window drew over the program's screen without touching its modes:
  // no alternate screen, cursor-key mode, paste mode or scrolling region.
  const std::string popUpOutput = session->Output().substr(outputBefore);
  for (const char* mode :
       {"\x1b[?1049", "\x1b[?47", "\x1b[?1h", "\x1b[?1l", "\x1b[?2004", "\x1b[r", "\x1b[2J",
        "\x1b"
        "c"}) {
    EXPECT_EQ(popUpOutput.find(mode), std::string::npos) << "sent " << mode + 1;
  }

  // The program's pen was put back: its X comes in green on red.
  session->Type("\r");
  ASSERT_TRUE(session->WaitForText(13, 1, "X")) << session->Dump();
  EXPECT_EQ(session->CellAt(13, 1).foreground.index, 2);
  EXPECT_EQ(session->CellAt(13, 1).background.index, 1);
  ExpectPopUpGivesTheScreenBack();

  // Back on the shell's screen, the shadow has followed.
  session->Type("\r");
  ASSERT_TRUE(session->WaitUntil([&] { return !session->AlternateScreen(); })) << session->Dump();
  ASSERT_TRUE(session->WaitUntil([&] { return AtFreshPrompt(*session); })) << session->Dump();
  EXPECT_EQ(session->Text(2, 1, 16), "the shell screen");
  ExpectPopUpGivesTheScreenBack();
}

TEST_F(ResidentEndToEnd, OverALineHalfWritten) {
  Start();
  session->Type("printf 'half a line'; sleep 4; echo ' and the rest'\r");
  ASSERT_TRUE(session->WaitForText(2, 1, "half a line")) << session->Dump();
  ASSERT_TRUE(session->WaitForCursor(2, 12)) << session->Dump();
  ExpectPopUpGivesTheScreenBack();
  ASSERT_TRUE(session->WaitForText(2, 1, "half a line and the rest", 8000)) << session->Dump();
}

// Floods of the shapes real output has, each ending in a state the prompt
// can follow (the pen, G0 and GL reset, a fresh line): then Alt+T and Esc
// give back what the terminal, which parsed every byte, shows.
std::string LongLinesFlood() {
  std::string out;
  const size_t lengths[] = {200, 2000, 80, 160, 79, 81, 1999};
  for (size_t line = 0; out.size() < (3u << 20); ++line) {
    std::string text = std::to_string(line) + " ";
    for (size_t i = text.size(); i < lengths[line % 7]; ++i) text += static_cast<char>('a' + (line + i) % 26);
    out += text + "\n";
  }
  return out + "last line, half";
}

std::string ColourFlood() {
  std::string out;
  for (size_t line = 0; out.size() < (3u << 20); ++line) {
    for (size_t i = 0; i < 76; i += 4) {
      out += "\x1b[" + std::to_string(31 + (line + i) % 7) + ";4" + std::to_string(line % 8) + "m";
      out += static_cast<char>('a' + line % 26);
      out += "bc" + std::to_string(i % 10);
    }
    out += line % 3 ? "\x1b[0m\n" : "\n";
  }
  return out + "\x1b[0m";
}

// As top draws: home, each row addressed and erased to its end, the rest of
// the screen erased, a progress bar redrawn with CR; the last frame stops
// halfway, over the one before.
std::string RedrawFlood() {
  std::string out;
  for (size_t frame = 0; out.size() < (3u << 20); ++frame) {
    out += "\x1b[H";
    for (int row = 1; row <= 23; ++row) {
      out += "\x1b[" + std::to_string(row) + ";1H" + std::to_string(frame * 31 + row) +
             " proc \x1b[1;32m" + std::to_string(frame % 100) + "\x1b[0m ";
      out += std::string(static_cast<size_t>((frame + row) % 50), 'a' + (frame % 26));
      out += "\x1b[K";
    }
    out += "\x1b[J\x1b[25;1H";
    for (int step = 0; step < 5; ++step) {
      out += "\r[" + std::string(static_cast<size_t>((frame + step) % 40), '#') + "] " +
             std::to_string(step);
    }
  }
  out += "\x1b[H";
  for (int row = 1; row <= 12; ++row) out += "\x1b[" + std::to_string(row) + ";1Hhalf\x1b[K";
  return out + "\x1b[24;1H";
}

// A binary file: random 7-bit bytes with no ESC, so that no query is
// answered. (Bytes above 127 are not used here: libvterm, the test's
// terminal, takes a UTF-8 lead byte cut short by a control as no cell,
// where xterm, whose way the shadow follows, shows one.)
std::string RandomAsciiFlood() {
  std::string out(2u << 20, '\0');
  uint32_t state = 20;
  for (char& c : out) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>((state >> 24) & 0x7F);
    if (c == '\x1b') c = '.';
  }
  return out;
}

struct Flood {
  const char* name;
  std::string (*make)();
};
void PrintTo(const Flood& flood, std::ostream* out) { *out << flood.name; }

class FloodEndToEnd : public ResidentEndToEnd, public testing::WithParamInterface<Flood> {};

TEST_P(FloodEndToEnd, AltTAndEscGiveBackTheScreenAfterIt) {
  const std::string file = dir.File("flood");
  {
    std::ofstream out(file, std::ios::binary);
    out << GetParam().make() << "\x18\x0f\x1b(B\x1b[0m\r\n";
  }
  Start();
  const size_t mark = session->Output().size();
  session->Type("cat flood; echo; echo @DONE@\r");
  // The line echo prints (the command line's echo has a space before it),
  // then the prompt after it.
  ASSERT_TRUE(session->WaitUntil(
      [&] {
        const size_t done = session->Output().find("\n@DONE@", mark);
        return done != std::string::npos &&
               session->Output().find(kPrompt, done) != std::string::npos &&
               AtFreshPrompt(*session);
      },
      60000))
      << session->Dump();
  ExpectPopUpGivesTheScreenBack();
}

INSTANTIATE_TEST_SUITE_P(Shapes, FloodEndToEnd,
                         testing::Values(Flood{"LongLines", &LongLinesFlood},
                                         Flood{"Colour", &ColourFlood},
                                         Flood{"Redraw", &RedrawFlood},
                                         Flood{"RandomBytes", &RandomAsciiFlood}),
                         [](const testing::TestParamInfo<Flood>& info) { return info.param.name; });

TEST_F(ResidentEndToEnd, CtrlAltTAndEscThenTReachTheShell) {
  Start();
  ExpectShellGets("\x1b\x14", "1b 14");
  // Esc, a pause, then t: two keys for the shell, no hot key.
  ReadALine();
  TypeAndSeeItEchoed("\x1b");
  TypeAndSeeItEchoed("t");
  EXPECT_EQ(session->Row(5).find(kListTitle), std::string::npos) << session->Dump();
  session->Type("\r");
  ASSERT_TRUE(session->WaitForTextAnywhere("1b 74")) << session->Dump();
}

// A start anywhere inside the copy's session is answered by it, whatever
// its options: the shell tells it where the copy listens.
class SecondStartEndToEnd : public ResidentEndToEnd,
                            public testing::WithParamInterface<const char*> {};

TEST_P(SecondStartEndToEnd, IsAnsweredByTheResidentCopyAndInstallsNothing) {
  ASSERT_EQ(mkdir(dir.File("other").c_str(), 0700), 0);
  Start();
  const ino_t socket = InodeOf(SocketPath());
  ASSERT_NE(socket, 0u);
  const int bells = session->Bells();
  const size_t outputBefore = session->Output().size();
  std::string options = GetParam();
  if (const size_t at = options.find("DIR/"); at != std::string::npos) options.replace(at, 4, dir.path);
  session->Type("\"$ADDRIBOX\"" + options + "\r");
  ASSERT_TRUE(session->WaitForText(2, 1, kAlreadyInstalled)) << session->Dump();
  ASSERT_TRUE(session->WaitForText(3, 1, kPrompt)) << session->Dump();  // the start has ended
  EXPECT_GT(session->Bells(), bells);
  EXPECT_EQ(session->Output().find("Installed.", outputBefore), std::string::npos);
  EXPECT_EQ(InodeOf(SocketPath()), socket);  // nothing new installed
  EXPECT_EQ(SocketsIn(runtime), 1);
  EXPECT_EQ(SocketsIn(dir.path), 0);
  EXPECT_EQ(SocketsIn(dir.File("other/")), 0);
  // The shell is where the start learnt it.
  Run("echo \"$ADDRIBOX_SOCKET\"");
  EXPECT_EQ(session->Text(4, 1, static_cast<int>(SocketPath().size())), SocketPath());
  // The first copy goes on.
  ExpectPopUpGivesTheScreenBack();
}

INSTANTIATE_TEST_SUITE_P(CommandLines, SecondStartEndToEnd,
                         testing::Values("", " /NOSORT", " /HOME=DIR/other/"));

TEST_F(ResidentEndToEnd, AStartInAnotherTerminalInstallsThereAndAltTOpensEachCopyInItsOwn) {
  Start();
  std::unique_ptr<PtySession> other;
  StartIn(other, TerminalOptions());  // the same user, the same files, a terminal of its own
  EXPECT_EQ(SocketsIn(runtime), 2);
  EXPECT_TRUE(IsSocket(SocketOf(*other)));

  e2e::PopUp(*other);
  // The first copy's terminal is left alone.
  EXPECT_TRUE(session->ExpectNothingMoreWithin(300)) << session->Dump();
  EXPECT_NE(session->Text(5, 22, 18), kListTitle);
  e2e::CloseWindow(*other);

  ExpectPopUpGivesTheScreenBack();
  EXPECT_NE(other->Text(5, 22, 18), kListTitle);
}

TEST_F(ResidentEndToEnd, AStartWhileTheWindowIsUpGetsTheBusyAnswerAndGoesOn) {
  Start();
  PopUp();
  // Started below the session in a terminal of its own (as in a terminal
  // multiplexer run from its shell).
  PtyOptions options = TerminalOptions();
  options.environment["ADDRIBOX_SOCKET"] = SocketPath();
  PtySession second(options);
  // Not answered as installed: this start goes on to its own banner.
  ASSERT_TRUE(second.WaitForText(15, 17, kInstallMessage)) << second.Dump();
  CloseWindow();
  EXPECT_EQ(session->Text(1, 1, 4), kPrompt);
}

// A starter whose terminal takes nothing (stopped with Ctrl+S, or a full
// pipe) gets its answer without its message, and the resident copy goes on.
TEST_F(ResidentEndToEnd, AStarterWhoseTerminalTakesNothingDoesNotHoldTheResidentCopy) {
  Start();
  const std::string socket = SocketPath();
  const ino_t inode = InodeOf(socket);

  // Another terminal below the session (as in a terminal multiplexer run
  // from its shell), its output stopped before the start.
  PtyOptions options = TerminalOptions();
  options.program = "/bin/sh";
  options.arguments = {"-c", "read line; exec \"$ADDRIBOX\""};
  options.environment["ADDRIBOX_SOCKET"] = socket;
  PtySession stopped(options);
  stopped.Type("\x13");  // Ctrl+S
  stopped.Type("\r");
  ASSERT_TRUE(stopped.WaitForExit(5000)) << "the start was not answered in time";
  EXPECT_EQ(stopped.ExitCode(), 0);
  session->Type("echo alive\r");
  ASSERT_TRUE(session->WaitForText(2, 1, "alive", 2000)) << session->Dump();
  ASSERT_TRUE(session->WaitUntil([&] { return AtFreshPrompt(*session); })) << session->Dump();

  // A peer that passes a pipe nobody reads.
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  fcntl(pipeFds[1], F_SETFL, O_NONBLOCK);
  const std::string block(4096, 'x');
  while (write(pipeFds[1], block.data(), block.size()) > 0) {
  }
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::SendRequest(socket, kPopupRequest, pipeFds[1], 5000), kPopupReply);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(3));
  close(pipeFds[0]);
  close(pipeFds[1]);
  session->Type("echo still alive\r");
  ASSERT_TRUE(session->WaitForText(4, 1, "still alive", 2000)) << session->Dump();
  ASSERT_TRUE(session->WaitUntil([&] { return AtFreshPrompt(*session); })) << session->Dump();

  ExpectPopUpGivesTheScreenBack();
  EXPECT_EQ(InodeOf(socket), inode);
}

TEST_F(ResidentEndToEnd, AStartWhoseCopyIsGoneRemovesItsSocketAndInstalls) {
  const std::string dead = runtime + "ADDRIBOX-1.$$$";
  ASSERT_TRUE(LeaveDeadSocket(dead));
  ASSERT_TRUE(IsSocket(dead));
  PtyOptions options = TerminalOptions();
  options.environment["ADDRIBOX_SOCKET"] = dead;
  session = std::make_unique<PtySession>(options);
  ASSERT_TRUE(session->WaitForText(15, 17, kInstallMessage)) << session->Dump();
  EXPECT_FALSE(IsSocket(dead));
}

TEST_F(ResidentEndToEnd, TheShellsEndEndsTheProgramWithItsStatus) {
  Start();
  session->Type("exit 5\r");
  ASSERT_TRUE(session->WaitForExit()) << session->Dump();
  EXPECT_EQ(session->ExitCode(), 5);
  EXPECT_TRUE(session->TerminalInCanonicalMode());
  EXPECT_FALSE(IsSocket(SocketPath()));
}

TEST_F(ResidentEndToEnd, StopSignalWhileAsleepEndsTheSessionCleanly) {
  Start();
  session->Signal(SIGTERM);
  ASSERT_TRUE(session->WaitForExit()) << session->Dump();
  EXPECT_EQ(session->TermSignal(), 0);
  EXPECT_EQ(session->ExitCode(), 128 + SIGTERM);
  EXPECT_TRUE(session->TerminalInCanonicalMode());
  EXPECT_FALSE(IsSocket(SocketPath()));
}

TEST_F(ResidentEndToEnd, AResizeReachesTheShellAndTheShadow) {
  Start();
  session->Resize(30, 100);
  Run("stty size");
  EXPECT_EQ(session->Text(2, 1, 6), "30 100") << session->Dump();
  Run("printf '\\033[28;90Hfar corner\\n'");
  ExpectPopUpGivesTheScreenBack();
}

TEST_F(ResidentEndToEnd, UnInstallGivesTheShellAnEnterAndTheKeysBack) {
  Start();
  PopUp();
  session->Type(keys::kF10);
  ASSERT_TRUE(session->WaitForText(17, 29, "Enter an option# ")) << session->Dump();
  session->Type("u");
  // The queued Enter reaches the shell, which prompts again.
  ASSERT_TRUE(session->WaitForText(2, 1, kPrompt)) << session->Dump();
  EXPECT_EQ(session->Row(5).find(kListTitle), std::string::npos) << session->Dump();
  ASSERT_TRUE(WaitForFiles(*session, [&] { return !IsSocket(SocketPath()); }));

  // Alt+T is only a key now; the shell's own end ends the program.
  ExpectShellGets("\x1bt", "1b 74");
  session->Type("exit 7\r");
  ASSERT_TRUE(session->WaitForExit()) << session->Dump();
  EXPECT_EQ(session->ExitCode(), 7);
  EXPECT_TRUE(session->TerminalInCanonicalMode());
}

TEST_F(ResidentEndToEnd, UnInstallIsRefusedWhileAProgramRunsInTheShell) {
  Start();
  session->Type("sleep 60\r");
  ASSERT_TRUE(WaitForCommandInShell("sleep")) << session->Dump();
  PopUp();
  session->Type(keys::kF10);
  ASSERT_TRUE(session->WaitForText(17, 29, "Enter an option# ")) << session->Dump();
  session->Type("u");
  ASSERT_TRUE(session->WaitForTextAnywhere("Unable to UnInstall. Try Later")) << session->Dump();
  session->Type(" ");
  ASSERT_TRUE(session->WaitForText(17, 29, "Enter an option# ")) << session->Dump();
  session->Type(keys::kEsc);
  ASSERT_TRUE(session->WaitUntil([&] {
    return ListWindowWhole(*session) && session->Row(18).find("Close Menu") == std::string::npos;
  })) << session->Dump();
  CloseWindow();
  EXPECT_TRUE(IsSocket(SocketPath()));
  session->Type("\x03");  // Ctrl+C ends the sleep
  ASSERT_TRUE(session->WaitUntil([&] { return AtFreshPrompt(*session); })) << session->Dump();
  ExpectPopUpGivesTheScreenBack();
}

TEST_F(ResidentEndToEnd, TheTerminalClosedWhileANameWasAddedKeepsTheName) {
  Start();
  PopUp();
  session->Type(keys::kInsert);
  ASSERT_TRUE(session->WaitForTextAnywhere(" [Name Details] ")) << session->Dump();
  // First name, title, last name, then Enter through the other fields
  // (each telephone field takes two).
  session->Type("Homer\r\rSimpson\r" + std::string(11, '\r'));
  ASSERT_TRUE(session->WaitUntil([&] { return FormGoneWith(*session, "Simpson, Homer"); }))
      << session->Dump();
  session->Signal(SIGHUP);
  ASSERT_TRUE(WaitForFiles(*session, [&] {
    return ReadWholeFile(dir.File("ADDRIBOX.KEY")).find("Simpson, Homer") != std::string::npos;
  })) << session->Dump();
  // Then the program ends as it does for the hang-up asleep.
  ASSERT_TRUE(session->WaitForExit()) << session->Dump();
  EXPECT_EQ(session->ExitCode(), 128 + SIGHUP);
  EXPECT_TRUE(session->TerminalInCanonicalMode());
  EXPECT_FALSE(IsSocket(SocketPath()));
}

// Where the socket goes when its usual place cannot be had. The tests run
// as root; another user is played by a child with an unused user id.
constexpr uid_t kAnotherUser = kOtherUser;

// A process of another user that does `act` in that user's name, then stays
// until it is let go, so that a socket it listens on stays live meanwhile.
class AnotherUsersProcess {
 public:
  explicit AnotherUsersProcess(const std::function<bool()>& act) {
    int report[2], release[2];
    if (pipe2(report, O_CLOEXEC) != 0) return;
    if (pipe2(release, O_CLOEXEC) != 0) {
      close(report[0]);
      close(report[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(report[0]);
      close(release[1]);
      const bool ok = BecomeUser(kAnotherUser) && act();
      const char result = ok ? '1' : '0';
      [[maybe_unused]] ssize_t sent = write(report[1], &result, 1);
      char ignored;
      while (read(release[0], &ignored, 1) > 0) {
      }
      _exit(0);
    }
    close(report[1]);
    close(release[0]);
    release_ = release[1];
    pollfd entry{report[0], POLLIN, 0};
    char result = '0';
    done_ = pid_ > 0 && poll(&entry, 1, kDefaultTimeoutMs) == 1 &&
            read(report[0], &result, 1) == 1 && result == '1';
    close(report[0]);
  }
  ~AnotherUsersProcess() {
    if (release_ >= 0) close(release_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  AnotherUsersProcess(const AnotherUsersProcess&) = delete;
  AnotherUsersProcess& operator=(const AnotherUsersProcess&) = delete;
  bool Done() const { return done_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool done_ = false;
};

// All that can be seen of what stands at a path: its inode, type, mode and
// owner, a file's bytes, a directory's names, a link's target and what
// stands there.
std::string WhatStandsAt(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return "nothing";
  std::string seen = "inode " + std::to_string(status.st_ino) + " mode " +
                     std::to_string(status.st_mode) + " owner " + std::to_string(status.st_uid);
  if (S_ISLNK(status.st_mode)) {
    char target[PATH_MAX] = {};
    if (readlink(path.c_str(), target, sizeof target - 1) < 0) return seen;
    seen += " -> " + std::string(target) + " (" + WhatStandsAt(target) + ")";
  } else if (S_ISREG(status.st_mode)) {
    seen += " holding " + ReadWholeFile(path);
  } else if (S_ISDIR(status.st_mode)) {
    for (const std::string& name : FileNamesIn(path + "/")) seen += " " + name;
  }
  return seen;
}

std::string DirectoryOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

class SocketPlaceEndToEnd : public ResidentEndToEnd {
 protected:
  void SetUp() override {
    ResidentEndToEnd::SetUp();
    // As with /tmp: another user may pass through the test's directory and
    // make things in its temporary directory.
    ASSERT_EQ(chmod(dir.path.c_str(), 0711), 0);
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    ASSERT_EQ(chmod(tmp.c_str(), 01777), 0);
  }
  void TearDown() override {
    if (listener >= 0) close(listener);
  }

  // The terminal's options, the temporary directory the test's own.
  PtyOptions Options() const {
    PtyOptions options = TerminalOptions();
    options.environment["TMPDIR"] = tmp;
    return options;
  }

  // Starts a copy whose process id is known before it runs (a shell that
  // waits for a line, then becomes the program): `beforeStart` gets the
  // socket path the copy tries first in `directory`.
  void StartWithKnownPid(PtyOptions options, const std::string& directory,
                         const std::function<void(const std::string&)>& beforeStart) {
    options.program = "/bin/sh";
    options.arguments = {"-c", "read line; exec \"$ADDRIBOX\""};
    session = std::make_unique<PtySession>(options);
    ASSERT_TRUE(session->Started());
    beforeStart(directory + "ADDRIBOX-" + std::to_string(session->Pid()) + ".$$$");
    session->Type("\r");
    ASSERT_TRUE(session->WaitForText(15, 17, kInstallMessage)) << session->Dump();
    ASSERT_TRUE(PassBanner(*session)) << session->Dump();
    ASSERT_TRUE(session->WaitForText(1, 1, kPrompt)) << session->Dump();
    ASSERT_TRUE(session->WaitForCursor(1, 5)) << session->Dump();
  }

  // The socket the copy named to its shell.
  std::string SocketTheShellWasGiven() {
    Run("printf '%s' \"$ADDRIBOX_SOCKET\" > given");
    return ReadWholeFile(dir.File("given"));
  }

  // The copy's own socket (0600, in a directory of root's alone) answers a
  // second start in the shell; at the shell's end it goes, and with it a
  // directory that was made for it.
  void ExpectAWorkingRendezvousAt(const std::string& socket, bool directoryMadeForIt) {
    struct stat status {};
    ASSERT_EQ(lstat(socket.c_str(), &status), 0) << socket;
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_uid, getuid());
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_TRUE(platform::IsPrivateDirectory(DirectoryOf(socket)));

    session->Type("\"$ADDRIBOX\"\r");
    ASSERT_TRUE(session->WaitForTextAnywhere(kAlreadyInstalled)) << session->Dump();
    ASSERT_TRUE(session->WaitUntil([&] { return AtFreshPrompt(*session); })) << session->Dump();
    EXPECT_EQ(InodeOf(socket), status.st_ino);  // nothing new installed

    session->Type("exit 0\r");
    ASSERT_TRUE(session->WaitForExit()) << session->Dump();
    EXPECT_EQ(WhatStandsAt(socket), "nothing");
    EXPECT_EQ(WhatStandsAt(DirectoryOf(socket)) == "nothing", directoryMadeForIt);
  }

  // A fresh directory of the copy's own in the temporary directory.
  bool InAFreshDirectory(const std::string& socket) const {
    const std::string start = tmp + "addribox-" + std::to_string(getuid()) + "-";
    const std::string name = socket.substr(std::min(socket.size(), DirectoryOf(socket).size()));
    return socket.rfind(start, 0) == 0 && DirectoryOf(socket).size() == start.size() + 7 &&
           name == "ADDRIBOX-" + std::to_string(session->Pid()) + ".$$$";
  }

  const std::string tmp = dir.File("tmp/");
  int listener = -1;
  std::unique_ptr<AnotherUsersProcess> other;
};

// What stands at the path a copy tries first.
enum class Occupant {
  kFile,
  kDirectory,
  kFifo,
  kLinkToAFile,
  kLinkToASocket,
  kAnotherUsersSocket,
  kAnotherCopysSocket
};
struct OccupiedCase {
  const char* name;
  Occupant occupant;
};

void PrintTo(const OccupiedCase& occupied, std::ostream* out) { *out << occupied.name; }

class OccupiedSocketPath : public SocketPlaceEndToEnd,
                           public testing::WithParamInterface<OccupiedCase> {
 protected:
  void Occupy(const std::string& path) {
    switch (GetParam().occupant) {
      case Occupant::kFile:
        WriteWholeFile(path, "a file of the user's own\n");
        break;
      case Occupant::kDirectory:
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        WriteWholeFile(path + "/inside", "kept");
        break;
      case Occupant::kFifo:
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        break;
      case Occupant::kLinkToAFile:
        WriteWholeFile(dir.File("secret"), "root's secret\n");
        ASSERT_EQ(symlink(dir.File("secret").c_str(), path.c_str()), 0);
        break;
      case Occupant::kLinkToASocket:
        listener = ListenAt(dir.File("listening"));
        ASSERT_GE(listener, 0);
        ASSERT_EQ(symlink(dir.File("listening").c_str(), path.c_str()), 0);
        break;
      case Occupant::kAnotherUsersSocket: {
        // Made where that user may write, then moved into place.
        const std::string theirs = dir.File("theirs/");
        ASSERT_EQ(mkdir(theirs.c_str(), 0700), 0);
        ASSERT_EQ(chown(theirs.c_str(), kAnotherUser, kAnotherUser), 0);
        other = std::make_unique<AnotherUsersProcess>(
            [socket = theirs + "socket"] { return ListenAt(socket) >= 0; });
        ASSERT_TRUE(other->Done());
        ASSERT_EQ(rename((theirs + "socket").c_str(), path.c_str()), 0);
        break;
      }
      case Occupant::kAnotherCopysSocket:
        listener = ListenAt(path);
        ASSERT_GE(listener, 0);
        break;
    }
  }
};

TEST_P(OccupiedSocketPath, IsLeftAsItIsAndTheCopyListensInAFreshDirectory) {
  std::string first, before;
  StartWithKnownPid(Options(), runtime, [&](const std::string& path) {
    first = path;
    Occupy(path);
    before = WhatStandsAt(path);
  });
  ASSERT_NE(before, "nothing");
  const std::string socket = SocketTheShellWasGiven();
  ASSERT_TRUE(InAFreshDirectory(socket)) << "the shell was given \"" << socket << "\"";
  ExpectAWorkingRendezvousAt(socket, true);
  EXPECT_EQ(WhatStandsAt(first), before);
  if (GetParam().occupant == Occupant::kLinkToASocket) {
    const int connected = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    EXPECT_LT(connected, 0) << "connected through the link";
    if (connected >= 0) close(connected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Things, OccupiedSocketPath,
    testing::Values(OccupiedCase{"File", Occupant::kFile},
                    OccupiedCase{"Directory", Occupant::kDirectory},
                    OccupiedCase{"Fifo", Occupant::kFifo},
                    OccupiedCase{"LinkToAFile", Occupant::kLinkToAFile},
                    OccupiedCase{"LinkToASocket", Occupant::kLinkToASocket},
                    OccupiedCase{"AnotherUsersSocket", Occupant::kAnotherUsersSocket},
                    OccupiedCase{"AnotherCopysSocket", Occupant::kAnotherCopysSocket}),
    [](const testing::TestParamInfo<OccupiedCase>& info) { return std::string(info.param.name); });

// A directory the socket would go in that is not the user's alone.
enum class Unusable {
  kRuntimeOpenToOthers,
  kRuntimeOfAnotherUser,
  kTemporaryOfAnotherUser,
  kTemporaryALink,
  kTemporaryAFile,
  kTemporaryOpenToOthers
};
struct UnusableCase {
  const char* name;
  Unusable place;
};

void PrintTo(const UnusableCase& unusable, std::ostream* out) { *out << unusable.name; }

class UnusableSocketDirectory : public SocketPlaceEndToEnd,
                                public testing::WithParamInterface<UnusableCase> {};

TEST_P(UnusableSocketDirectory, IsLeftAsItIsAndTheCopyListensElsewhere) {
  const std::string ownTemporaryName = tmp + "addribox-" + std::to_string(getuid());
  const std::string ownTemporary = ownTemporaryName + "/";
  PtyOptions options = Options();
  std::string unusable;
  switch (GetParam().place) {
    case Unusable::kRuntimeOpenToOthers:
      ASSERT_EQ(chmod(runtime.c_str(), 0777), 0);
      unusable = runtime;
      break;
    case Unusable::kRuntimeOfAnotherUser:
      unusable = tmp + "their-runtime/";
      other = std::make_unique<AnotherUsersProcess>(
          [&unusable] { return mkdir(unusable.c_str(), 0700) == 0; });
      ASSERT_TRUE(other->Done());
      options.environment["XDG_RUNTIME_DIR"] = unusable;
      break;
    case Unusable::kTemporaryOfAnotherUser:
      other = std::make_unique<AnotherUsersProcess>(
          [&ownTemporary] { return mkdir(ownTemporary.c_str(), 0700) == 0; });
      ASSERT_TRUE(other->Done());
      break;
    case Unusable::kTemporaryALink:
      ASSERT_EQ(mkdir(dir.File("elsewhere").c_str(), 0700), 0);
      ASSERT_EQ(symlink(dir.File("elsewhere").c_str(), ownTemporaryName.c_str()), 0);
      break;
    case Unusable::kTemporaryAFile:
      WriteWholeFile(ownTemporaryName, "a file\n");
      break;
    case Unusable::kTemporaryOpenToOthers:
      ASSERT_EQ(mkdir(ownTemporary.c_str(), 0700), 0);
      ASSERT_EQ(chmod(ownTemporary.c_str(), 0777), 0);
      break;
  }
  const bool runtimeCase = !unusable.empty();
  if (!runtimeCase) {
    unusable = ownTemporary;
    options.environment["XDG_RUNTIME_DIR"] = std::nullopt;
  }
  const std::string unusablePath = unusable.substr(0, unusable.size() - 1);
  const std::string before = WhatStandsAt(unusablePath);

  StartWithKnownPid(options, ownTemporary, [](const std::string&) {});
  const std::string socket = SocketTheShellWasGiven();
  if (runtimeCase) {
    // The runtime directory passed over: the temporary directory's rule.
    ASSERT_EQ(socket, ownTemporary + "ADDRIBOX-" + std::to_string(session->Pid()) + ".$$$");
  } else {
    ASSERT_TRUE(InAFreshDirectory(socket)) << "the shell was given \"" << socket << "\"";
  }
  ExpectAWorkingRendezvousAt(socket, !runtimeCase);
  EXPECT_EQ(WhatStandsAt(unusablePath), before);
}

INSTANTIATE_TEST_SUITE_P(
    Places, UnusableSocketDirectory,
    testing::Values(UnusableCase{"RuntimeOpenToOthers", Unusable::kRuntimeOpenToOthers},
                    UnusableCase{"RuntimeOfAnotherUser", Unusable::kRuntimeOfAnotherUser},
                    UnusableCase{"TemporaryOfAnotherUser", Unusable::kTemporaryOfAnotherUser},
                    UnusableCase{"TemporaryALink", Unusable::kTemporaryALink},
                    UnusableCase{"TemporaryAFile", Unusable::kTemporaryAFile},
                    UnusableCase{"TemporaryOpenToOthers", Unusable::kTemporaryOpenToOthers}),
    [](const testing::TestParamInfo<UnusableCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
