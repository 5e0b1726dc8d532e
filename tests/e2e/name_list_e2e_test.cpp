// The name list in the real program: sorted names with their telephone
// numbers, the highlight moving, and the key file saved in list order.
#include <gtest/gtest.h>

#include "e2e/program_session.h"
#include "records/name_ordering.h"

namespace e2e {
namespace {

const std::vector<Contact> kDozen = {
    {.first = "Ann", .last = "Snow", .phone1 = "3125550101"},
    {.first = "Al", .last = "Smithers", .phone1 = "   5550102"},
    {.first = "John", .last = "Smith", .phone1 = "2125551234"},
    {.first = "Zoe", .last = "adams", .phone1 = "4155550103"},
    {.first = "Bea", .last = "Baker", .phone1 = "6175550104"},
    {.first = "Cy", .last = "Young", .phone1 = "7185550105"},
    {.first = "Di", .last = "Morgan", .phone1 = "2025550106"},
    {.first = "Ed", .last = "Norton", .phone1 = "3055550107"},
    {.first = "Flo", .last = "Jones", .phone1 = "5035550108"},
    {.first = "Gus", .last = "Keller", .phone1 = "6025550109"},
    {.first = "Hal", .last = "Lee", .phone1 = "7025550110"},
    {.first = "Ivy", .last = "Carter", .phone1 = "8015550111"},
};

// The list's rows as the program shows them, sorted.
const char* kSortedRows[] = {
    "adams, Zoe           (415) 555 - 0103", "Baker, Bea           (617) 555 - 0104",
    "Carter, Ivy          (801) 555 - 0111", "Jones, Flo           (503) 555 - 0108",
    "Keller, Gus          (602) 555 - 0109", "Lee, Hal             (702) 555 - 0110",
    "Morgan, Di           (202) 555 - 0106", "Norton, Ed           (305) 555 - 0107",
    "Smith, John          (212) 555 - 1234", "Smithers, Al         (   ) 555 - 0102",
    "Snow, Ann            (312) 555 - 0101", "Young, Cy            (718) 555 - 0105",
};

int HighlightedRow(const PtySession& session) {
  for (int row = 6; row <= 21; ++row) {
    if (session.Text(row, 21, 1) == "→") return row;
  }
  return 0;
}

TEST(NameListEndToEnd, SortedNamesMoveTheHighlightAndTheKeyFileIsSavedInOrder) {
  TempDirectory dir;
  WriteContactFiles(dir.path, kDozen);
  auto session = StartListWithoutResidence(dir.path);
  ASSERT_TRUE(session->WaitForText(6, 22, kSortedRows[0])) << session->Dump();
  for (int i = 0; i < 12; ++i) EXPECT_EQ(session->Text(6 + i, 22, 37), kSortedRows[i]);
  EXPECT_EQ(session->Text(18, 22, 20), std::string(20, '.'));
  EXPECT_EQ(HighlightedRow(*session), 6);
  // The highlighted row is light grey on black, the others black on grey.
  EXPECT_EQ(session->CellAt(6, 22).background.index, 0);
  EXPECT_EQ(session->CellAt(7, 22).background.index, 7);

  session->Type(keys::kDown);
  session->Type(keys::kDown);
  ASSERT_TRUE(session->WaitUntil([&] { return HighlightedRow(*session) == 8; })) << session->Dump();
  session->Type(keys::kUp);
  ASSERT_TRUE(session->WaitUntil([&] { return HighlightedRow(*session) == 7; }));
  session->Type("s");  // the first name beginning with S
  ASSERT_TRUE(session->WaitUntil([&] { return HighlightedRow(*session) == 14; })) << session->Dump();
  session->Type("K");
  ASSERT_TRUE(session->WaitUntil([&] { return HighlightedRow(*session) == 10; }));

  session->Type(keys::kEsc);
  ASSERT_TRUE(session->WaitForExit()) << session->Dump();
  EXPECT_EQ(session->ExitCode(), 0);
  EXPECT_FALSE(session->AlternateScreen());

  // The key file holds the names in list order, each with its record number.
  TestProgram p;
  LoadKeyTable(p.ctx.records, dir.File("ADDRIBOX.KEY"));
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(std::string(p.ctx.records.keys.Entry(2 + i), 20),
              PadRight(std::string(kSortedRows[i]).substr(0, 20), 20));
  }
  KeyTable sorted = p.ctx.records.keys;
  SortNames(sorted);
  EXPECT_EQ(sorted.block, p.ctx.records.keys.block);
}

}  // namespace
}  // namespace e2e
