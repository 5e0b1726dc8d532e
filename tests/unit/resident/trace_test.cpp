// The opt-in trace: which files it refuses (and why), which it takes, and
// what its lines say.
#include "resident/trace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "resident/shadow_screen.h"
#include "support/test_program.h"

namespace platform {
namespace {

// Exercises OpenTrace and the functions that write trace lines, on real files in a temporary
// directory. OpenTrace hands back a TraceOpening that holds a trace or the text of a refusal, or
// neither for an empty path. The refusal tests run one check over a table of paths; the line tests
// write through the open trace, read the file while it is still open and take it apart with
// LinesOf. So a line has to reach the file without the trace being closed first.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < text.size()) {
    const size_t end = text.find('\n', from);
    // Text after the last newline is left out: "a\nb" gives just "a", so an event written without
    // its newline shows as a wrong count.
    if (end == std::string::npos) break;
    lines.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

struct RefusalCase {
  const char* name;
  // Makes what the trace is to be written to in `directory`; its path.
  std::function<std::string(const std::string& directory)> make;
  const char* why;  // in the refusal
};

const RefusalCase kRefusals[] = {
    {"RelativePath", [](const std::string&) { return std::string("trace.log"); },
     "is not an absolute path"},
    {"SymbolicLink",
     [](const std::string& directory) {
       MakeFileWithMode(directory + "target", "", 0600);
       symlink((directory + "target").c_str(), (directory + "link").c_str());
       return directory + "link";
     },
     "is a symbolic link"},
    {"DanglingSymbolicLink",
     [](const std::string& directory) {
       // Nothing is created under the target's name: the link itself must be noticed, not the
       // missing file behind it.
       symlink((directory + "nothing").c_str(), (directory + "link").c_str());
       return directory + "link";
     },
     "is a symbolic link"},
    {"FifoWithoutReader",
     [](const std::string& directory) {
       // A plain open for writing waits here until a reader comes, so a blocking open would hang
       // the test rather than fail it.
       mkfifo((directory + "fifo").c_str(), 0600);
       return directory + "fifo";
     },
     "is not a regular file"},
    {"Device", [](const std::string&) { return std::string("/dev/null"); },
     "is not a regular file"},
    {"Directory",
     [](const std::string& directory) {
       // Opening a directory for writing already fails, hence this reason and not the one of the
       // FIFO and the device.
       mkdir((directory + "folder").c_str(), 0700);
       return directory + "folder";
     },
     "cannot be opened"},
    {"NoSuchDirectory", [](const std::string& directory) { return directory + "none/trace"; },
     "cannot be opened"},
    {"GroupWritable",
     [](const std::string& directory) {
       // 0620 sets the group's write bit and 0602 below the one for everybody else, so a check of
       // either bit alone fails a row.
       MakeFileWithMode(directory + "trace", "", 0620);
       return directory + "trace";
     },
     "may be written by others"},
    {"WorldWritable",
     [](const std::string& directory) {
       MakeFileWithMode(directory + "trace", "", 0602);
       return directory + "trace";
     },
     "may be written by others"},
};

class TraceRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(TraceRefusal, IsRefusedWithItsReason) {
  TempDirectory dir;
  const std::string path = GetParam().make(dir.path);
  const TraceOpening opening = OpenTrace(path);
  EXPECT_EQ(opening.trace, nullptr);
  EXPECT_NE(opening.refusal.find(std::string("ADDRIBOX_TRACE (") + path + ") " + GetParam().why),
            std::string::npos)
      << opening.refusal;
  EXPECT_EQ(opening.refusal.find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Files, TraceRefusal, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<RefusalCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(TraceOpening, AnotherUsersFileIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  TempDirectory dir;
  const std::string path = dir.File("theirs");
  // Mode 0600 passes the check for foreign writers, so the owner is what remains to refuse.
  ASSERT_TRUE(MakeFileWithMode(path, "", 0600));
  ASSERT_EQ(chown(path.c_str(), kOtherUser, kOtherUser), 0);
  const TraceOpening opening = OpenTrace(path);
  EXPECT_EQ(opening.trace, nullptr);
  EXPECT_NE(opening.refusal.find("belongs to another user"), std::string::npos) << opening.refusal;
}

TEST(TraceOpening, AnEmptyNameIsNoTrace) {
  const TraceOpening opening = OpenTrace("");
  EXPECT_EQ(opening.trace, nullptr);
  EXPECT_EQ(opening.refusal, "");
}

TEST(TraceOpening, ANewFileIsTheUsersAloneWhateverTheMask) {
  TempDirectory dir;
  // With no mask, the permissions OpenTrace asks for reach the file unfiltered. The mask belongs
  // to the whole process, so it is put back before an assertion can leave the test.
  const mode_t mask = umask(0);
  const TraceOpening opening = OpenTrace(dir.File("trace"));
  umask(mask);
  ASSERT_NE(opening.trace, nullptr) << opening.refusal;
  struct stat status {};
  ASSERT_EQ(stat(dir.File("trace").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // regex_match must cover the whole file, so the opening line is the sole content of a new trace.
  EXPECT_TRUE(std::regex_match(ReadWholeFile(dir.File("trace")),
                               std::regex("0\\.\\d{3} trace-open pid=\\d+\n")));
}

TEST(TraceOpening, AnOwnFileOthersMayReadIsAppendedTo) {
  TempDirectory dir;
  ASSERT_TRUE(MakeFileWithMode(dir.File("trace"), "before\n", 0644));
  const TraceOpening opening = OpenTrace(dir.File("trace"));
  ASSERT_NE(opening.trace, nullptr) << opening.refusal;
  const std::vector<std::string> lines = LinesOf(ReadWholeFile(dir.File("trace")));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "before");
}

TEST(TraceLines, EachEventIsOneLineAfterTheTimeAndItsWord) {
  TempDirectory dir;
  TraceOpening opening = OpenTrace(dir.File("trace"));
  ASSERT_NE(opening.trace, nullptr) << opening.refusal;
  Trace* trace = opening.trace.get();
  TraceEvent(trace, "popup-end");
  TraceEvent(trace, "resize", "rows=30 columns=100");
  // The eight bytes hold an escape, a backslash and a byte above ASCII; the length counts them
  // before escaping.
  TraceBytes(trace, "popup-start", std::string("\x1b[0m\\ a\xc3", 8), "neutral=4");
  TraceBytes(trace, "freeze-dropped", "");
  // One byte over the cap: the length tells the true size while the bytes stop at the cap and end
  // in "...".
  TraceBytes(trace, "repaint-resize", std::string(kTraceBytesCap + 1, 'x'));
  TraceCut(trace, "flood", 10, 4096);
  TraceParsed(trace, 65536, 4096);
  const std::vector<std::string> lines = LinesOf(ReadWholeFile(dir.File("trace")));
  const std::vector<std::string> expected = {
      "trace-open pid=" + std::to_string(getpid()),
      "popup-end",
      "resize rows=30 columns=100",
      "popup-start neutral=4 length=8 bytes=\\x1b[0m\\\\ a\\xc3",
      "freeze-dropped length=0 bytes=",
      "repaint-resize length=" + std::to_string(kTraceBytesCap + 1) +
          " bytes=" + std::string(kTraceBytesCap, 'x') + "...",
      "cut kind=flood from=10 to=4096",
      "parsed bytes=65536 fed=4096",
  };
  ASSERT_EQ(lines.size(), expected.size());
  double previous = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[i], match, std::regex("(\\d+\\.\\d{3}) (.*)"))) << lines[i];
    EXPECT_EQ(match[2].str(), expected[i]);
    const double ms = std::stod(match[1].str());
    EXPECT_GE(ms, previous) << "the times only go forward";
    previous = ms;
  }
}

// A flood the shadow cuts short says where in the output it cut, and each
// batch how much of it libvterm was given.
TEST(TraceLines, TheShadowTellsOfItsCutsAndWhatItParsed) {
  TempDirectory dir;
  TraceOpening opening = OpenTrace(dir.File("trace"));
  ASSERT_NE(opening.trace, nullptr) << opening.refusal;
  std::string flood;
  // Adds up to 20890 bytes: 10 lines of 8, 90 of 9, 900 of 10 and 1000 of 11.
  for (int i = 0; i < 2000; ++i) flood += "line " + std::to_string(i) + "\r\n";
  {
    ShadowScreen shadow(25, 80, true, InvalidUtf8::kOneCell, opening.trace.get());
    shadow.Append(flood);
    shadow.Drain();
  }
  // cut and parsed point into this string, so it must be a named variable that outlives them.
  const std::string text = ReadWholeFile(dir.File("trace"));
  std::smatch cut, parsed;
  ASSERT_TRUE(std::regex_search(text, cut, std::regex(" cut kind=lines from=(\\d+) to=(\\d+)\n")))
      << text;
  EXPECT_LT(std::stoul(cut[1]), std::stoul(cut[2]));
  EXPECT_LE(std::stoul(cut[2]), flood.size());
  ASSERT_TRUE(std::regex_search(text, parsed, std::regex(" parsed bytes=(\\d+) fed=(\\d+)\n")))
      << text;
  // All 20890 bytes count as one batch, yet fewer than 5222 of them may be fed to libvterm.
  EXPECT_EQ(std::stoul(parsed[1]), flood.size());
  EXPECT_LT(std::stoul(parsed[2]), flood.size() / 4);
}

TEST(TraceLines, BytesAreEscapedOutsidePrintableAscii) {
  // The length is spelled out because the second byte is a NUL, which would end the literal early.
  // ~ is the last printable character and stays, 0x7f right after it does not.
  EXPECT_EQ(EscapedBytes(std::string("a\0\x7f\x80\xff~ \\", 8)), "a\\x00\\x7f\\x80\\xff~ \\\\");
  EXPECT_EQ(EscapedBytes("abcdef", 3), "abc...");
  // Exactly at the cap nothing is missing, so no dots.
  EXPECT_EQ(EscapedBytes("abc", 3), "abc");
}

}  // namespace
}  // namespace platform
