// ADDRIBOX_PRINTER: the raw byte stream appended to a device or file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "printers/file_printer.h"
#include "printers/host_printer.h"
#include "printing/reports.h"
#include "support/print_fixture.h"
#include "support/test_program.h"

namespace {

class FilePrinterTest : public ::testing::Test {
 protected:
  FilePrinterTest() {
    StoreContacts(p.ctx, p.directory.path, {Named("\x8engstr\x94m", "\x8fsa"), Named("Smith", "Jo")});
    PrintRange(p.ctx.forPrinting, '2', "", "");
    listing_ = p.printer.output;
  }
  // Prints the same names through `printer`; `atErrorScreen` runs at the
  // error window's first wait.
  void PrintThrough(platform::Printer& printer, std::function<void()> atErrorScreen = {}) {
    ProgramContext ctx(p.console, p.frame, printer);
    ClearTextScreen(ctx.ui.screen);
    // The same table and records, on the same open data file.
    ctx.records.keys = p.ctx.records.keys;
    ctx.records.buffer = p.ctx.records.buffer;
    ctx.records.dataFd.Reset(::dup(p.ctx.records.dataFd.Get()));
    p.console.onWait = [&](platform::HeadlessConsole&) {
      ++errorScreens_;
      if (atErrorScreen) std::exchange(atErrorScreen, nullptr)();
    };
    PrintRange(ctx.forPrinting, '2', "", "");
    p.console.onWait = nullptr;
  }

  TestProgram p;
  std::string listing_;
  int errorScreens_ = 0;
};

TEST_F(FilePrinterTest, EnvironmentChoosesAFileThatTakesTheRawBytesAppended) {
  const std::string path = p.directory.File("printer.out");
  ::setenv("ADDRIBOX_PRINTER", path.c_str(), 1);
  std::unique_ptr<platform::Printer> printer = platform::MakeHostPrinter();
  ::unsetenv("ADDRIBOX_PRINTER");
  PrintThrough(*printer);
  PrintThrough(*printer);
  EXPECT_EQ(ReadWholeFile(path), listing_ + listing_);  // CP437 as it is, appended
  EXPECT_NE(listing_.find("\x8engstr\x94m"), std::string::npos);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(errorScreens_, 0);
}

TEST_F(FilePrinterTest, PathThatCannotBeOpenedGivesTheErrorScreenAndRetryPrintsOnce) {
  const std::string dir = p.directory.File("spool");
  platform::FilePrinter printer(dir + "/printer.out");
  p.console.Type("\r", 10);
  PrintThrough(printer, [&] { std::filesystem::create_directory(dir); });
  EXPECT_EQ(errorScreens_, 1);
  EXPECT_EQ(ReadWholeFile(dir + "/printer.out"), listing_);
}

TEST_F(FilePrinterTest, DeviceThatRefusesTheBytesGivesTheErrorScreen) {
  platform::FilePrinter printer("/dev/full");  // every write fails
  p.console.Type("\r", 10);
  p.console.Type("\x1b", 20);
  PrintThrough(printer);
  EXPECT_EQ(errorScreens_, 2);
  EXPECT_EQ(p.CountSounds(AlarmTones()), 2);
}

// A printer file in a directory others can write in: a file another user
// made there, or a link another user put there, would give them the names
// or lead the bytes into some other file of the user's. Either is a
// printer that is not ready; Esc gives up, and nothing is written.
TEST_F(FilePrinterTest, AFileOrLinkOfAnotherUserIsAPrinterThatIsNotReady) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can play the other user";
  const std::string shared = p.directory.File("shared");
  const std::string ownFile = p.directory.File("notes");
  ASSERT_EQ(::chmod(p.directory.path.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  ASSERT_TRUE(MakeFileWithMode(ownFile, "the user's own", 0600));
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "the other user's link to a file of the user's"
                      : "the other user's 0666 file");
    const std::string path = shared + (link ? "/printer-link" : "/printer.out");
    ASSERT_TRUE(AsUser(kOtherUser, [&] {
      return link ? ::symlink(ownFile.c_str(), path.c_str()) == 0
                  : MakeFileWithMode(path, "", 0666);
    }));
    platform::FilePrinter printer(path);
    errorScreens_ = 0;
    p.console.Type("\x1b", p.console.now + 10);
    PrintThrough(printer);
    EXPECT_EQ(errorScreens_, 1);
    EXPECT_EQ(ReadWholeFile(path), link ? "the user's own" : "");
    EXPECT_EQ(ReadWholeFile(ownFile), "the user's own");
  }
}

TEST_F(FilePrinterTest, NoShellEverSeesThePath) {
  const std::string path = p.directory.File("a; touch pwned");
  platform::FilePrinter printer(path);
  PrintThrough(printer);
  EXPECT_EQ(ReadWholeFile(path), listing_);
  EXPECT_FALSE(FileExists("pwned"));
  EXPECT_FALSE(FileExists(p.directory.File("pwned")));
}

// A pipe whose reader is there but takes nothing: after a bounded wait the
// error window; once the reader has caught up, Enter goes on where the
// printing stopped, and the reader gets every byte once.
TEST(FilePrinterPipe, ReaderThatStopsReadingGivesTheErrorScreenAndEnterLosesNothing) {
  TestProgram p;
  StoreContacts(p.ctx, p.directory.path, NumberedNames(40));
  PrintRange(p.ctx.forPrinting, 'L', "", "");
  const std::string listing = p.printer.output;
  const std::string fifo = p.directory.File("printer.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_GT(::fcntl(reader, F_SETPIPE_SZ, 4096), 0);
  ASSERT_GT(listing.size(), 4096u);  // more than the pipe holds
  std::string received;
  const auto drain = [&] {
    char buffer[4096];
    for (ssize_t got; (got = ::read(reader, buffer, sizeof(buffer))) > 0;) received.append(buffer, got);
  };

  platform::FilePrinter printer(fifo);
  ProgramContext ctx(p.console, p.frame, printer);
  // The same table and records, on the same open data file.
  ctx.records.keys = p.ctx.records.keys;
  ctx.records.buffer = p.ctx.records.buffer;
  ctx.records.dataFd.Reset(::dup(p.ctx.records.dataFd.Get()));
  int errorScreens = 0;
  p.console.onWait = [&](platform::HeadlessConsole&) {
    if (errorScreens++ > 0) return;
    drain();
    ASSERT_GT(::fcntl(reader, F_SETPIPE_SZ, 1 << 16), 0);  // room for the rest now
  };
  p.console.Type("\r", 10);
  PrintRange(ctx.forPrinting, 'L', "", "");
  p.console.onWait = nullptr;
  drain();
  ::close(reader);
  EXPECT_EQ(errorScreens, 1);
  EXPECT_EQ(received, listing);
}

}  // namespace
