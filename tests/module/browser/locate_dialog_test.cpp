// Locating a name from the options menu: which entry the typed text leads
// to, where the list then shows it, and the dialog's own screens.
#include "browser/locate_dialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "records/config_file.h"
#include "browser/name_list.h"
#include "browser/options_menu.h"
#include "records/delete_record.h"
#include "records/record_model.h"
#include "support/test_program.h"
#include "toolkit/screen.h"

namespace {

constexpr uint8_t kScanF10 = 68, kScanDown = 80;
constexpr int kFirstListRow = 6, kMarkerColumn = 21;

void PutName(KeyTable& table, int k, const std::string& name, int recordNumber) {
  std::string number = std::to_string(recordNumber);
  number.insert(0, 3 - number.size(), ' ');
  table.SetEntry(k, PadRight(name, 20) + "2125551234" + number);
}

// Keys one second apart, after whatever was queued before, so that each
// comes after the menu has discarded the keys typed ahead.
void PressLater(platform::HeadlessConsole& console, platform::Key key) {
  const double last = console.keys.empty() ? console.now : console.keys.back().at;
  console.PressKey(key, last + 1);
}
void TypeLater(platform::HeadlessConsole& console, std::string_view text) {
  for (char c : text) PressLater(console, platform::Key{static_cast<uint8_t>(c), 0});
}

// A program with its files open and names in its key table.
struct ListProgram {
  explicit ListProgram(const std::vector<std::string>& names, bool recordOnFile = true) {
    OpenConfigFile(p.ctx.config, p.directory.File("ADDRIBOX.CFG"));
    EXPECT_TRUE(OpenDataFile(p.ctx.records, p.directory.File("ADDRIBOX.DAT")));
    for (size_t i = 0; i < names.size(); ++i) {
      PutName(p.ctx.records.keys, int(i) + 2, names[i], int(i) + 1);
    }
    if (recordOnFile) WriteRecord(p.ctx.records, 1);
  }
  ~ListProgram() {
    CloseConfigFile(p.ctx.config);
    CloseDataFile(p.ctx.records);
  }
  // F10, L, the text and Enter; then Esc closes the list. Returns the
  // highlighted entry.
  int Locate(const std::string& text) {
    PressLater(p.console, {0, kScanF10});
    TypeLater(p.console, "L" + text + "\r\x1b");
    EXPECT_EQ(BrowseNames(p.ctx.forBrowser), kActionClose);
    return p.ctx.list.savedListPos + 1;
  }
  int HighlightedScreenRow() const {
    for (int row = kFirstListRow; row < kFirstListRow + kListRows; ++row) {
      if (p.Char(row, kMarkerColumn) == 26) return row;
    }
    return 0;
  }
  TestProgram p;
};

const std::vector<std::string> kFourNames = {"Baker, Ann", "Smith, Joe", "Smythe, Al", "Zed"};

TEST(Locate, LettersInAnyCaseFindTheSameName) {
  struct Case {
    std::string typed;
    int entry;
  };
  const Case cases[] = {
      {"smi", 3}, {"SMI", 3}, {"sMi", 3}, {"Smith, j", 3}, {"smy", 4}, {"b", 2}, {"zED", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ListProgram list(kFourNames);
    EXPECT_EQ(list.Locate(c.typed), c.entry);
    EXPECT_EQ(list.p.CountSounds(LimitTones()), 0);
  }
}

TEST(Locate, ATextNoNameBeginsWithFindsTheNextName) {
  ListProgram list(kFourNames);
  EXPECT_EQ(list.Locate("c"), 3);
  EXPECT_EQ(list.p.CountSounds(LimitTones()), 0);
}

TEST(Locate, ATextAfterEveryNameGoesToTheTopWithTheLimitTone) {
  ListProgram list(kFourNames);
  EXPECT_EQ(list.Locate("zz"), 2);
  EXPECT_EQ(list.HighlightedScreenRow(), kFirstListRow);
  EXPECT_EQ(list.p.CountSounds(LimitTones()), 1);
}

TEST(Locate, AnEmptyTextIsEditedAgain) {
  ListProgram list(kFourNames);
  PressLater(list.p.console, {0, kScanF10});
  TypeLater(list.p.console, "L\r\r");
  PressLater(list.p.console, {0, kScanDown});  // leaves the field empty too
  TypeLater(list.p.console, "smy\r\x1b");
  EXPECT_EQ(BrowseNames(list.p.ctx.forBrowser), kActionClose);
  EXPECT_EQ(list.p.ctx.list.savedListPos + 1, 4);
}

TEST(Locate, TheEntryFoundIsShownOnTheFirstPageOrOnTheFifteenthRow) {
  struct Case {
    int names;
    std::string typed;
    int entry, offset, row;
    int limitTones;
  };
  const Case cases[] = {
      {30, "name 15", 16, 1, 15, 0},  // entry 16: still the first page
      {30, "name 16", 17, 2, 15, 0},  // later entries stand on the 15th row
      {30, "name 25", 26, 11, 15, 0},
      {30, "name 30", 31, 15, 16, 1},  // the last of 20 or more: the last row
      {10, "name 10", 11, 1, 10, 0},   // the last of fewer than 20: silent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.names) + " " + c.typed);
    std::vector<std::string> names;
    for (int i = 1; i <= c.names; ++i) names.push_back((i < 10 ? "Name 0" : "Name ") + std::to_string(i));
    ListProgram list(names);
    EXPECT_EQ(list.Locate(c.typed), c.entry);
    EXPECT_EQ(list.p.ctx.list.savedListOffset, c.offset);
    EXPECT_EQ(list.HighlightedScreenRow(), kFirstListRow + c.row - 1);
    EXPECT_EQ(list.p.CountSounds(LimitTones()), c.limitTones);
  }
}

TEST(Locate, EscLeavesTheListPositionAndReturnsToTheMenu) {
  ListProgram list(kFourNames);
  std::vector<std::string> fieldRows;
  int chirpsWhenDone = 0;
  list.p.console.onWait = [&](platform::HeadlessConsole&) {
    const TextScreen& s = list.p.ctx.ui.screen;
    if (s.cursorRow == 10 && s.cursorColumn == 29 && fieldRows.empty()) {
      for (int row = 9; row <= 11; ++row) fieldRows.push_back(list.p.Text(row, 24, 34));
    }
    chirpsWhenDone = list.p.CountSounds(ChirpTones());
  };
  list.p.console.PressExtended(kScanDown);
  list.p.console.PressExtended(kScanDown);  // entry 4
  PressLater(list.p.console, {0, kScanF10});
  TypeLater(list.p.console, "Lsmi\x1b\x1b\x1b");  // cancel the search, close the menu and the list
  EXPECT_EQ(BrowseNames(list.p.ctx.forBrowser), kActionClose);
  EXPECT_EQ(list.p.ctx.list.savedListPos + 1, 4);
  EXPECT_EQ(chirpsWhenDone, 2);  // the menu came back after the search was cancelled

  ASSERT_EQ(fieldRows.size(), 3u);
  EXPECT_EQ(fieldRows[0], "\xD5 [Enter a Name] " + std::string(16, '\xCD') + "\xB8");
  EXPECT_EQ(fieldRows[1], "\xB3    " + std::string(20, '.') + std::string(8, ' ') + "\xB3");
  // The field editor's key-state indicators take their place on the same
  // edge, over the middle of the hint.
  EXPECT_EQ(fieldRows[2], "\xD4" + std::string(10, '\xCD') + " <Esc" + "\xCDOvr" +
                              std::string(11, '\xCD') + " \xCD\xBE");
}

TEST(Locate, NoNamesOnFileOnlyWhileTheDataFileHasNeverHeldARecord) {
  ListProgram list({}, /*recordOnFile=*/false);
  TestProgram& p = list.p;
  p.console.Type("x", 1.0);  // ends the wait early
  EXPECT_FALSE(LocateDialog(p.ctx.forBrowser));

  EXPECT_EQ(p.Text(9, 24, 18), "\xD5 [Enter a Name] \xCD");
  EXPECT_EQ(p.Text(10, 32, 16), "No Names On File");
  EXPECT_EQ(p.Attr(10, 32), AttributeOf(15 + 16, 0));
  EXPECT_EQ(p.Text(11, 35, 21), std::string(21, '\xCD'));  // no cancel hint
  EXPECT_EQ(p.CountBeeps(), 1);
  ASSERT_EQ(p.console.pauses.size(), 1u);
  EXPECT_EQ(p.console.pauses[0].seconds, 4);
  EXPECT_TRUE(p.console.pauses[0].endedByKey);
  EXPECT_EQ(p.console.keys.size(), 1u);  // the key stays for the menu to discard
}

TEST(Locate, AfterEveryNameIsDeletedTheSearchStillRuns) {
  ListProgram list({"Smith, Joe"});
  TestProgram& p = list.p;
  p.ctx.config.record.Set(config_field::kConfirmDelete, "N");
  DeleteRecord(p.ctx.forRecords, 2);
  ASSERT_TRUE(IsFreeEntry(p.ctx.records.keys, 2));
  ASSERT_GE(DataFileLength(p.ctx.records), kRecordSize);  // the blanked record stays

  EXPECT_EQ(list.Locate("smith"), 2);
  EXPECT_EQ(p.CountBeeps(), 0);
  EXPECT_EQ(p.CountSounds(LimitTones()), 1);
}

// An accented small letter is upper-cased before the search and then
// matches only names written with the capital.
TEST(LocateNameEntry, UpperCasesTheTextButFoldsOnlyAToZInTheNames) {
  const char kSmallE = '\x82', kCapitalE = '\x90';  // é, É
  KeyTable both;
  PutName(both, 2, "Zed", 1);
  PutName(both, 3, std::string(1, kSmallE) + "lan", 2);
  PutName(both, 4, std::string(1, kCapitalE) + "mile", 3);
  KeyTable smallOnly;
  PutName(smallOnly, 2, "Zed", 1);
  PutName(smallOnly, 3, std::string(1, kSmallE) + "lan", 2);

  struct Case {
    const KeyTable* table;
    std::string typed;
    int entry;
  };
  const Case cases[] = {
      {&both, std::string(1, kSmallE), 4},
      {&both, std::string(1, kCapitalE), 4},
      {&both, std::string(1, kCapitalE) + "MI", 4},
      {&smallOnly, std::string(1, kSmallE), 0},  // nothing at or after É
      {&both, "zed", 2},
      {&both, "a", 2},                            // nothing begins with A: the next name
      {&both, " ", 1},  // only the sentinel begins with a space, and it sorts first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(LocateNameEntry(*c.table, c.typed), c.entry);
  }
}

}  // namespace
