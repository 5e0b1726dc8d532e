// The defaults dialog: what it shows, what it stores in memory and when it
// writes the configuration file; and what the stored defaults do to new
// records, listed names and deletions.
#include "browser/defaults_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "records/config_file.h"
#include "records/delete_record.h"
#include "records/record_form.h"
#include "records/record_model.h"
#include "support/test_program.h"
#include "toolkit/screen.h"

namespace {

// Scan codes of keys that have no character; they are queued through PressExtended, while Enter
// and Esc are typed as \r and \x1b.
constexpr uint8_t kScanUp = 72, kScanDown = 80, kScanDel = 83;
const uint8_t kLabelAttribute = AttributeOf(7, 0);
// Adding 16 to the foreground colour asks for blinking, so this is white (15) that blinks on
// black.
const uint8_t kBlinkingAttribute = AttributeOf(15 + 16, 0);

// Where each entry is edited: row, column, width.
struct EntryPlace {
  int row, column, width;
};
// The index is the entry's number, in the order Enter walks through them. Widths are those on the
// screen: the city shows 20 columns, though the record keeps 40.
constexpr EntryPlace kPlaces[] = {
    {10, 35, 20}, {11, 35, 2}, {12, 35, 9}, {13, 35, 3}, {15, 43, 1}, {16, 49, 1}};

// The 64 bytes of a record nobody has filled in: 40 city + 2 state + 9 zip + 3 area code = 54
// blanks, then the two answers at offsets 54 and 55, then 8 bytes that belong to no entry.
const std::string kNewUserRecord = std::string(54, ' ') + "YL" + std::string(8, ' ');

// Gives the raw code page 437 bytes, so frame characters are compared as escapes such as \xCD. The
// caller keeps the span within one row.
std::string TextOn(const TextScreen& screen, int row, int column, int length) {
  std::string text;
  for (int c = column; c < column + length; ++c) text += char(screen.cells[CellOffset(row, c)]);
  return text;
}
// A cell is two bytes, the character and then its attribute.
uint8_t AttrOn(const TextScreen& screen, int row, int column) {
  return screen.cells[CellOffset(row, column) + 1];
}
// The entry whose field the cursor stands on (0-5), or -1.
int EntryUnderCursor(const TextScreen& screen) {
  // Only a field's first column counts: a cursor further into the field gives -1, so ask this
  // before anything is typed there.
  for (int i = 0; i < 6; ++i) {
    if (screen.cursorRow == kPlaces[i].row && screen.cursorColumn == kPlaces[i].column) return i;
  }
  return -1;
}

struct DefaultsTest : ::testing::Test {
  void SetUp() override {
    OpenConfigFile(p.ctx.config, ConfigPath());
    // Every key is queued at once, so each wait reads exactly one key.
    p.console.onWait = [this](platform::HeadlessConsole&) { waits.push_back(p.ctx.ui.screen); };
  }
  void TearDown() override {
    // This runs after every test, also those that never opened the data file, so both closings
    // must bear a file that is not open.
    CloseConfigFile(p.ctx.config);
    CloseDataFile(p.ctx.records);
  }
  std::string ConfigPath() const { return p.directory.File("ADDRIBOX.CFG"); }
  std::string ConfigBytes() const { return ReadWholeFile(ConfigPath()); }
  // Compared with ConfigBytes(), this tells what an Enter only stored from what was also written.
  std::string InMemory() const {
    return std::string(p.ctx.config.record.bytes.begin(), p.ctx.config.record.bytes.end());
  }
  void Press(uint8_t scan, int times = 1) {
    for (int i = 0; i < times; ++i) p.console.PressExtended(scan);
  }
  // The next pop-up's opening of the configuration record.
  void ReopenConfig() {
    CloseConfigFile(p.ctx.config);
    OpenConfigFile(p.ctx.config, ConfigPath());
    // The reset comes before the read: with a file still empty, values confirmed but never written
    // must give way to the new user's record.
    ResetConfigRecord(p.ctx.config.record);
    ReadConfigRecord(p.ctx.config);
  }
  TestProgram p;
  // waits[n] is the screen before key n + 1 is read, so waits[0] shows the dialog untouched. What
  // the last key does is not in here, as no wait follows it.
  std::vector<TextScreen> waits;  // the screen at each wait for a key
};

TEST_F(DefaultsTest, NewUserSeesBlankDefaultsYAndLAndEscWritesNothing) {
  const TextScreen before = p.ctx.ui.screen;
  // Five Enters confirm entries 0 to 4 and Esc leaves from entry 5, one key short of the write.
  p.console.Type("\r\r\r\r\r\x1b");
  DefaultsDialog(p.ctx.forBrowser);

  ASSERT_EQ(waits.size(), 6u);
  const std::string shown[] = {std::string(20, '.'), "..", std::string(9, '.'), "...", "Y", "L"};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(EntryUnderCursor(waits[i]), i);
    EXPECT_EQ(TextOn(waits[i], kPlaces[i].row, kPlaces[i].column, kPlaces[i].width), shown[i]);
  }
  EXPECT_TRUE(FileExists(ConfigPath()));
  EXPECT_EQ(ConfigBytes(), "");
  EXPECT_EQ(InMemory(), kNewUserRecord);
  // The dialog must put back what its window covered.
  EXPECT_TRUE(p.ctx.ui.screen.cells == before.cells);
}

