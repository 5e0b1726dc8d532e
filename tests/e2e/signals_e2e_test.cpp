// Signals from outside at every moment, with the real program in a real
// pseudo-terminal: a stop (SIGTERM, SIGHUP) in either error window or while
// the window is up over the shell runs the closing and ends the program in
// order; a fatal signal, asleep or awake, still gives the user's terminal
// its own modes back; after the general error window over the shell, the
// shell gets an Enter and prompts again.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/program_session.h"
#include "e2e/pty_harness.h"
#include "support/test_program.h"

namespace e2e {
namespace {

constexpr const char* kErrorTitle = " ADDRIBOX !ERROR! ";
constexpr const char* kPrinterQuestion = "Correct then Press <Enter> OR <Esc> to Quit: ";
constexpr const char* kNoKeyTable = "this is no key table";

enum class Mode { kWithoutResidence, kResident };

const char* NameOf(Mode mode) { return mode == Mode::kResident ? "Resident" : "WithoutResidence"; }

std::string SignalName(int signalNumber) {
  switch (signalNumber) {
    case SIGTERM: return "Term";
    case SIGHUP: return "HangUp";
    case SIGSEGV: return "SegmentationFault";
    case SIGABRT: return "Abort";
    default: return std::to_string(signalNumber);
  }
}

// The modes a new terminal starts with: the harness's terminal had them
// before the program ran.
termios FreshTerminalModes() {
  termios modes{};
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
    tcgetattr(slave, &modes);
    close(slave);
    close(master);
  }
  return modes;
}

// How the terminal's modes differ from a fresh terminal's ("" when they do
// not): the flags a raw mode turns off are named.
std::string ModesDifference(const PtySession& session) {
  termios now{};
  if (tcgetattr(session.MasterFd(), &now) != 0) return "no modes to read";
  const termios fresh = FreshTerminalModes();
  std::string difference;
  const struct {
    const char* name;
    tcflag_t termios::*word;
    tcflag_t flag;
  } kFlags[] = {{"icanon", &termios::c_lflag, ICANON}, {"echo", &termios::c_lflag, ECHO},
                {"isig", &termios::c_lflag, ISIG},     {"iexten", &termios::c_lflag, IEXTEN},
                {"opost", &termios::c_oflag, OPOST},   {"icrnl", &termios::c_iflag, ICRNL},
                {"ixon", &termios::c_iflag, IXON}};
  for (const auto& f : kFlags) {
    if ((now.*f.word & f.flag) != (fresh.*f.word & f.flag)) {
      difference += std::string((now.*f.word & f.flag) ? "+" : "-") + f.name + " ";
    }
  }
  if (difference.empty() && (now.c_iflag != fresh.c_iflag || now.c_oflag != fresh.c_oflag ||
                             now.c_lflag != fresh.c_lflag || now.c_cflag != fresh.c_cflag)) {
    difference = "other flags";
  }
  return difference;
}

bool IsSocket(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

// Whether the process `pid` has ended within the time (it need not be our
// child: the shell's parent was the program).
bool ProcessEnds(pid_t pid, int timeoutMs) {
  const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidFd < 0) return errno == ESRCH;
  pollfd fd{pidFd, POLLIN, 0};
  const bool ended = poll(&fd, 1, timeoutMs) == 1;
  close(pidFd);
  return ended;
}

class SignalsEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    WriteContactFiles(dir.path, {Person("John", "Smith")});
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  }

  // A resident copy listens on a socket of its own in the runtime directory.
  std::string SocketPath() const {
    return runtime + "ADDRIBOX-" + std::to_string(session->Pid()) + ".$$$";
  }

  std::string KeyFile() const { return dir.File("ADDRIBOX.KEY"); }

  // Starts the program; without residence up to the list (or what the
  // opening shows instead), resident up to the shell's first prompt.
  PtyOptions OptionsFor(Mode mode) const {
    PtyOptions options;
    options.workingDirectory = dir.path;
    options.environment["ADDRIBOX_PRINTER"] = dir.File("no such directory/printer.out");
    if (mode == Mode::kWithoutResidence) {
      options.arguments = {"/NOTSR", "/HOME=" + dir.path};
    } else {
      options.environment["PS1"] = kPrompt;
      options.environment["XDG_RUNTIME_DIR"] = runtime;
    }
    return options;
  }

  void Start(Mode mode) {
    session = std::make_unique<PtySession>(OptionsFor(mode));
    ASSERT_TRUE(session->Started());
    if (mode == Mode::kResident) {
      ASSERT_TRUE(session->WaitForText(15, 17, kInstallMessage)) << session->Dump();
    }
    ASSERT_TRUE(PassBanner(*session)) << session->Dump();
    if (mode == Mode::kResident) {
      ASSERT_TRUE(session->WaitForText(1, 1, kPrompt)) << session->Dump();
      ASSERT_TRUE(session->WaitForCursor(1, 5)) << session->Dump();
      ASSERT_TRUE(IsSocket(SocketPath()));  // so that its removal can be seen
    }
  }

  // Resident: Alt+T brings up what the opening shows.
  void PopUp(Mode mode) {
    if (mode == Mode::kResident) session->Type(keys::kAltT);
  }

  void WaitForList() {
    ASSERT_TRUE(session->WaitUntil([&] { return ListWindowWhole(*session); })) << session->Dump();
  }

  // Whether `text` is on the screen with the cursor just after it.
  bool CursorAfter(const std::string& text) const {
    const int length = static_cast<int>(text.size());  // ASCII
    for (int column = 1; column + length <= session->Columns() + 1; ++column) {
      if (session->Text(session->CursorRow(), column, length) == text) {
        return session->CursorColumn() == column + length;
      }
    }
    return false;
  }

  // The process ended by its own exit with `exitCode`, the terminal given back.
  void ExpectOrderlyEnd(int exitCode) {
    ASSERT_TRUE(session->WaitForExit()) << session->Dump();
    EXPECT_EQ(session->TermSignal(), 0) << "ended by signal " << session->TermSignal();
    EXPECT_EQ(session->ExitCode(), exitCode);
    EXPECT_EQ(ModesDifference(*session), "");
    EXPECT_FALSE(session->AlternateScreen());
    EXPECT_FALSE(IsSocket(SocketPath()));
  }

  TempDirectory dir;
  const std::string runtime = dir.File("run/");
  std::unique_ptr<PtySession> session;
};

