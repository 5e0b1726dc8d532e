// The opt-in trace of the resident program: with ADDRIBOX_TRACE naming a
// file, pop-ups and Esc leave a line for each moment they pass through;
// without it no file is made; a file it may not take stops the start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "e2e/program_session.h"
#include "e2e/pty_harness.h"
#include "support/test_program.h"

namespace e2e {
namespace {

const std::vector<Contact> kContacts = {Person("John", "Smith", "2125551234")};

// The event words of a trace, in order: each line's second field.
std::vector<std::string> EventsOf(const std::string& trace) {
  std::vector<std::string> events;
  size_t from = 0;
  while (from < trace.size()) {
    const size_t end = std::min(trace.find('\n', from), trace.size());
    const std::string line = trace.substr(from, end - from);
    const size_t word = line.find(' ') + 1;
    events.push_back(line.substr(word, line.find(' ', word) - word));
    from = end + 1;
  }
  return events;
}

bool Holds(const std::vector<std::string>& events, const std::string& event) {
  return std::find(events.begin(), events.end(), event) != events.end();
}

class TraceEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    WriteContactFiles(dir.path, kContacts);
    ASSERT_EQ(mkdir(dir.File("run").c_str(), 0700), 0);
  }
  PtyOptions Options() const {
    PtyOptions options;
    options.workingDirectory = dir.path;
    options.environment["PS1"] = kPrompt;
    options.environment["XDG_RUNTIME_DIR"] = dir.File("run/");
    options.environment["ADDRIBOX_TRACE"] = std::nullopt;
    return options;
  }
  // Reads the program's output until the trace holds `event`.
  bool WaitForEvent(const std::string& event) {
    return session->WaitForFile(
        tracePath, [&](const std::string& trace) { return Holds(EventsOf(trace), event); });
  }

  TempDirectory dir;
  const std::string tracePath = dir.File("trace.log");
  std::unique_ptr<PtySession> session;
};

TEST_F(TraceEndToEnd, PopUpsAndEscLeaveTheirMoments) {
  PtyOptions options = Options();
  options.environment["ADDRIBOX_TRACE"] = tracePath;
  StartResident(session, options);

  // At a fresh prompt: already at a safe point.
  PopUp(*session);
  CloseWindow(*session);
  ASSERT_TRUE(WaitForEvent("popup-end"));
  // A sequence left open, then a character half-written: each is ended.
  struct Unfinished {
    const char* format;
    const char* printed;
  };
  for (const Unfinished& unfinished :
       {Unfinished{"\\033[3", "\x1b[3"}, Unfinished{"\\303", "\xc3"}}) {
    const size_t mark = session->Output().size();
    session->Type(std::string("printf '") + unfinished.format + "'; read x\r");
    // Its bytes come through after the echo of the line's Enter.
    ASSERT_TRUE(session->WaitUntil([&] {
      const size_t enter = session->Output().find('\n', mark);
      return enter != std::string::npos &&
             session->Output().find(unfinished.printed, enter) != std::string::npos;
    })) << session->Dump();
    PopUp(*session);
    CloseWindow(*session);
    session->Type("\r");
    ASSERT_TRUE(session->WaitUntil([&] { return AtFreshPrompt(*session); })) << session->Dump();
  }
  // A resize while the window is up: Esc paints the whole screen anew.
  PopUp(*session);
  const size_t mark = session->Output().size();
  session->Resize(30, 90);
  // The window drawn again at the new size, to its bottom border and shadow.
  ASSERT_TRUE(session->WaitForOutputSince(mark, "<F10=Menu>")) << session->Dump();
  ASSERT_TRUE(session->WaitUntil([&] { return ListWindowWhole(*session); })) << session->Dump();
  CloseWindow(*session);
  ASSERT_TRUE(WaitForEvent("repaint-resize"));

  struct stat status {};
  ASSERT_EQ(stat(tracePath.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  const std::string trace = ReadWholeFile(tracePath);
  const std::vector<std::string> events = EventsOf(trace);
  for (const char* event : {"trace-open", "session-start", "popup", "freeze-safe", "freeze-ended",
                            "freeze-dropped", "popup-start", "esc-state", "popup-end", "resize",
                            "repaint-resize"}) {
    EXPECT_TRUE(Holds(events, event)) << "no " << event << " in\n" << trace;
  }
  EXPECT_EQ(std::count(events.begin(), events.end(), "popup"), 4) << trace;
  // The open sequence's ending and the dropped character are shown escaped.
  EXPECT_NE(trace.find(" freeze-dropped length="), std::string::npos) << trace;
  EXPECT_EQ(trace.find('\x1b'), std::string::npos) << "bytes are escaped";
  EXPECT_NE(trace.find("resize rows=30 columns=90"), std::string::npos) << trace;
}

TEST_F(TraceEndToEnd, WithoutTheVariableNoFileIsMade) {
  const std::vector<std::string> before = FileNamesIn(dir.path);
  StartResident(session, Options());
  PopUp(*session);
  CloseWindow(*session);
  std::vector<std::string> made;
  for (const std::string& name : FileNamesIn(dir.path)) {
    if (std::find(before.begin(), before.end(), name) == before.end()) made.push_back(name);
  }
  // What a pop-up makes without a trace: none of it is one.
  for (const std::string& name : made) {
    EXPECT_EQ(name.find("trace"), std::string::npos) << name;
    EXPECT_EQ(ReadWholeFile(dir.File(name)).find("trace-open"), std::string::npos) << name;
  }
}

TEST_F(TraceEndToEnd, AFileItMayNotTakeStopsTheStart) {
  ASSERT_TRUE(MakeFileWithMode(tracePath, "", 0622));
  PtyOptions options = Options();
  options.environment["ADDRIBOX_TRACE"] = tracePath;
  session = std::make_unique<PtySession>(options);
  ASSERT_TRUE(session->Started());
  ASSERT_TRUE(session->WaitForExit());
  EXPECT_EQ(session->ExitCode(), 1);
  EXPECT_NE(session->Output().find("addribox: ADDRIBOX_TRACE (" + tracePath +
                                   ") may be written by others"),
            std::string::npos)
      << session->Output();
  // Nothing was started or drawn: no banner, no socket, nothing written.
  EXPECT_EQ(session->Output().find("Installed"), std::string::npos);
  EXPECT_TRUE(FileNamesIn(dir.File("run")).empty());
  EXPECT_EQ(ReadWholeFile(tracePath), "");
}

}  // namespace
}  // namespace e2e