TEST_F(DefaultsTest, DrawsTheWindowWithItsLabelsAndIndicators) {
  p.console.Type("\x1b");
  DefaultsDialog(p.ctx.forBrowser);
  ASSERT_EQ(waits.size(), 1u);
  const TextScreen& s = waits[0];
  // 1 corner + 14 for the title + 21 of border + 1 corner = 37 columns, so the window spans
  // columns 22 to 58.
  EXPECT_EQ(TextOn(s, 8, 22, 37), "\xD5 [ Defaults ] " + std::string(21, '\xCD') + "\xB8");
  EXPECT_EQ(TextOn(s, 10, 24, 11), "City Name: ");
  EXPECT_EQ(TextOn(s, 11, 24, 10), "State    :");
  EXPECT_EQ(TextOn(s, 12, 24, 10), "Zip Code :");
  EXPECT_EQ(TextOn(s, 13, 24, 10), "Area Code:");
  EXPECT_EQ(TextOn(s, 14, 23, 35), std::string(35, ' '));
  EXPECT_EQ(TextOn(s, 15, 24, 18), "Confirm Deletions?");
  EXPECT_EQ(TextOn(s, 16, 24, 24), "Sort on First/Last name:");
  // The values of the other entries are shown only when they are edited.
  EXPECT_EQ(TextOn(s, 15, 43, 1), " ");
  // The key-state indicators sit on the dialog's bottom edge.
  EXPECT_EQ(TextOn(s, 18, 41, 18), "\xCDOvr" + std::string(13, '\xCD') + "\xBE");
}

TEST_F(DefaultsTest, TheEditedLabelBlinksAndTheSortLabelOnlyInItsAnswers) {
  p.console.Type("\r\r\r\r\r\x1b");
  DefaultsDialog(p.ctx.forBrowser);
  ASSERT_EQ(waits.size(), 6u);
  EXPECT_EQ(AttrOn(waits[0], 10, 24), kBlinkingAttribute);
  // Column 33 is the colon, the label's last character: the whole label blinks, not just its
  // start.
  EXPECT_EQ(AttrOn(waits[0], 10, 33), kBlinkingAttribute);
  EXPECT_EQ(AttrOn(waits[0], 11, 24), kLabelAttribute);
  EXPECT_EQ(AttrOn(waits[1], 10, 24), kLabelAttribute);  // back to plain when left
  EXPECT_EQ(AttrOn(waits[1], 11, 24), kBlinkingAttribute);
  EXPECT_EQ(AttrOn(waits[4], 15, 41), kBlinkingAttribute);

  const TextScreen& sort = waits[5];
  for (int column = 24; column < 48; ++column) {
    SCOPED_TRACE(column);
    // The label starts in column 24; the F of First is at offset 8 and the L of Last at offset 14,
    // giving 32 and 38.
    const bool answer = column == 32 || column == 38;
    EXPECT_EQ(AttrOn(sort, 16, column), answer ? kBlinkingAttribute : kLabelAttribute);
  }
  EXPECT_EQ(TextOn(sort, 16, 32, 1), "F");
  EXPECT_EQ(TextOn(sort, 16, 38, 1), "L");
}

TEST_F(DefaultsTest, SixEntersWriteExactly64BytesAndASecondPassKeeps64) {
  p.console.Type("\r\r\r\r\r\r");
  DefaultsDialog(p.ctx.forBrowser);
  EXPECT_EQ(ConfigBytes(), kNewUserRecord);

  // The file already holds 64 bytes, so this pass must overwrite them and not append. The answers
  // are typed in small letters and stored as capitals.
  p.console.Type("Springfield\rIL\r62701\r217\rn\rf\r");
  DefaultsDialog(p.ctx.forBrowser);
  const std::string expected =
      PadRight("Springfield", 40) + "IL" + "62701    " + "217" + "N" + "F" + std::string(8, ' ');
  EXPECT_EQ(ConfigBytes(), expected);
  EXPECT_EQ(InMemory(), expected);
}

