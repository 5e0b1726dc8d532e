// The real program printing to a named pipe that misbehaves: a reader that
// goes away in the middle of a listing, and no reader at all. Either is a
// printer that is not ready: the printer-error window comes up at once,
// nothing dies, and a name added before the print is kept.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e/program_session.h"
#include "e2e/pty_harness.h"
#include "printing/reports.h"
#include "support/test_program.h"

namespace e2e {
namespace {

constexpr const char* kOffLine = "The printer is Off-Line, Out of Paper,";
constexpr const char* kQuestion = "Correct then Press <Enter> OR <Esc> to Quit: ";
constexpr const char* kOptionPrompt = "Enter an option# ";
// The error window is there long before this; a print that hangs is not.
constexpr int kPromptlyMs = 5000;

// Forty names: their listing (some 7000 bytes) is longer than the smallest
// pipe buffer.
std::vector<Contact> FortyContacts() {
  std::vector<Contact> contacts;
  for (int n = 10; n < 50; ++n) {
    Contact contact;
    contact.first = "Pat";
    contact.last = "Name" + std::to_string(n);
    contact.street = "1 Main St";
    contact.city = "Springfield";
    contact.state = "IL";
    contact.zip = "62701";
    contact.phone1 = "3125550100";
    contacts.push_back(contact);
  }
  return contacts;
}

class PrinterFaultsEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    WriteContactFiles(dir.path, FortyContacts());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  }

  void TearDown() override {
    if (reader >= 0) ::close(reader);
  }

  PtyOptions Options(std::vector<std::string> arguments) const {
    PtyOptions options;
    options.arguments = std::move(arguments);
    options.workingDirectory = dir.path;
    options.environment["ADDRIBOX_PRINTER"] = fifo;
    return options;
  }

  void StartWithoutResidence() {
    session = std::make_unique<PtySession>(Options({"/NOTSR", "/HOME=" + dir.path}));
    ASSERT_TRUE(PassBanner(*session)) << session->Dump();
    ASSERT_TRUE(session->WaitForText(5, 22, kListTitle)) << session->Dump();
  }

  // Resident behind a shell, popped up over it.
  void StartResidentAndPopUp() {
    PtyOptions options = Options({});
    options.environment["PS1"] = kPrompt;
    options.environment["ADDRIBOX"] = DefaultProgram();
    options.environment["XDG_RUNTIME_DIR"] = std::nullopt;
    session = std::make_unique<PtySession>(options);
    ASSERT_TRUE(PassBanner(*session)) << session->Dump();
    ASSERT_TRUE(session->WaitForText(1, 1, kPrompt)) << session->Dump();
    ASSERT_TRUE(session->WaitForCursor(1, 5)) << session->Dump();
    ASSERT_NO_FATAL_FAILURE(PopUp(*session));
  }

  // First name, title, last name, then Enter through the other fields
  // (each telephone field takes two). The name comes first in the list.
  void AddHomerAbbot() {
    session->Type(keys::kInsert);
    ASSERT_TRUE(session->WaitForTextAnywhere(" [Name Details] ")) << session->Dump();
    session->Type("Homer\r\rAbbot\r" + std::string(11, '\r'));
    ASSERT_TRUE(session->WaitUntil([&] { return FormGoneWith(*session, "Abbot, Homer"); }))
        << session->Dump();
  }

  // Options menu, print menu, the listing, the whole list, confirmed.
  void PrintListing() {
    session->Type(keys::kF10);
    ASSERT_TRUE(session->WaitForText(17, 29, kOptionPrompt)) << session->Dump();
    session->Type("p");
    ASSERT_TRUE(session->WaitForTextAnywhere(" [ Print Menu ] ")) << session->Dump();
    session->Type("l");
    ASSERT_TRUE(session->WaitForTextAnywhere(" [ Range Selection ] ")) << session->Dump();
    session->Type("\r\r");
    ASSERT_TRUE(session->WaitForText(16, 26, "Press <Enter> to Print ")) << session->Dump();
    session->Type(" ");
  }

  void ExpectErrorWindowPromptly() {
    ASSERT_TRUE(session->WaitForText(14, 17, kQuestion, kPromptlyMs)) << session->Dump();
    EXPECT_EQ(session->Text(11, 17, 38), kOffLine);
    EXPECT_FALSE(session->Exited());
  }

  // Esc at the error window gives the printing up; the options menu is back.
  void GiveUpPrinting() {
    session->Type(keys::kEsc);
    ASSERT_TRUE(session->WaitForText(17, 29, kOptionPrompt)) << session->Dump();
    EXPECT_EQ(session->Text(11, 17, 38).find("Off-Line"), std::string::npos) << session->Dump();
  }

  // From the options menu back to the list, then the list closed.
  void CloseTheList() {
    session->Type(keys::kEsc);
    ASSERT_TRUE(session->WaitUntil([&] { return session->Text(17, 29, 17) != kOptionPrompt; }))
        << session->Dump();
    ASSERT_TRUE(session->WaitForText(5, 22, kListTitle)) << session->Dump();
    session->Type(keys::kEsc);
  }

