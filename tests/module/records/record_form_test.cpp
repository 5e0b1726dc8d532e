/*
 * Drives the name form through typed keys and checks the record buffer, the screen, the data file
 * and the key table. The fixture loads the layout, resets the configuration, opens the data file
 * and draws something for the form to cover. Keys are queued before RecordForm is called: Run
 * expects the form to finish on them, RunUntilWaiting stops it where they run out. The key strings
 * depend on the order of the fields: first name, a second field, last name, street, suite, city,
 * state, zip code, then the telephones.
 */
#include "records/record_form.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/test_program.h"

namespace {

// The form window with the list window where it always is: rows 7 to 20.
constexpr int kTop = 7, kBottom = 20;

// An extended key is written in the test strings as byte 1 followed by its scan code; Press turns
// the pair back into one key.
std::string Ext(uint8_t scan) { return std::string("\x01") + static_cast<char>(scan); }
const std::string kUp = Ext(72), kDown = Ext(80), kDel = Ext(83);

struct FormTest : testing::Test {
  TestProgram p;
  std::string dataPath = p.directory.File("ADDRIBOX.DAT");

  FormTest() {
    std::copy_n(kLayoutData.begin(), kFormFields, p.ctx.formLayout.begin());
    ResetConfigRecord(p.ctx.config.record);
    EXPECT_TRUE(OpenDataFile(p.ctx.records, dataPath));
    // Something on the screen for the form to cover and give back.
    SetColor(p.ctx.ui, 14, 1);
    DrawWindow(p.ctx.ui, 5, 20, 22, 61, " names ");
    GotoRowColumn(p.ctx.ui, 9, 30);
  }
  ~FormTest() override { CloseDataFile(p.ctx.records); }

  void Press(std::string_view keys) {
    for (size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == '\x01') {
        // The increment steps over the scan code, so that 72, say, is not typed again as the
        // letter H. Byte 1 needs a scan code after it: at the end of the string this would read
        // past it.
        p.console.PressExtended(static_cast<uint8_t>(keys[++i]));
      } else {
        p.console.PressKey(platform::Key{static_cast<uint8_t>(keys[i]), 0});
      }
    }
  }
  void Run(FormMode mode, int entry, std::string_view keys) {
    Press(keys);
    RecordForm(p.ctx.forRecords, mode, entry);
  }
  // Runs the form until it waits for a key the test has not typed.
  void RunUntilWaiting(FormMode mode, int entry, std::string_view keys) {
    Press(keys);
    // The exception cuts RecordForm short before it can give the screen back, so the test can
    // still look at the form and at the buffer as filled so far.
    EXPECT_THROW(RecordForm(p.ctx.forRecords, mode, entry), platform::OutOfKeys);
  }

  void SetDefaults(std::string_view city, std::string_view state, std::string_view zip,
                   std::string_view areaCode) {
    p.ctx.config.record.Set(config_field::kCity, city);
    p.ctx.config.record.Set(config_field::kState, state);
    p.ctx.config.record.Set(config_field::kZip, zip);
    p.ctx.config.record.Set(config_field::kAreaCode, areaCode);
  }

  // Stores a record and its entry as a finished form would have.
  void StoreRecord(int entry, int recordNumber, std::string_view first, std::string_view last,
                   std::string_view street = "", std::string_view phone1 = "") {
    NameRecord& b = p.ctx.records.buffer;
    BlankRecordFields(b);
    SetField(b, name_field::kFirstName, first);
    SetField(b, name_field::kLastName, last);
    SetField(b, name_field::kStreet, street);
    SetField(b, name_field::kZip, "62701");
    SetField(b, name_field::kPhone1, phone1);
    WriteRecord(p.ctx.records, recordNumber);
    p.ctx.records.keys.SetEntry(entry, *MakeKeyEntry(b, recordNumber, 'L'));
  }

  std::string FileRecord(int recordNumber) const {
    return ReadWholeFile(dataPath).substr((recordNumber - 1) * kRecordSize, kRecordSize);
  }
  std::string FileField(int recordNumber, FieldSpan field) const {
    return FileRecord(recordNumber).substr(field.offset, field.width);
  }
  std::string Entry(int k) const { return std::string(p.ctx.records.keys.EntryText(k)); }
  bool Blinks(int row, int column) const { return (p.Attr(row, column) & 0x80) != 0; }
};