TEST_F(DefaultsTest, ConfirmingEveryEntryRewritesTheRecordAsItWas) {
  // SPARE-78 fills the 8 bytes no entry edits; they must survive the rewrite.
  const std::string stored =
      PadRight("Old Town", 40) + "NY" + "10001    " + "212" + "N" + "F" + "SPARE-78";
  // SetUp has already opened the file and memory still holds the new user's record, so "Old Town"
  // can only show if the dialog reads the file itself.
  WriteWholeFile(ConfigPath(), stored);
  p.console.Type("\r\r\r\r\r\r");
  DefaultsDialog(p.ctx.forBrowser);
  ASSERT_EQ(waits.size(), 6u);
  EXPECT_EQ(TextOn(waits[0], 10, 35, 20), "Old Town............");
  EXPECT_EQ(TextOn(waits[4], 15, 43, 1), "N");
  EXPECT_EQ(ConfigBytes(), stored);
}

TEST_F(DefaultsTest, UpAndDownWrapAroundWithoutStoring) {
  p.console.Type("Springfield");
  Press(kScanUp);  // from the first entry to the sixth
  p.console.Type("f");
  Press(kScanDown);  // from the sixth to the first
  p.console.Type("\x1b");
  DefaultsDialog(p.ctx.forBrowser);

  // 11 letters + Up + f + Down + Esc = 15 keys. Up is the 12th, so waits[12] shows where it led,
  // and waits[14] shows where Down did.
  ASSERT_EQ(waits.size(), 15u);
  EXPECT_EQ(EntryUnderCursor(waits[12]), 5);
  EXPECT_EQ(EntryUnderCursor(waits[14]), 0);
  EXPECT_EQ(TextOn(waits[14], 10, 35, 20), std::string(20, '.'));
  EXPECT_EQ(InMemory(), kNewUserRecord);
  EXPECT_EQ(ConfigBytes(), "");
}

TEST_F(DefaultsTest, TheTwoQuestionsTakeTheirLettersInEitherCaseOrNothing) {
  struct Case {
    int entry;             // 4: confirm deletions, 5: sort on
    std::string answer;    // typed before Enter ("" with Del: emptied)
    char stored;           // 0: refused, edited again
  };
  const Case cases[] = {
      {4, "y", 'Y'}, {4, "n", 'N'}, {4, "N", 'N'}, {4, "", ' '}, {4, "x", 0}, {4, "f", 0},
      {5, "f", 'F'}, {5, "l", 'L'}, {5, "F", 'F'}, {5, "", ' '}, {5, "n", 0}, {5, "y", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.entry) + " '" + c.answer + "'");
    // A fresh program for each case, so that no stored answer or unread key carries over to the
    // next.
    TestProgram q;
    OpenConfigFile(q.ctx.config, q.directory.File("ADDRIBOX.CFG"));
    std::vector<TextScreen> seen;
    q.console.onWait = [&](platform::HeadlessConsole&) { seen.push_back(q.ctx.ui.screen); };
    for (int i = 0; i < c.entry; ++i) q.console.PressExtended(kScanDown);
    // The field already holds Y or L, and a bare Enter would confirm that letter; Del empties it
    // first.
    if (c.answer.empty()) q.console.PressExtended(kScanDel);
    // Esc is needed after a refused answer and after entry 4. An accepted entry 5 ends the dialog
    // at Enter and leaves Esc unread.
    q.console.Type(c.answer + "\r\x1b");
    DefaultsDialog(q.ctx.forBrowser);

    const FieldSpan field = c.entry == 4 ? config_field::kConfirmDelete : config_field::kSortOn;
    const std::string initial = c.entry == 4 ? "Y" : "L";
    if (c.stored == 0) {
      // Edited again, showing the stored value; nothing stored.
      EXPECT_EQ(EntryUnderCursor(seen.back()), c.entry);
      EXPECT_EQ(TextOn(seen.back(), kPlaces[c.entry].row, kPlaces[c.entry].column, 1), initial);
      EXPECT_EQ(q.ctx.config.record.Get(field), initial);
    } else {
      EXPECT_EQ(q.ctx.config.record.Get(field), std::string(1, c.stored));
    }
    // Only the sixth entry's Enter writes the file.
    const bool written = c.entry == 5 && c.stored != 0;
    EXPECT_EQ(ReadWholeFile(q.directory.File("ADDRIBOX.CFG")).size(), written ? 64u : 0u);
    // TearDown closes only the fixture's own program.
    CloseConfigFile(q.ctx.config);
  }
}