// A stop ends a run without residence with status 0, as it does during the
// banner; a resident copy as it does asleep, with 128 + the signal.
int StatusAfterStop(Mode mode, int signalNumber) {
  return mode == Mode::kResident ? 128 + signalNumber : 0;
}

struct StopCase {
  Mode mode;
  int signalNumber;
};

void PrintTo(const StopCase& c, std::ostream* out) {
  *out << NameOf(c.mode) << " " << SignalName(c.signalNumber);
}

std::string StopCaseName(const testing::TestParamInfo<StopCase>& info) {
  return std::string(NameOf(info.param.mode)) + SignalName(info.param.signalNumber);
}

const StopCase kStopCases[] = {{Mode::kWithoutResidence, SIGTERM},
                               {Mode::kResident, SIGTERM},
                               {Mode::kResident, SIGHUP}};

// ---- A stop inside either error window

class StopInErrorWindow : public SignalsEndToEnd, public testing::WithParamInterface<StopCase> {};

// The signal comes while the general error window sounds its alarm; the
// window is finished, nothing is saved, and the program ends as the stop asks.
TEST_P(StopInErrorWindow, TheGeneralErrorWindowEndsTheProgramInOrder) {
  const StopCase& c = GetParam();
  WriteWholeFile(KeyFile(), kNoKeyTable);
  Start(c.mode);
  PopUp(c.mode);
  ASSERT_TRUE(session->WaitForText(10, 16, kErrorTitle, 15000)) << session->Dump();
  session->Signal(c.signalNumber);
  ExpectOrderlyEnd(StatusAfterStop(c.mode, c.signalNumber));
  EXPECT_EQ(ReadWholeFile(KeyFile()), kNoKeyTable);
}

