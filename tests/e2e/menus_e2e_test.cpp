// The options menu in the real program: defaults set and saved, a new
// name that gets them, and locating it.
#include <gtest/gtest.h>

#include "records/config_file.h"
#include "e2e/program_session.h"

namespace e2e {
namespace {

// Scans the list's screen rows from the top and returns the first with the arrow in column 21,
// just left of the names. 0 lies outside rows 6 to 21, so a caller polling for a row simply keeps
// waiting.
int HighlightedRow(const PtySession& session) {
  for (int row = 6; row <= 21; ++row) {
    if (session.Text(row, 21, 1) == "→") return row;
  }
  return 0;
}

TEST(MenusEndToEnd, DefaultsGoIntoANewNameThatIsThenLocated) {
  TempDirectory dir;
  std::vector<Contact> contacts;
  for (const char* last : {"Adams", "Baker", "Carter", "Jones", "Keller", "Lee", "Morgan", "Norton",
                           "Snow", "Young"}) {
    contacts.push_back({.first = "Pat", .last = last, .phone1 = "3125550100"});
  }
  WriteContactFiles(dir.path, contacts);
  auto session = StartListWithoutResidence(dir.path);

  session->Type(keys::kF10);
  ASSERT_TRUE(session->WaitForText(17, 29, "Enter an option# ")) << session->Dump();
  session->Type("s");
  ASSERT_TRUE(session->WaitForText(8, 23, " [ Defaults ] ")) << session->Dump();
  session->Type("Springfield\rIL\r62701\r217\rn\rL\r");
  ASSERT_TRUE(session->WaitForText(9, 25, " [ Options Menu ] ")) << session->Dump();
  // The menu is drawn again, to its prompt and the cursor after it, only
  // once the defaults are written.
  ASSERT_TRUE(session->WaitUntil([&] { return OptionsMenuWhole(*session); })) << session->Dump();
  ConfigRecord expected;
  ResetConfigRecord(expected);
  expected.Set(config_field::kCity, "Springfield");
  expected.Set(config_field::kState, "IL");
  expected.Set(config_field::kZip, "62701");
  expected.Set(config_field::kAreaCode, "217");
  expected.Set(config_field::kConfirmDelete, "N");
  EXPECT_EQ(ReadWholeFile(dir.File("ADDRIBOX.CFG")),
            std::string(expected.bytes.begin(), expected.bytes.end()));

  session->Type(keys::kEsc);  // back to the list
  ASSERT_TRUE(session->WaitUntil([&] { return session->Row(12).find("Options") == std::string::npos; }));
  session->Type(keys::kInsert);
  ASSERT_TRUE(session->WaitForTextAnywhere(" [Name Details] ")) << session->Dump();
  // City, state, zip and the area code come from the defaults: Enter keeps them.
  session->Type("Homer\r\rSimpson\r\r\r\r\r\r\r5551234\r\r\r\r\r");
  ASSERT_TRUE(session->WaitForTextAnywhere("Simpson, Homer       (217) 555 - 1234")) << session->Dump();

  session->Type(keys::kHome);
  session->Type(keys::kF10);
  ASSERT_TRUE(session->WaitForText(17, 29, "Enter an option# ")) << session->Dump();
  session->Type("L");
  ASSERT_TRUE(session->WaitForText(9, 25, " [Enter a Name] ")) << session->Dump();
  session->Type("sIM\r");
  // Adams ... Norton fill rows 6 to 13, then Simpson.
  ASSERT_TRUE(session->WaitUntil([&] { return HighlightedRow(*session) == 14; })) << session->Dump();
  EXPECT_EQ(session->Text(14, 22, 14), "Simpson, Homer");

  session->Type(keys::kEsc);
  ASSERT_TRUE(session->WaitForExit()) << session->Dump();
  TestProgram p;
  ASSERT_TRUE(OpenDataFile(p.ctx.records, dir.File("ADDRIBOX.DAT")));
  LoadKeyTable(p.ctx.records, dir.File("ADDRIBOX.KEY"));
  ReadRecord(p.ctx.records, RecordNumberOf(p.ctx.records.keys, 10));
  EXPECT_EQ(GetField(p.ctx.records.buffer, name_field::kLastName), PadRight("Simpson", 40));
  EXPECT_EQ(GetField(p.ctx.records.buffer, name_field::kCity), PadRight("Springfield", 40));
  EXPECT_EQ(GetField(p.ctx.records.buffer, name_field::kState), "IL");
  EXPECT_EQ(GetField(p.ctx.records.buffer, name_field::kZip), "62701    ");
  EXPECT_EQ(GetField(p.ctx.records.buffer, name_field::kPhone1), "2175551234");
  CloseDataFile(p.ctx.records);
}

}  // namespace
}  // namespace e2e