// Enter through every field after the last name. Empty telephone fields
// take two: the first keeps the area code, the second finishes.
const std::string kRestOfTheForm = "\r\r\r\r\r" "\r\r" "\r\r" "\r\r";

TEST_F(FormTest, AddFillsInTheDefaults) {
  SetDefaults("Springfield", "IL", "62701", "217");
  bool checked = false;
  p.console.onWait = [&](platform::HeadlessConsole&) {
    // The defaults are checked at the first wait alone, since later keys may change the buffer.
    if (checked) return;
    checked = true;
    const NameRecord& b = p.ctx.records.buffer;
    EXPECT_EQ(TrimRight(GetField(b, name_field::kCity)), "Springfield");
    EXPECT_EQ(GetField(b, name_field::kState), "IL");
    EXPECT_EQ(GetField(b, name_field::kZip), "62701    ");
    EXPECT_EQ(GetField(b, name_field::kPhone1), "217       ");
    EXPECT_EQ(GetField(b, name_field::kPhone2), "217       ");
    EXPECT_EQ(GetField(b, name_field::kFirstName), std::string(20, ' '));
  };
  // Five Enters pass the first name, the second field, the last name, the street and the suite,
  // which brings the form to the city.
  RunUntilWaiting(FormMode::Add, 0, "\r\r\r\r\r");
  EXPECT_TRUE(checked);
  // The city field, reached: its default shown highlighted.
  EXPECT_EQ(p.Text(kTop + 6, 24, 13), "Springfield..");
  EXPECT_EQ(p.Attr(kTop + 6, 24), AttributeOf(7, 0));
}

TEST_F(FormTest, DefaultsReachTheRecord) {
  SetDefaults("Springfield", "IL", "62701", "217");
  // Seven Enters follow Smith: six end the last name, street, suite, city, state and zip code, and
  // the seventh keeps area code 217 in the first telephone. The seven digits then complete
  // 2175551234.
  Run(FormMode::Add, 0, "\r\rSmith\r\r\r\r\r\r\r5551234\r\r\r\r\r");
  EXPECT_EQ(TrimRight(FileField(2, name_field::kCity)), "Springfield");
  EXPECT_EQ(FileField(2, name_field::kState), "IL");
  EXPECT_EQ(FileField(2, name_field::kZip), "62701    ");
  EXPECT_EQ(FileField(2, name_field::kPhone1), "2175551234");
  // An area code alone is no number: Enter twice leaves the field empty.
  EXPECT_EQ(FileField(2, name_field::kPhone2), "          ");
}

TEST_F(FormTest, AddWritesAtTheAllocatedRecordNumber) {
  StoreRecord(2, 2, "Ann", "Adams");
  StoreRecord(3, 4, "Bob", "Baker");
  // Entry 4 is the first free one; record number 4 is taken, so 5.
  Run(FormMode::Add, 0, "\r\rSmith" + std::string("\r") + kRestOfTheForm);
  // Entry and record number are chosen apart, so entry 4 carries record 5. The listed name keeps
  // its comma though there is no first name.
  EXPECT_EQ(Entry(4), "Smith,              " + std::string(10, ' ') + "  5");
  const std::string record = FileRecord(5);
  EXPECT_EQ(record.substr(0, name_field::kTextBytes),
            std::string(20, ' ') + "Smith" + std::string(269, ' '));
  EXPECT_EQ(ReadWholeFile(dataPath).size(), 5u * kRecordSize);
  EXPECT_EQ(Entry(5), std::string(33, ' '));
}

TEST_F(FormTest, FirstRecordOfAnEmptyTableIsRecordTwo) {
  Run(FormMode::Add, 0, "John\r\rSmith\r" + kRestOfTheForm);
  EXPECT_EQ(Entry(2), "Smith, John         " + std::string(10, ' ') + "  2");
  // Record 1 is not used, but its 295 bytes still stand in front, so one name makes a file of two
  // records.
  EXPECT_EQ(ReadWholeFile(dataPath).size(), 2u * kRecordSize);
  EXPECT_EQ(FileField(2, name_field::kFirstName), "John" + std::string(16, ' '));
}

