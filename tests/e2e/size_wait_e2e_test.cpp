// The real program in a terminal shrunk below 80 x 25 while its window is
// up, alone (/NOTSR) and popped up over the shell: the screen shows only the
// message, fitted to the terminal; keys typed meanwhile never reach the
// window, also not once the terminal is large again; Esc may end the wait.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e/program_session.h"
#include "support/test_program.h"

namespace e2e {
namespace {

// Every key the list and its dialogs act on, Esc aside: Del and its yes,
// Enter, Ins, F10, the arrows, letters, an Alt key.
constexpr const char* kKeysButEsc = "\x1b[3~y\rY\x1b[2~\x1b[21~\x1b[B\x1b[Aabc\x1bx\x1b[3~Y";

// What a person sees: the characters of every row, and every cell of the
// list's window with its colours (a blank is its background: a space and a
// cleared cell look the same).
std::vector<std::string> Seen(const PtySession& session) {
  std::vector<std::string> seen;
  for (int row = 1; row <= session.Rows(); ++row) seen.push_back(session.Row(row));
  for (int row = 5; row <= 23; ++row) {
    for (int column = 20; column <= 62; ++column) {
      const Cell cell = session.CellAt(row, column);
      const bool blank = (cell.text.empty() || cell.text == " ") && !cell.reverse;
      seen.push_back(std::to_string(row) + "," + std::to_string(column) + " " +
                     (blank ? "blank on #" + std::to_string(cell.background.index) : Describe(cell)));
    }
  }
  return seen;
}

struct WaitCase {
  const char* name;
  bool resident;
};

class SizeWaitEndToEnd : public testing::TestWithParam<WaitCase> {
 protected:
  void SetUp() override {
    WriteContactFiles(dir.path, {Person("Carol", "Carter", "2125550101"),
                                 Person("Dave", "Dunn", "2125550102"),
                                 Person("Erin", "Ellis", "2125550103")});
    keyFile = ReadWholeFile(dir.File("ADDRIBOX.KEY"));
    dataFile = ReadWholeFile(dir.File("ADDRIBOX.DAT"));
    if (!GetParam().resident) {
      session = StartListWithoutResidence(dir.path);
      return;
    }
    const std::string runtime = dir.File("run");
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    PtyOptions options;
    options.arguments = {"/HOME=" + dir.path};
    options.workingDirectory = dir.path;
    options.environment["PS1"] = kPrompt;
    options.environment["XDG_RUNTIME_DIR"] = runtime;
    StartResident(session, options);
    ASSERT_NO_FATAL_FAILURE(PopUp(*session));
  }

  // The screen holds the message's lines from the top left, and nothing else.
  void ExpectOnlyTheMessage(const std::vector<std::string>& lines) {
    const int columns = session->Columns();
    const auto wholeMessage = [&] {
      for (int row = 1; row <= session->Rows(); ++row) {
        std::string wanted = row <= static_cast<int>(lines.size()) ? lines[row - 1] : "";
        wanted.resize(static_cast<size_t>(columns), ' ');
        if (session->Row(row) != wanted) return false;
      }
      return true;
    };
    // The message is written whole in one go, its last line last.
    ASSERT_TRUE(session->WaitUntil(wholeMessage)) << session->Dump();
    for (int row = 1; row <= session->Rows(); ++row) {
      std::string wanted = row <= static_cast<int>(lines.size()) ? lines[row - 1] : "";
      wanted.resize(static_cast<size_t>(columns), ' ');
      EXPECT_EQ(session->Row(row), wanted) << "row " << row << "\n" << session->Dump();
    }
  }

  void ExpectFilesAsBefore() {
    EXPECT_EQ(ReadWholeFile(dir.File("ADDRIBOX.KEY")), keyFile) << "the key file";
    EXPECT_EQ(ReadWholeFile(dir.File("ADDRIBOX.DAT")), dataFile) << "the data file";
  }