  // A reader on the pipe whose buffer is as small as the system allows.
  void OpenSmallReader() {
    reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_GT(::fcntl(reader, F_SETPIPE_SZ, 4096), 0);
  }

  // Waits until the printer's first bytes are in the pipe, takes a few of
  // them and goes away while the rest of the listing is still to come.
  void ReadAFewBytesAndClose() {
    pollfd ready{reader, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, kDefaultTimeoutMs), 1) << session->Dump();
    char few[8];
    ASSERT_GT(::read(reader, few, sizeof(few)), 0);
    ::close(reader);
    reader = -1;
  }

  bool KeyFileHasHomer() const {
    return ReadWholeFile(dir.File("ADDRIBOX.KEY")).find("Abbot, Homer") != std::string::npos;
  }

  TempDirectory dir;
  std::string fifo = dir.File("printer.fifo");
  int reader = -1;
  std::unique_ptr<PtySession> session;
};

TEST_F(PrinterFaultsEndToEnd, ReaderThatGoesAwayGivesTheErrorWindowAndKeepsTheNewName) {
  ASSERT_NO_FATAL_FAILURE(StartWithoutResidence());
  ASSERT_NO_FATAL_FAILURE(AddHomerAbbot());
  ASSERT_NO_FATAL_FAILURE(OpenSmallReader());
  ASSERT_NO_FATAL_FAILURE(PrintListing());
  ASSERT_NO_FATAL_FAILURE(ReadAFewBytesAndClose());
  ASSERT_NO_FATAL_FAILURE(ExpectErrorWindowPromptly());
  ASSERT_NO_FATAL_FAILURE(GiveUpPrinting());
  ASSERT_NO_FATAL_FAILURE(CloseTheList());
  ASSERT_TRUE(session->WaitForExit()) << session->Dump();
  EXPECT_EQ(session->TermSignal(), 0);
  EXPECT_EQ(session->ExitCode(), 0);
  EXPECT_TRUE(session->TerminalInCanonicalMode());
  EXPECT_FALSE(session->AlternateScreen());
  EXPECT_TRUE(KeyFileHasHomer());
}

TEST_F(PrinterFaultsEndToEnd, ReaderThatGoesAwayLeavesTheResidentCopyAndTheShell) {
  ASSERT_NO_FATAL_FAILURE(StartResidentAndPopUp());
  ASSERT_NO_FATAL_FAILURE(AddHomerAbbot());
  ASSERT_NO_FATAL_FAILURE(OpenSmallReader());
  ASSERT_NO_FATAL_FAILURE(PrintListing());
  ASSERT_NO_FATAL_FAILURE(ReadAFewBytesAndClose());
  ASSERT_NO_FATAL_FAILURE(ExpectErrorWindowPromptly());
  ASSERT_NO_FATAL_FAILURE(GiveUpPrinting());
  ASSERT_NO_FATAL_FAILURE(CloseTheList());
  ASSERT_TRUE(session->WaitUntil([&] { return session->Text(5, 22, 18) != kListTitle; }))
      << session->Dump();
  session->Type("echo shell-still-here\r");
  EXPECT_TRUE(session->WaitForTextAnywhere("shell-still-here")) << session->Dump();
  EXPECT_TRUE(KeyFileHasHomer());  // saved as the window closed, before the shell ran again
  // The shell's programs get the broken-pipe signal as usual.
  session->Type("(yes; echo yes-ended-$? >&2) | head -n1\r");
  EXPECT_TRUE(session->WaitForTextAnywhere("yes-ended-141")) << session->Dump();
  EXPECT_FALSE(session->Exited());
  session->Type(keys::kAltT);  // still resident
  EXPECT_TRUE(session->WaitForText(5, 22, kListTitle)) << session->Dump();
  session->Kill();
}

TEST_F(PrinterFaultsEndToEnd, PipeWithoutReaderGivesTheErrorWindowAndEnterPrintsOnceThereIsOne) {
  ASSERT_NO_FATAL_FAILURE(StartWithoutResidence());
  ASSERT_NO_FATAL_FAILURE(PrintListing());
  ASSERT_NO_FATAL_FAILURE(ExpectErrorWindowPromptly());

  reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  session->Type(keys::kEnter);
  ASSERT_TRUE(session->WaitForText(17, 29, kOptionPrompt)) << session->Dump();
  std::string printed;
  char buffer[4096];
  for (ssize_t got; (got = ::read(reader, buffer, sizeof(buffer))) > 0;) printed.append(buffer, got);
  ASSERT_NO_FATAL_FAILURE(CloseTheList());
  ASSERT_TRUE(session->WaitForExit()) << session->Dump();
  EXPECT_EQ(session->ExitCode(), 0);

  // The whole listing once, as the same names print on the recording printer.
  TestProgram p;
  ASSERT_TRUE(OpenDataFile(p.ctx.records, dir.File("ADDRIBOX.DAT")));
  LoadKeyTable(p.ctx.records, dir.File("ADDRIBOX.KEY"));
  PrintRange(p.ctx.forPrinting, 'L', "", "");
  CloseDataFile(p.ctx.records);
  EXPECT_EQ(printed, p.printer.output);
}

}  // namespace
}  // namespace e2e
