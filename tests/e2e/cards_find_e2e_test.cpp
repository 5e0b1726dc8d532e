// addribox-cards find beside the real window, open on the same files: it
// never waits for the window, finds the names as last saved, and after the
// window has closed, the names it saved.
#include <gtest/gtest.h>

#include <string>

#include "e2e/program_session.h"
#include "e2e/pty_harness.h"
#include "support/cards_fixture.h"
#include "support/run_command.h"
#include "support/test_program.h"

namespace e2e {
namespace {

TEST(CardsFindBesideTheWindow, FindsTheNamesAsLastSavedWhileTheWindowIsOpen) {
  TempDirectory dir;
  WriteContactFiles(dir.path, {Person("Ada", "Lovelace", "3125550117"), Person("Bob", "Byron")});
  auto session = StartListWithoutResidence(dir.path);
  // Added in the window: its record is written, the key file is saved when
  // the window closes.
  session->Type(keys::kInsert);
  ASSERT_TRUE(session->WaitForTextAnywhere(" [Name Details] ")) << session->Dump();
  session->Type("Cy\r\rZed\r\r\r\r\r\r\r\r\r\r\r\r");
  ASSERT_TRUE(session->WaitUntil([&] { return FormGoneWith(*session, "Zed, Cy"); }))
      << session->Dump();

  CommandResult found = Cards({"find", "--home", dir.path, "--format", "tsv", ""});
  EXPECT_EQ(found.exitStatus, 0) << found.err;
  EXPECT_NE(found.err.find("open in ADDRIBOX's window"), std::string::npos) << found.err;
  EXPECT_NE(found.out.find("Bob\tByron"), std::string::npos) << found.out;
  EXPECT_NE(found.out.find("Ada\tLovelace"), std::string::npos) << found.out;
  EXPECT_EQ(found.out.find("Zed"), std::string::npos) << found.out;
  found = Cards({"find", "--home", dir.path, "(312) 555-0117"});
  EXPECT_EQ(found.exitStatus, 0) << found.err;
  EXPECT_EQ(found.out, "Lovelace, Ada\n(312) 555-0117\n");

  session->Type(keys::kEsc);
  ASSERT_TRUE(session->WaitForExit()) << session->Dump();
  EXPECT_EQ(session->ExitCode(), 0);
  found = Cards({"find", "--home", dir.path, "zed"});
  EXPECT_EQ(found.exitStatus, 0) << found.err;
  EXPECT_EQ(found.out, "Zed, Cy\n");
  EXPECT_EQ(found.err, "");
}

}  // namespace
}  // namespace e2e
