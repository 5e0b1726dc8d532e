// A name the user types always lists: its key entry never has a blank name
// column, which would make it count as a free entry and the next name added
// would take its place.
#include <gtest/gtest.h>

#include "reliability/headless_run.h"
#include "reliability/table_invariants.h"
#include "support/test_program.h"

namespace {

constexpr uint8_t kIns = 82;

TEST(ListedName, LastNameOfACommaAndSpacesStillListsTheName) {
  TempDirectory dir;
  reliability::HeadlessRun run(dir.path);
  // The last name: a comma, a space, twenty more spaces, then "Smith".
  run.PressExtended(kIns);
  run.Type("Ann\r\r, " + std::string(20, ' ') + "Smith\r");
  for (int i = 0; i < 11; ++i) run.Type("\r");
  // A second name added after it must not take its entry.
  run.PressExtended(kIns);
  run.Type("Bob\r\rJones\r");
  for (int i = 0; i < 11; ++i) run.Type("\r");
  run.Type("\x1b");
  ASSERT_EQ(run.Run({"/NOTSR", "/HOME=" + dir.path}), reliability::RunEnd::kEnded);
  ASSERT_FALSE(run.ErrorScreenShown());

  KeyTable saved;
  EXPECT_EQ(reliability::BrokenKeyFile(ReadWholeFile(dir.File("ADDRIBOX.KEY")), &saved), "");
  int names = 0;
  for (int k = 2; k <= kTableEntries && !IsFreeEntry(saved, k); ++k) ++names;
  EXPECT_EQ(names, 2) << "a name was lost from the table";
  EXPECT_EQ(reliability::BrokenRecords(saved, ReadWholeFile(dir.File("ADDRIBOX.DAT"))), "");
}

}  // namespace