TEST_F(DefaultsTest, TheCityTakesTwentyCharactersAndKeepsTheRestBlank) {
  // 25 letters are typed: A to T fill the field and the last five are dropped.
  p.console.Type("ABCDEFGHIJKLMNOPQRSTUVWXY\r\x1b");
  DefaultsDialog(p.ctx.forBrowser);
  EXPECT_EQ(p.ctx.config.record.Get(config_field::kCity),
            "ABCDEFGHIJKLMNOPQRST" + std::string(20, ' '));
}

TEST_F(DefaultsTest, ConfirmedValuesServeNewRecordsUntilTheNextOpening) {
  ASSERT_TRUE(OpenDataFile(p.ctx.records, p.directory.File("ADDRIBOX.DAT")));
  // Three entries are confirmed and Esc leaves from the fourth, so the values are in memory but
  // not in the file.
  p.console.Type("Springfield\rIL\r62701\r\x1b");
  DefaultsDialog(p.ctx.forBrowser);
  EXPECT_EQ(p.ctx.config.record.Get(config_field::kCity), PadRight("Springfield", 40));
  EXPECT_EQ(p.ctx.config.record.Get(config_field::kState), "IL");
  EXPECT_EQ(p.ctx.config.record.Get(config_field::kZip), "62701    ");
  EXPECT_EQ(ConfigBytes(), "");

  // A new record starts with them: Down to the city field, then Esc.
  std::copy_n(kLayoutData.begin(), p.ctx.formLayout.size(), p.ctx.formLayout.begin());
  // Drops the dialog's screens, so that five Downs and Esc in the form are waits 0 to 5.
  waits.clear();
  Press(kScanDown, 5);
  p.console.Type("\x1b");
  RecordForm(p.ctx.forRecords, FormMode::Add, 0);
  ASSERT_EQ(waits.size(), 6u);
  EXPECT_EQ(TextOn(waits[5], 13, 24, 40), "Springfield" + std::string(29, '.'));
  EXPECT_EQ(GetField(p.ctx.records.buffer, name_field::kState), "IL");
  EXPECT_EQ(GetField(p.ctx.records.buffer, name_field::kZip), "62701    ");

  ReopenConfig();
  EXPECT_EQ(InMemory(), kNewUserRecord);
}

TEST_F(DefaultsTest, SortOnFirstMakesNamesListFirstNameFirst) {
  NameRecord record;
  record.fill(' ');
  SetField(record, name_field::kFirstName, "Ann");
  SetField(record, name_field::kLastName, "Smith");
  EXPECT_EQ(MakeKeyEntry(record, 7, p.ctx.config.record.SortOn()).value().substr(0, 20),
            PadRight("Smith, Ann", 20));

  // Up wraps from the first entry to the sixth, whose Enter writes the whole record; the five
  // others need no visit.
  Press(kScanUp);
  p.console.Type("f\r");
  DefaultsDialog(p.ctx.forBrowser);
  EXPECT_EQ(ConfigBytes().substr(55, 1), "F");

  ReopenConfig();
  EXPECT_EQ(MakeKeyEntry(record, 7, p.ctx.config.record.SortOn()).value().substr(0, 20),
            PadRight("Ann Smith", 20));
}

TEST_F(DefaultsTest, ConfirmDeletionsNDeletesWithoutAQuestion) {
  Press(kScanDown, 4);
  // The first Enter stores N, the second confirms the sort answer unchanged and so writes the
  // file.
  p.console.Type("n\r\r");
  DefaultsDialog(p.ctx.forBrowser);
  EXPECT_EQ(ConfigBytes().substr(54, 2), "NL");

  ReopenConfig();
  ASSERT_TRUE(OpenDataFile(p.ctx.records, p.directory.File("ADDRIBOX.DAT")));
  SetField(p.ctx.records.buffer, name_field::kLastName, "Smith");
  WriteRecord(p.ctx.records, 1);
  // Entry 2 ends in "  1", the number of the record just written: entry and record numbers are
  // separate.
  p.ctx.records.keys.SetEntry(2, PadRight("Smith", 20) + "2125551234" + "  1");
  const size_t soundsBefore = p.console.sounds.size();

  DeleteRecord(p.ctx.forRecords, 2);  // no key is queued: a question would throw OutOfKeys
  EXPECT_TRUE(IsFreeEntry(p.ctx.records.keys, 2));
  EXPECT_EQ(p.console.sounds.size(), soundsBefore);
  // Record 1 starts the file, and deleting blanks its 294 bytes as well as freeing the entry.
  EXPECT_EQ(ReadWholeFile(p.directory.File("ADDRIBOX.DAT")).substr(0, 294), std::string(294, ' '));
}

}  // namespace