TEST_F(FormTest, SortChoiceFirstNameFirst) {
  p.ctx.config.record.Set(config_field::kSortOn, "F");
  Run(FormMode::Add, 0, "John\r\rSmith\r" + kRestOfTheForm);
  EXPECT_EQ(Entry(2).substr(0, 20), "John Smith          ");
}

TEST_F(FormTest, EditShowsTheValuesLinedUp) {
  StoreRecord(2, 7, "John", "Smith", "1 Main St", "2125551234");
  p.ctx.records.keys.SetEntry(2, *MakeKeyEntry(p.ctx.records.buffer, 7, 'L'));
  RunUntilWaiting(FormMode::Edit, 2, "");
  EXPECT_EQ(p.Text(kTop, 10, 17), std::string(1, '\xd5') + " [Name Details] ");
  EXPECT_EQ(p.Text(kBottom, 12, 27), " \x18/\x19 to Move, <Esc>=Cancel ");
  EXPECT_EQ(p.Text(kTop + 3, 12, 17), "Last Name:  Smith");
  EXPECT_EQ(p.Text(kTop + 5, 12, 13), "Suite/PO#    ");
  EXPECT_EQ(p.Text(kTop + 4, 12, 21), "Street:     1 Main St");
  EXPECT_EQ(p.Text(kTop + 7, 12, 10), "State:    ");
  // The stored zip code is 62701 and four blanks; the dash after the fifth digit is added for
  // display.
  EXPECT_EQ(p.Text(kTop + 7, 27, 21), "Zip Code:  62701-    ");
  EXPECT_EQ(p.Text(kTop + 8, 12, 24), "Phone #1  (212) 555-1234");
  EXPECT_EQ(p.Text(kTop + 8, 38, 24), "Phone #2  (   )    -    ");
  EXPECT_EQ(p.Attr(kTop + 3, 12), AttributeOf(15, 7));  // labels
  EXPECT_EQ(p.Attr(kTop + 3, 24), AttributeOf(0, 7));   // values
  // Editing the first name: its label blinks, the value is highlighted.
  EXPECT_TRUE(Blinks(kTop + 2, 12));
  EXPECT_EQ(p.Text(kTop + 2, 24, 20), "John" + std::string(16, '.'));
}

TEST_F(FormTest, UpKeepsTheOldStreet) {
  StoreRecord(2, 2, "John", "Smith", "1 Main St", "2125551234");
  // Three Enters reach the street. Up throws away what was typed there and steps back to the last
  // name, from where the Enters walk on to the end with the stored values.
  Run(FormMode::Edit, 2, "\r\r\r" "99 New Road" + kUp + "\r\r\r\r\r\r\r\r\r\r\r\r\r");
  EXPECT_EQ(TrimRight(FileField(2, name_field::kStreet)), "1 Main St");
  EXPECT_EQ(FileField(2, name_field::kPhone1), "2125551234");
  EXPECT_EQ(FileField(2, name_field::kZip), "62701    ");
}

TEST_F(FormTest, EnterStoresAChangedField) {
  StoreRecord(2, 2, "John", "Smith", "1 Main St");
  // The same typing ended with Enter instead of Up is kept; the first Enter of kRestOfTheForm then
  // belongs to the suite.
  Run(FormMode::Edit, 2, "\r\r\r" "99 New Road\r" + kRestOfTheForm);
  EXPECT_EQ(TrimRight(FileField(2, name_field::kStreet)), "99 New Road");
}

TEST_F(FormTest, ZipCodeWithExtensionIsStoredAsNine) {
  // After the Enter that ends Smith, four more pass street, suite, city and state. The typed dash
  // is dropped before the nine digits are stored.
  Run(FormMode::Add, 0, "\r\rSmith\r\r\r\r\r" "12345-6789\r" "\r\r\r\r\r\r");
  EXPECT_EQ(FileField(2, name_field::kZip), "123456789");
}

TEST_F(FormTest, NineDigitZipCodeIsShownWithItsDash) {
  RunUntilWaiting(FormMode::Add, 0, "\r\rSmith\r\r\r\r\r" "123456789\r");
  EXPECT_EQ(p.Text(kTop + 7, 38, 10), "12345-6789");
  EXPECT_EQ(GetField(p.ctx.records.buffer, name_field::kZip), "123456789");
}

