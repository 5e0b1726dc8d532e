// Keeping a contact in the real program: add it by typing, change it,
// delete it; the files byte for byte after each run.
#include <gtest/gtest.h>

#include "e2e/program_session.h"

namespace e2e {
namespace {

std::string ExpectedDataFile(const NameRecord& record) {
  // The first record gets record number 2: record 1's place is never written.
  return std::string(kRecordSize, '\0') + std::string(record.begin(), record.end());
}

void CloseListAndWait(PtySession& session) {
  session.Type(keys::kEsc);
  ASSERT_TRUE(session.WaitForExit()) << session.Dump();
  EXPECT_EQ(session.ExitCode(), 0);
}

TEST(EditingEndToEnd, AddChangeAndDeleteAContact) {
  TempDirectory dir;
  Contact john{.first = "John", .last = "Smith", .title = "Mr", .street = "12 Oak St",
               .city = "Springfield", .state = "IL", .zip = "62701", .phone1 = "3125551234",
               .notes1 = "Friend"};
  KeyTable table;

  {  // Add: Ins, then the twelve fields in form order.
    auto session = StartListWithoutResidence(dir.path);
    session->Type(keys::kInsert);
    ASSERT_TRUE(session->WaitForTextAnywhere(" [Name Details] ")) << session->Dump();
    session->Type("John\rMr\rSmith\r12 Oak St\r\rSpringfield\rIL\r62701\r3125551234\r\r\rFriend\r\r");
    ASSERT_TRUE(session->WaitForText(6, 22, "Smith, John          (312) 555 - 1234"))
        << session->Dump();
    CloseListAndWait(*session);
    EXPECT_EQ(ReadWholeFile(dir.File("ADDRIBOX.DAT")), ExpectedDataFile(RecordOf(john)));
    table.SetEntry(2, "Smith, John         3125551234  2");
    EXPECT_EQ(ReadWholeFile(dir.File("ADDRIBOX.KEY")), KeyFileBytes(table));
    EXPECT_EQ(ReadWholeFile(dir.File("ADDRIBOX.CFG")), "");
  }

  {  // Change the street: Enter keeps every other field as it is.
    auto session = StartListWithoutResidence(dir.path);
    session->Type(keys::kEnter);
    ASSERT_TRUE(session->WaitForTextAnywhere(" [Name Details] ")) << session->Dump();
    session->Type("\r\r\r99 Elm Rd\r\r\r\r\r\r\r\r\r\r\r");
    ASSERT_TRUE(session->WaitUntil([&] { return FormGoneWith(*session, "Smith, John"); }))
        << session->Dump();
    EXPECT_EQ(session->Row(8).find("Name Details"), std::string::npos) << session->Dump();
    CloseListAndWait(*session);
    john.street = "99 Elm Rd";
    EXPECT_EQ(ReadWholeFile(dir.File("ADDRIBOX.DAT")), ExpectedDataFile(RecordOf(john)));
    EXPECT_EQ(ReadWholeFile(dir.File("ADDRIBOX.KEY")), KeyFileBytes(table));
  }

  {  // Delete, answering the question with a small y.
    auto session = StartListWithoutResidence(dir.path);
    session->Type(keys::kDelete);
    ASSERT_TRUE(session->WaitForTextAnywhere("DELETE: Smith, John")) << session->Dump();
    session->Type("y");
    ASSERT_TRUE(session->WaitForText(6, 22, std::string(20, '.'))) << session->Dump();
    CloseListAndWait(*session);
    NameRecord blank;
    blank.fill(' ');
    EXPECT_EQ(ReadWholeFile(dir.File("ADDRIBOX.DAT")), ExpectedDataFile(blank));
    EXPECT_EQ(ReadWholeFile(dir.File("ADDRIBOX.KEY")), KeyFileBytes(KeyTable{}));
  }
}

}  // namespace
}  // namespace e2e