  TempDirectory dir;
  std::unique_ptr<PtySession> session;
  std::string keyFile, dataFile;
};

TEST_P(SizeWaitEndToEnd, KeysTypedWhileTooSmallNeverReachTheWindow) {
  ASSERT_TRUE(session->WaitUntil([&] { return ListWindowWhole(*session); })) << session->Dump();
  const std::vector<std::string> before = Seen(*session);

  session->Resize(10, 40);
  ASSERT_NO_FATAL_FAILURE(ExpectOnlyTheMessage(
      {"ADDRIBOX needs a terminal of at least", "80 x 25; this one is 40 x 10."}));
  // Each key is taken and dropped: nothing is drawn for it.
  session->Type(keys::kDelete);
  EXPECT_TRUE(session->ExpectNothingMoreWithin(300)) << session->Dump();
  session->Type("y");
  EXPECT_TRUE(session->ExpectNothingMoreWithin(300)) << session->Dump();
  session->Type(kKeysButEsc);
  EXPECT_TRUE(session->ExpectNothingMoreWithin(300)) << session->Dump();
  ASSERT_NO_FATAL_FAILURE(ExpectOnlyTheMessage(
      {"ADDRIBOX needs a terminal of at least", "80 x 25; this one is 40 x 10."}));

  session->Resize(3, 20);
  ASSERT_NO_FATAL_FAILURE(ExpectOnlyTheMessage({"ADDRIBOX needs", "80 x 25; this one is", "20 x 3."}));
  session->Type(keys::kDelete);
  session->Type("y");
  EXPECT_TRUE(session->ExpectNothingMoreWithin(300)) << session->Dump();
  EXPECT_FALSE(session->Exited());
  ExpectFilesAsBefore();

  session->Resize(25, 80);
  ASSERT_TRUE(session->WaitForText(5, 22, kListTitle)) << session->Dump();
  ASSERT_TRUE(session->WaitUntil([&] { return Seen(*session) == before; })) << session->Dump();
  const std::vector<std::string> after = Seen(*session);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i], before[i]) << session->Dump();
  ExpectFilesAsBefore();

  if (GetParam().resident) {
    ASSERT_NO_FATAL_FAILURE(CloseWindow(*session));
  } else {
    session->Type(keys::kEsc);
    ASSERT_TRUE(session->WaitForExit()) << session->Dump();
    EXPECT_EQ(session->ExitCode(), 0);
  }
  ExpectFilesAsBefore();
}

TEST_P(SizeWaitEndToEnd, EscEndsTheWait) {
  session->Resize(10, 40);
  ASSERT_NO_FATAL_FAILURE(ExpectOnlyTheMessage(
      {"ADDRIBOX needs a terminal of at least", "80 x 25; this one is 40 x 10."}));
  session->Type(kKeysButEsc);
  EXPECT_TRUE(session->ExpectNothingMoreWithin(300)) << session->Dump();
  session->Type(keys::kEsc);
  if (GetParam().resident) {
    ASSERT_TRUE(session->WaitForTextAnywhere(kPrompt)) << session->Dump();
    ASSERT_TRUE(session->WaitUntil([&] { return AtFreshPrompt(*session); })) << session->Dump();
    session->Type("echo shell-still-here\r");
    EXPECT_TRUE(session->WaitForTextAnywhere("shell-still-here")) << session->Dump();
    EXPECT_FALSE(session->WaitForTextAnywhere("needs", 300)) << session->Dump();
  } else {
    ASSERT_TRUE(session->WaitForExit()) << session->Dump();
    EXPECT_EQ(session->ExitCode(), 0);
  }
  ExpectFilesAsBefore();
}

INSTANTIATE_TEST_SUITE_P(Modes, SizeWaitEndToEnd,
                         testing::Values(WaitCase{"Alone", false}, WaitCase{"Resident", true}),
                         [](const testing::TestParamInfo<WaitCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace e2e
