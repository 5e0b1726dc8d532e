/*
 * Drives DeleteRecord against a real data file, a key table in memory and a headless console whose
 * keys the tests supply. The fixture opens the file and draws a list window; StoreNames then fills
 * records and matching table entries. A test queues an answer, calls DeleteRecord and compares the
 * table, the file, the sounds or the screen with what is expected. Answers carry a delay of one
 * second, because keys already waiting when the question appears do not count.
 */
#include "records/delete_record.h"

#include <gtest/gtest.h>

#include "support/test_program.h"

namespace {

// The question's window inside the list window: rows 10 to 12, columns 21 to 60.
constexpr int kQuestionRow = 11, kQuestionColumn = 23;

struct DeleteTest : testing::Test {
  TestProgram p;
  // Members are initialised in the order they are declared, so p must stay above this line, which
  // asks its directory for the path.
  std::string dataPath = p.directory.File("ADDRIBOX.DAT");
  std::vector<std::string> names;

  DeleteTest() {
    ResetConfigRecord(p.ctx.config.record);
    EXPECT_TRUE(OpenDataFile(p.ctx.records, dataPath));
    SetColor(p.ctx.ui, 14, 1);
    DrawWindow(p.ctx.ui, 5, 20, 22, 61, " names ");
  }
  ~DeleteTest() override { CloseDataFile(p.ctx.records); }

