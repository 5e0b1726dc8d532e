// GNU screen as the user's terminal (inside a private tmux, read from
// outside) holds a lone Esc back, while the program in its window has mouse
// reporting on, until the next key comes: it cannot tell the key from the
// start of a mouse report. The program behind the window must still get
// exactly the keys typed outside it, read as screen delivers them: the same
// reads as in screen without ADDRIBOX, the window's keys left out.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "e2e/outer_terminal.h"
#include "e2e/program_session.h"
#include "support/run_command.h"
#include "support/test_program.h"

namespace e2e {
namespace {

constexpr const char* kScreenName = "held-esc";

// Turns mouse reporting on (the modes its argument names) and shows each
// read of its input in brackets, ESC as ^[, on the row the cursor is on.
constexpr const char* kProbe = R"(import os, sys, tty
tty.setraw(0)
os.write(1, b"\x1b[?" + sys.argv[1].encode() + b"hready:")
while True:
    data = os.read(0, 1024)
    os.write(1, b"[" + data.replace(b"\x1b", b"^[") + b"]")
)";

// What the probe shows: its row from "ready:" to the cursor.
std::string ProbeShows(const OuterScreen& screen) {
  const std::string row = screen.Text(screen.cursorRow, 1, screen.cursorColumn - 1);
  const size_t ready = row.find("ready:");
  return ready == std::string::npos ? "" : row.substr(ready + 6);
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// screen in a private tmux, its sockets in the test's folder; with
// autodetach off it ends with its terminal instead of staying detached.
class ScreenInTmux {
 public:
  ScreenInTmux(const TempDirectory& dir, const std::vector<std::string>& program)
      : screenDir_(dir.File("screens")) {
    mkdir(screenDir_.c_str(), 0700);
    mkdir(dir.File("run").c_str(), 0700);
    const std::string screenrc = dir.File("screenrc");
    std::ofstream(screenrc) << "startup_message off\nautodetach off\n";
    std::ofstream(dir.File("probe.py")) << kProbe;
    OuterTerminalOptions options;
    options.directory = dir.path;
    options.program = "screen";
    options.arguments = {"-c", screenrc, "-S", kScreenName};
    options.arguments.insert(options.arguments.end(), program.begin(), program.end());
    options.environment = {{"HOME", dir.path},
                           {"PS1", kPrompt},
                           {"SCREENDIR", screenDir_},
                           {"XDG_RUNTIME_DIR", dir.File("run")}};
    terminal = std::make_unique<OuterTerminal>(options);
  }
  ~ScreenInTmux() {
    CommandInput input;
    input.environment["SCREENDIR"] = screenDir_;
    RunCommand({"screen", "-S", kScreenName, "-X", "quit"}, input);
  }

  std::unique_ptr<OuterTerminal> terminal;

 private:
  std::string screenDir_;
};

// Types `keys` and waits until the probe shows what it read of them.
void TypeAndSee(OuterTerminal& terminal, const std::string& keys, const std::string& shown) {
  ASSERT_TRUE(terminal.Type(keys));
  ASSERT_TRUE(terminal.WaitUntil([&](const OuterScreen& s) { return EndsWith(ProbeShows(s), shown); }))
      << terminal.Dump();
}

// Text, then (with ADDRIBOX) Alt+T and the Esc that closes the window, then
// text with a lone Esc for the probe, as vim's insert mode is left: what
// the probe read, once screen has given it everything held back.
void ProbeReads(const std::string& mouseModes, bool withWindow, std::string& reads) {
  TempDirectory dir;
  const std::string probe = "python3 " + dir.File("probe.py") + " '" + mouseModes + "'";
  std::vector<std::string> program = {"/bin/sh", "-c", probe};
  if (withWindow) {
    WriteContactFiles(dir.path, {Person("John", "Smith", "2125551234")});
    program = {DefaultProgram()};
  }
  ScreenInTmux screen(dir, program);
  OuterTerminal& terminal = *screen.terminal;
  ASSERT_TRUE(terminal.Started());
  if (withWindow) {
    ASSERT_TRUE(terminal.WaitForText(15, 17, kInstallMessage)) << terminal.Dump();
    // Keys in the banner's first five seconds do not count: they pass first.
    ASSERT_TRUE(terminal.WaitForStill(5300, 9000)) << terminal.Dump();
    ASSERT_TRUE(terminal.Type(" "));
    ASSERT_TRUE(terminal.WaitForText(1, 1, kPrompt)) << terminal.Dump();
    ASSERT_TRUE(terminal.Type(probe + "\r"));
  }
  ASSERT_TRUE(terminal.WaitUntil([](const OuterScreen& s) {
    return s.Text(s.cursorRow, 1, s.cursorColumn - 1).find("ready:") != std::string::npos;
  })) << terminal.Dump();

  TypeAndSee(terminal, "hello ", "[hello ]");
  if (withWindow) {
    ASSERT_TRUE(terminal.Type(keys::kAltT));
    ASSERT_TRUE(terminal.WaitForText(5, 22, kListTitle)) << terminal.Dump();
    ASSERT_TRUE(terminal.WaitForStill(200));
    ASSERT_TRUE(terminal.Type(keys::kEsc));
    const auto windowGone = [](const OuterScreen& s) { return s.Text(5, 22, 18) != kListTitle; };
    if (!terminal.WaitUntil(windowGone, 2000)) {
      ADD_FAILURE() << "the first Esc did not close the window";
      ASSERT_TRUE(terminal.Type(keys::kEsc));  // as the user would, again
      ASSERT_TRUE(terminal.WaitUntil(windowGone)) << terminal.Dump();
    }
  }
  TypeAndSee(terminal, "wor", "wor]");
  ASSERT_TRUE(terminal.Type(keys::kEsc));
  ASSERT_TRUE(terminal.WaitForStill(200));
  TypeAndSee(terminal, "ld", "ld]");
  // Longer than screen holds a key back.
  ASSERT_TRUE(terminal.WaitForStill(800));
  reads = ProbeShows(terminal.Last());
}

struct MouseCase {
  const char* name;
  const char* modes;  // DECSET's parameters
};

void PrintTo(const MouseCase& mouse, std::ostream* out) { *out << mouse.name; }

class HeldEsc : public testing::TestWithParam<MouseCase> {};

TEST_P(HeldEsc, TheProgramBehindReadsOnlyTheKeysTypedOutsideTheWindow) {
  if (!HasProgram("screen")) GTEST_SKIP() << "GNU screen is not installed";
  std::string alone, behindTheWindow;
  ProbeReads(GetParam().modes, false, alone);
  if (HasFatalFailure()) return;
  // screen held the lone Esc until the next key: one read.
  ASSERT_EQ(alone, "[hello ][wor][^[ld]");
  ProbeReads(GetParam().modes, true, behindTheWindow);
  if (HasFatalFailure()) return;
  EXPECT_EQ(behindTheWindow, alone);
}

INSTANTIATE_TEST_SUITE_P(Mouse, HeldEsc,
                         testing::Values(MouseCase{"Clicks", "1000"},
                                         MouseCase{"DragsInSgrReports", "1002;1006"}),
                         [](const testing::TestParamInfo<MouseCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace e2e