// Printing to a printer that is not there brings the printer error window
// up over the list; the stop there still runs the closing: the name just
// added is in the key file.
TEST_P(StopInErrorWindow, ThePrinterErrorWindowRunsTheClosing) {
  const StopCase& c = GetParam();
  Start(c.mode);
  PopUp(c.mode);
  WaitForList();
  AddName(*session, "Alpha", "Able");
  session->Type(keys::kF10);
  ASSERT_TRUE(session->WaitForTextAnywhere("Enter an option# ")) << session->Dump();
  session->Type("p");
  ASSERT_TRUE(session->WaitForTextAnywhere("Enter Choice: ")) << session->Dump();
  session->Type("l");
  ASSERT_TRUE(session->WaitForTextAnywhere("From Name: ")) << session->Dump();
  session->Type("\r\r");
  // Shown after the alarm and after the keys typed meanwhile are dropped,
  // with the cursor after it: then Enter counts.
  ASSERT_TRUE(session->WaitUntil([&] { return CursorAfter("Press <Enter> to Print "); }))
      << session->Dump();
  session->Type("\r");
  ASSERT_TRUE(session->WaitForText(14, 17, kPrinterQuestion)) << session->Dump();
  session->Signal(c.signalNumber);
  ExpectOrderlyEnd(StatusAfterStop(c.mode, c.signalNumber));
  EXPECT_NE(ReadWholeFile(KeyFile()).find("Able, Alpha"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Stops, StopInErrorWindow, testing::ValuesIn(kStopCases), StopCaseName);

// ---- A stop while the window is up over the shell

class StopWhileUp : public SignalsEndToEnd, public testing::WithParamInterface<int> {};

// The closing runs (the name is saved, the shell's screen put back), then
// the program ends as it does asleep: the shell hung up, the socket gone.
TEST_P(StopWhileUp, TheClosingRunsAndTheProgramEndsAsAsleep) {
  const int signalNumber = GetParam();
  Start(Mode::kResident);
  session->Type("echo $$ >shell.pid\r");
  ASSERT_TRUE(session->WaitUntil(
      [&] { return session->CursorRow() == 2 && AtFreshPrompt(*session); }))
      << session->Dump();
  const pid_t shell = std::stoi(ReadWholeFile(dir.File("shell.pid")));
  PopUp(Mode::kResident);
  WaitForList();
  AddName(*session, "Homer", "Simpson");
  session->Signal(signalNumber);
  ExpectOrderlyEnd(128 + signalNumber);
  EXPECT_NE(ReadWholeFile(KeyFile()).find("Simpson, Homer"), std::string::npos);
  EXPECT_EQ(session->Row(5).find(kListTitle), std::string::npos) << session->Dump();
  EXPECT_TRUE(AtFreshPrompt(*session)) << session->Dump();
  EXPECT_TRUE(ProcessEnds(shell, kDefaultTimeoutMs)) << "the shell is still running";
}

INSTANTIATE_TEST_SUITE_P(Stops, StopWhileUp, testing::Values(SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                           return SignalName(info.param);
                         });

// ---- A fatal signal, asleep or awake

struct FatalCase {
  bool poppedUp;
  int signalNumber;
};

void PrintTo(const FatalCase& c, std::ostream* out) {
  *out << (c.poppedUp ? "popped up " : "asleep ") << SignalName(c.signalNumber);
}

class FatalSignal : public SignalsEndToEnd, public testing::WithParamInterface<FatalCase> {};

TEST_P(FatalSignal, GivesTheTerminalItsModesBack) {
  const FatalCase& c = GetParam();
  Start(Mode::kResident);
  ASSERT_NE(ModesDifference(*session), "") << "the frame passes keys through raw";
  if (c.poppedUp) {
    PopUp(Mode::kResident);
    WaitForList();
  }
  session->Signal(c.signalNumber);
  ASSERT_TRUE(session->WaitForExit()) << session->Dump();
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // (A sanitizer reports the fault itself and exits.)
  EXPECT_EQ(session->TermSignal(), c.signalNumber);
#endif
  EXPECT_EQ(ModesDifference(*session), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, FatalSignal,
                         testing::Values(FatalCase{false, SIGSEGV}, FatalCase{false, SIGABRT},
                                         FatalCase{true, SIGSEGV}, FatalCase{true, SIGABRT}),
                         [](const testing::TestParamInfo<FatalCase>& info) {
                           return std::string(info.param.poppedUp ? "PoppedUp" : "Asleep") +
                                  SignalName(info.param.signalNumber);
                         });

// ---- A fault on one of the program's own threads

// The thread of process `pid` named `name` (its comm), 0 when there is none.
pid_t ThreadNamed(pid_t pid, const std::string& name) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
  DIR* directory = opendir(tasks.c_str());
  if (!directory) return 0;
  pid_t found = 0;
  while (dirent* entry = readdir(directory)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(tasks + entry->d_name + "/comm");
    std::string threadName;
    if (std::getline(comm, threadName) && threadName == name) found = std::stoi(entry->d_name);
  }
  closedir(directory);
  return found;
}

struct ThreadFaultCase {
  const char* name;
  bool poppedUp;
  std::vector<std::string> threads;  // "" is the main thread
};

void PrintTo(const ThreadFaultCase& c, std::ostream* out) { *out << c.name; }

class ThreadFault : public SignalsEndToEnd, public testing::WithParamInterface<ThreadFaultCase> {};

// The fault is sent to the thread itself, as a fault there is taken there:
// the handler that gives the terminal back runs on that thread, once, even
// when two threads fault together.
TEST_P(ThreadFault, GivesTheTerminalItsModesBack) {
  const ThreadFaultCase& c = GetParam();
  Start(Mode::kResident);
  if (c.poppedUp) {
    PopUp(Mode::kResident);
    WaitForList();
  }
  std::vector<pid_t> targets;
  for (const std::string& thread : c.threads) {
    pid_t tid = session->Pid();
    if (!thread.empty()) {
      ASSERT_TRUE(session->WaitUntil([&] { return (tid = ThreadNamed(session->Pid(), thread)); }))
          << "no thread " << thread;
    }
    targets.push_back(tid);
  }
  for (pid_t tid : targets) syscall(SYS_tgkill, session->Pid(), tid, SIGSEGV);
  ASSERT_TRUE(session->WaitForExit()) << session->Dump();
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_EQ(session->TermSignal(), SIGSEGV);
#endif
  EXPECT_EQ(ModesDifference(*session), "");
  if (c.poppedUp) {
    EXPECT_FALSE(session->AlternateScreen());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Threads, ThreadFault,
    testing::Values(ThreadFaultCase{"ShadowParserAsleep", false, {"shadow-parser"}},
                    ThreadFaultCase{"ShadowParserPoppedUp", true, {"shadow-parser"}},
                    ThreadFaultCase{"BusyAnswersPoppedUp", true, {"busy-answers"}},
                    ThreadFaultCase{"ShadowParserAndMain", false, {"shadow-parser", ""}},
                    ThreadFaultCase{"BusyAnswersAndMain", true, {"busy-answers", ""}}),
    [](const testing::TestParamInfo<ThreadFaultCase>& info) { return info.param.name; });

// ---- No event descriptor for the shadow

// The names in the runtime directory (the copy's socket would be there).
std::vector<std::string> NamesIn(const std::string& directoryPath) {
  std::vector<std::string> names;
  DIR* directory = opendir(directoryPath.c_str());
  if (!directory) return names;
  while (dirent* entry = readdir(directory)) {
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  closedir(directory);
  return names;
}

// Every eventfd fails (strace injects the error): the first sleep says why
// it cannot go on and ends with status 1, the terminal given back and the
// socket gone, instead of passing through until the shadow fills and then
// reading the shell no more.
TEST_F(SignalsEndToEnd, WithoutAnEventDescriptorTheFirstSleepEndsInOrder) {
  constexpr const char* kStrace = "/usr/bin/strace";
  if (access(kStrace, X_OK) != 0) GTEST_SKIP() << "no strace";
  PtyOptions options = OptionsFor(Mode::kResident);
  options.program = kStrace;
  options.arguments = {"-f", "-qq", "-o", "/dev/null", "-e", "trace=eventfd2",
                       "-e", "inject=eventfd2:error=EMFILE", DefaultProgram()};
#if defined(__SANITIZE_ADDRESS__)
  // The leak check stops the program's threads through ptrace, which a
  // program strace already traces cannot take (it would end with status 1).
  const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
  options.environment["ASAN_OPTIONS"] =
      std::string(sanitizerOptions ? sanitizerOptions : "") + ":detect_leaks=0";
#endif
  session = std::make_unique<PtySession>(options);
  ASSERT_TRUE(session->Started());
  ASSERT_TRUE(session->WaitForText(15, 17, kInstallMessage)) << session->Dump();
  ASSERT_TRUE(PassBanner(*session)) << session->Dump();
  ASSERT_TRUE(session->WaitForExit()) << session->Dump();
  EXPECT_EQ(session->ExitCode(), 1);
  EXPECT_NE(session->Output().find("could not be made: Too many open files"), std::string::npos)
      << session->Dump();
  EXPECT_EQ(ModesDifference(*session), "");
  EXPECT_EQ(NamesIn(runtime), std::vector<std::string>{});
}

// ---- The general error window over the shell

// The window stays, and the shell gets an Enter: its prompt comes back
// below the window, and it goes on as before until it ends.
TEST_F(SignalsEndToEnd, AfterTheGeneralErrorWindowTheShellPromptsAgain) {
  WriteWholeFile(KeyFile(), kNoKeyTable);
  Start(Mode::kResident);
  PopUp(Mode::kResident);
  ASSERT_TRUE(session->WaitForText(12, 17, "Error# 54", 15000)) << session->Dump();
  ASSERT_TRUE(session->WaitUntil([&] { return AtFreshPrompt(*session); })) << session->Dump();
  EXPECT_GT(session->CursorRow(), 14) << session->Dump();
  EXPECT_EQ(session->Text(10, 16, 18), kErrorTitle);
  ASSERT_TRUE(session->WaitOutside([&] { return !IsSocket(SocketPath()); })) << session->Dump();
  session->Type("exit 3\r");
  ASSERT_TRUE(session->WaitForExit()) << session->Dump();
  EXPECT_EQ(session->ExitCode(), 3);
  EXPECT_EQ(ModesDifference(*session), "");
  EXPECT_EQ(ReadWholeFile(KeyFile()), kNoKeyTable);
}

}  // namespace
}  // namespace e2e