  // Names in entries 2, 3, ...; entry k holds record number 10 + k.
  void StoreNames(std::initializer_list<std::pair<const char*, const char*>> people) {
    int k = 2;
    for (const auto& [first, last] : people) {
      NameRecord& b = p.ctx.records.buffer;
      BlankRecordFields(b);
      SetField(b, name_field::kFirstName, first);
      SetField(b, name_field::kLastName, last);
      SetField(b, name_field::kCity, "Springfield");
      WriteRecord(p.ctx.records, 10 + k);
      // MakeKeyEntry gives nothing for a person with both names blank, and the dereference would
      // then be undefined, so callers pass at least one name.
      p.ctx.records.keys.SetEntry(k, *MakeKeyEntry(b, 10 + k, 'L'));
      ++k;
    }
  }
  void StoreFive() {
    StoreNames({{"Ann", "Adams"}, {"Bob", "Baker"}, {"Cy", "Clark"}, {"Di", "Dunn"},
                {"Ed", "Evans"}});
  }
  std::string Entry(int k) const { return std::string(p.ctx.records.keys.EntryText(k)); }
  std::string Name(int k) const { return TrimRight(Entry(k).substr(0, 20)); }
  std::string FileRecord(int recordNumber) const {
    // Record numbers start at 1: record 12 begins at byte 11 * 295 = 3245. substr throws when the
    // file ends before that place.
    return ReadWholeFile(dataPath).substr((recordNumber - 1) * kRecordSize, kRecordSize);
  }
  int Alarms() const { return p.CountSounds(AlarmTones()); }
};

TEST_F(DeleteTest, WithoutConfirmationTheNameGoesAtOnce) {
  StoreFive();
  p.ctx.config.record.Set(config_field::kConfirmDelete, "N");
  p.console.Type("x");
  const ScreenImage before = p.ctx.ui.screen.cells;
  bool waited = false;
  // The callback runs when the program waits for a key, so the flag staying false shows that no
  // question was asked.
  p.console.onWait = [&](platform::HeadlessConsole&) { waited = true; };
  DeleteRecord(p.ctx.forRecords, 3);
  EXPECT_EQ(Name(3), "Clark, Cy");
  EXPECT_FALSE(waited);
  EXPECT_TRUE(p.console.sounds.empty());
  EXPECT_EQ(p.console.keys.size(), 1u);  // nothing read, nothing flushed
  EXPECT_EQ(p.ctx.ui.screen.cells, before);
}

TEST_F(DeleteTest, SmallYIsYes) {
  StoreFive();
  p.console.Type("y", 1.0);
  DeleteRecord(p.ctx.forRecords, 2);
  EXPECT_EQ(Name(2), "Baker, Bob");
  EXPECT_EQ(Alarms(), 1);
}

TEST_F(DeleteTest, EscIsNo) {
  StoreFive();
  const KeyTable before = p.ctx.records.keys;
  const std::string fileBefore = ReadWholeFile(dataPath);
  p.console.Type("\x1b", 1.0);
  DeleteRecord(p.ctx.forRecords, 2);
  EXPECT_EQ(p.ctx.records.keys.block, before.block);
  EXPECT_EQ(ReadWholeFile(dataPath), fileBefore);
}

TEST_F(DeleteTest, OtherKeysAreIgnoredSilently) {
  StoreFive();
  const KeyTable before = p.ctx.records.keys;
  p.console.Type("Q\r", 1.0);
  p.console.PressExtended(59, 1.0);  // F1
  p.console.PressExtended(21, 1.0);  // an extended key with Y's scan code
  p.console.Type("n", 1.0);
  DeleteRecord(p.ctx.forRecords, 2);
  EXPECT_EQ(p.ctx.records.keys.block, before.block);
  // An empty queue shows that the four stray keys were read and dropped, and that n then ended the
  // question.
  EXPECT_TRUE(p.console.keys.empty());
  EXPECT_EQ(p.console.sounds.size(), 1u);  // the alarm only
}

TEST_F(DeleteTest, KeysTypedAheadNeverAnswer) {
  StoreFive();
  const KeyTable before = p.ctx.records.keys;
  p.console.Type("Y");        // waiting before the question is shown
  p.console.Type("N", 1.0);   // typed after it
  DeleteRecord(p.ctx.forRecords, 2);
  EXPECT_EQ(p.ctx.records.keys.block, before.block);
}

TEST_F(DeleteTest, TheQuestion) {
  StoreFive();
  bool checked = false;
  p.console.onWait = [&](platform::HeadlessConsole&) {
    checked = true;
    EXPECT_EQ(p.Text(10, 21, 21), std::string(1, '\xd5') + " [Confirm Deletion] ");
    EXPECT_EQ(p.Char(12, 60), 190);
    EXPECT_EQ(p.Text(kQuestionRow, kQuestionColumn, 28), "OK to DELETE: Baker, Bob    ");
    EXPECT_EQ(p.Attr(kQuestionRow, kQuestionColumn), AttributeOf(7, 0));
    // DELETE starts six columns into the prompt and blinks: adding 16 to the foreground sets the
    // blink. The name begins after 14 columns.
    EXPECT_EQ(p.Attr(kQuestionRow, kQuestionColumn + 6), AttributeOf(7 + 16, 0));
    EXPECT_EQ(p.Attr(kQuestionRow, kQuestionColumn + 14), AttributeOf(15, 0));
    // The cursor rests one blank after the name: 23 + 14 + 10 + 1 = column 48.
    EXPECT_EQ(p.ctx.ui.screen.cursorColumn, kQuestionColumn + 14 + 10 + 1);
  };
  p.console.Type("n", 1.0);
  const ScreenImage before = p.ctx.ui.screen.cells;
  DeleteRecord(p.ctx.forRecords, 3);
  EXPECT_TRUE(checked);
  EXPECT_EQ(p.ctx.ui.screen.cells, before);
}

TEST_F(DeleteTest, ATwentyCharacterNameIsShownWhole) {
  // This last name fills the 20 columns alone, so the comma and Anne are cut off; no listed name
  // can be wider.
  StoreNames({{"Anne", "Richardson-Whitfield"}});
  ASSERT_EQ(Name(2), "Richardson-Whitfield");
  bool checked = false;
  p.console.onWait = [&](platform::HeadlessConsole&) {
    checked = true;
    EXPECT_EQ(p.Text(kQuestionRow, kQuestionColumn, 36),
              "OK to DELETE: Richardson-Whitfield  ");
    EXPECT_EQ(p.ctx.ui.screen.cursorColumn, kQuestionColumn + 14 + 20 + 1);
  };
  p.console.Type("N", 1.0);
  DeleteRecord(p.ctx.forRecords, 2);
  EXPECT_TRUE(checked);
}

TEST_F(DeleteTest, DeletingTheLastNameOfTheList) {
  StoreFive();
  p.console.Type("Y", 1.0);
  DeleteRecord(p.ctx.forRecords, 6);
  EXPECT_EQ(Entry(6), std::string(33, ' '));
  EXPECT_EQ(Name(2), "Adams, Ann");
  EXPECT_EQ(Name(5), "Dunn, Di");
  EXPECT_EQ(FileRecord(16).substr(0, name_field::kTextBytes),
            std::string(name_field::kTextBytes, ' '));
}

TEST_F(DeleteTest, DeletingEntryTwoOfFive) {
  StoreFive();
  const std::string otherRecord = FileRecord(13);
  // Set after record 12 was written, so R can reach the file only from the shared buffer: the
  // deletion blanks the text fields there and writes the buffer out, carrying the reserved byte
  // along.
  p.ctx.records.buffer[name_field::kReserved.offset] = 'R';
  p.console.Type("Y", 1.0);
  DeleteRecord(p.ctx.forRecords, 2);
  EXPECT_EQ(Name(2), "Baker, Bob");
  EXPECT_EQ(Name(3), "Clark, Cy");
  EXPECT_EQ(Name(4), "Dunn, Di");
  EXPECT_EQ(Name(5), "Evans, Ed");
  // The record number travels with its entry: Evans moved from entry 6 to 5 but still owns record
  // 16.
  EXPECT_EQ(Entry(5).substr(30), " 16");
  EXPECT_EQ(Entry(6), std::string(33, ' '));
  const std::string record = FileRecord(12);
  EXPECT_EQ(record.substr(0, name_field::kTextBytes), std::string(name_field::kTextBytes, ' '));
  EXPECT_EQ(record[name_field::kReserved.offset], 'R');  // the reserved byte is left alone
  EXPECT_EQ(FileRecord(13), otherRecord);
  // A deleted record is blanked in place, so the file keeps its length of 16 records.
  EXPECT_EQ(ReadWholeFile(dataPath).size(), 16u * kRecordSize);
}

}  // namespace