TEST_F(FormTest, ZipCodeOfAWrongLengthBeepsAndIsOfferedAgain) {
  SetDefaults("", "", "62701", "");
  // Four digits are neither a code of five nor one of nine. The field is emptied, not set back to
  // the default 62701, and the form stays on it.
  RunUntilWaiting(FormMode::Add, 0, "\r\rSmith\r\r\r\r\r" "1234\r");
  EXPECT_EQ(p.CountBeeps(), 1);
  EXPECT_EQ(GetField(p.ctx.records.buffer, name_field::kZip), std::string(9, ' '));
  EXPECT_TRUE(Blinks(kTop + 7, 27));                // still the zip code's label
  EXPECT_EQ(p.Text(kTop + 7, 38, 10), "     -....");  // the emptied value
  EXPECT_EQ(p.ctx.ui.screen.cursorColumn, 38);
}

TEST_F(FormTest, ZipCodeTypedAgainAfterAWrongLength) {
  Run(FormMode::Add, 0, "\r\rSmith\r\r\r\r\r" "1234\r" "60601\r" "\r\r\r\r\r\r");
  EXPECT_EQ(FileField(2, name_field::kZip), "60601    ");
}

TEST_F(FormTest, TelephoneNumbersAreStoredAsTen) {
  // Ten digits typed in one go need no Enter after the area code. In the second telephone the
  // first Enter keeps the blank area code, so the seven digits are stored behind three blanks.
  Run(FormMode::Add, 0, "\r\rSmith\r\r\r\r\r\r" "3125551234\r" "\r5551234\r" "\r\r");
  EXPECT_EQ(FileField(2, name_field::kPhone1), "3125551234");
  EXPECT_EQ(FileField(2, name_field::kPhone2), "   5551234");
  EXPECT_EQ(Entry(2).substr(20, 10), "3125551234");
}

TEST_F(FormTest, EscWritesNothingAndGivesTheScreenBack) {
  const ScreenImage before = p.ctx.ui.screen.cells;
  // Esc comes with both names already accepted, so the test shows that accepting a field does not
  // yet touch the file or the table.
  Run(FormMode::Add, 0, "John\r\rSmith\r\r\x1b");
  EXPECT_EQ(p.ctx.ui.screen.cells, before);
  EXPECT_EQ(p.ctx.ui.screen.cursorRow, 9);
  EXPECT_EQ(p.ctx.ui.screen.cursorColumn, 30);
  EXPECT_EQ(ReadWholeFile(dataPath).size(), 0u);
  EXPECT_EQ(Entry(2), std::string(33, ' '));
}

TEST_F(FormTest, EscInATelephoneFieldOfAnEditWritesNothing) {
  StoreRecord(2, 2, "John", "Smith", "1 Main St", "2125551234");
  const std::string fileBefore = ReadWholeFile(dataPath);
  const std::string entryBefore = Entry(2);
  const ScreenImage before = p.ctx.ui.screen.cells;
  // Eight Enters lead from the first name to the first telephone, where one digit is typed before
  // Esc. The accepted change from John to Jim must be lost as well.
  Run(FormMode::Edit, 2, "Jim\r\r\r\r\r\r\r\r" "8\x1b");
  EXPECT_EQ(p.ctx.ui.screen.cells, before);
  EXPECT_EQ(ReadWholeFile(dataPath), fileBefore);
  EXPECT_EQ(Entry(2), entryBefore);
}

TEST_F(FormTest, ClearingBothNamesChangesNothing) {
  StoreRecord(2, 2, "John", "Smith", "1 Main St");
  const std::string fileBefore = ReadWholeFile(dataPath);
  const std::string entryBefore = Entry(2);
  // Four deletions clear John and five clear Smith. With both names blank there is no listed name
  // to make an entry from, so the form ends without writing.
  Run(FormMode::Edit, 2, kDel + kDel + kDel + kDel + "\r\r" + kDel + kDel + kDel + kDel + kDel +
                             "\r" + kRestOfTheForm);
  EXPECT_EQ(ReadWholeFile(dataPath), fileBefore);
  EXPECT_EQ(Entry(2), entryBefore);
}

TEST_F(FormTest, AddWithoutANameStoresNothing) {
  // The first Enter of kRestOfTheForm ends the street here, so the form is completed with a street
  // but no name.
  Run(FormMode::Add, 0, "\r\r\r1 Main St" + kRestOfTheForm);
  EXPECT_EQ(ReadWholeFile(dataPath).size(), 0u);
  EXPECT_EQ(Entry(2), std::string(33, ' '));
}

TEST_F(FormTest, UpOnTheFirstFieldGoesToTheLastWithTheSaveHint) {
  RunUntilWaiting(FormMode::Add, 0, kUp);
  EXPECT_TRUE(Blinks(kTop + 11, 12));  // the label of the last field (spaces)
  EXPECT_FALSE(Blinks(kTop + 2, 12));
  EXPECT_EQ(p.Text(kBottom, 25, 16), " <Enter> = Save ");
  EXPECT_TRUE(Blinks(kBottom, 26));
  EXPECT_EQ(p.ctx.ui.screen.cursorRow, kTop + 11);
  EXPECT_EQ(p.ctx.ui.screen.cursorColumn, 20);
}

TEST_F(FormTest, DownOnTheLastFieldGoesToTheFirstAndTheHintComesBack) {
  RunUntilWaiting(FormMode::Add, 0, kUp + kDown);
  EXPECT_TRUE(Blinks(kTop + 2, 12));
  EXPECT_FALSE(Blinks(kTop + 11, 12));
  // The move hint covers columns 12 to 38, but the save hint covered 25 to 40. Bringing the old
  // hint back therefore also means redrawing the frame, byte \xcd, in columns 39 and 40; without
  // that the end of the save hint would stay.
  EXPECT_EQ(p.Text(kBottom, 12, 31),
            " \x18/\x19 to Move, <Esc>=Cancel \xcd\xcd\xcd\xcd");
  EXPECT_FALSE(Blinks(kBottom, 26));
}

TEST_F(FormTest, EnterOnTheLastFieldCompletesTheForm) {
  // After the first name is accepted, one Up returns to it and the next wraps round to the last
  // field, so a single Enter there finishes the form without a walk through the rest.
  Run(FormMode::Add, 0, "John\r" + kUp + kUp + "\r");
  EXPECT_EQ(Entry(2).substr(0, 20), "John                ");
}

TEST_F(FormTest, ZeroBytesNeverReachTheScreenOrTheFile) {
  // An entry whose record lies past the end of the data file.
  p.ctx.records.keys.SetEntry(2, "Ghost               " + std::string(10, ' ') + "  3");
  bool checked = false;
  p.console.onWait = [&](platform::HeadlessConsole&) {
    if (checked) return;
    checked = true;
    for (int row = kTop; row <= kBottom; ++row) {
      EXPECT_EQ(p.Row(row).find('\0'), std::string::npos) << "row " << row;
    }
  };
  // The first name is typed; the others are passed over with Up.
  Run(FormMode::Edit, 2, "Casper\r" + kUp + kUp + "\r");
  EXPECT_TRUE(checked);
  const std::string record = FileRecord(3);
  EXPECT_EQ(record.substr(0, name_field::kTextBytes).find('\0'), std::string::npos);
  EXPECT_EQ(record.substr(0, 20), "Casper" + std::string(14, ' '));
  EXPECT_EQ(Entry(2).substr(0, 20), "Casper              ");
}

TEST_F(FormTest, FullTableShowsTheNoticeAndNoForm) {
  for (int k = 2; k <= kTableEntries; ++k) {
    p.ctx.records.keys.SetEntry(k, "Name" + std::string(26, ' ') + std::to_string(k));
  }
  const KeyTable before = p.ctx.records.keys;
  const ScreenImage screenBefore = p.ctx.ui.screen.cells;
  // No keys are queued: if the form itself came up it would wait for one, and OutOfKeys would fail
  // the test. The two beeps belong to the table-full notice.
  Run(FormMode::Add, 0, "");
  EXPECT_EQ(p.CountBeeps(), 2);
  EXPECT_EQ(p.ctx.records.keys.block, before.block);
  EXPECT_EQ(p.ctx.ui.screen.cells, screenBefore);
  EXPECT_EQ(ReadWholeFile(dataPath).size(), 0u);
}

}  // namespace
