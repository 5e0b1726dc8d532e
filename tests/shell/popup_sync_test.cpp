// The window in step with a vdir named by ADDRIBOX_VDIR: a card's contact
// is in the list when it opens, a change made in the window is in the card
// when it closes, and the card keeps what the window has no field for.
#include <gtest/gtest.h>

#include <string>

#include "shell/loading.h"
#include "support/test_program.h"

namespace {

constexpr char kCard[] =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann-1\r\nFN:Ann Lee\r\nN:Lee;Ann;;;\r\n"
    "TEL;TYPE=cell:(212) 555-1234\r\nEMAIL:ann@example.org\r\nEND:VCARD\r\n";

struct PopupSync : ::testing::Test {
  TestProgram p;
  TempDirectory vdir;
  void SetUp() override {
    p.ctx.options.homeDirectory = p.directory.path;
    p.ctx.options.vdir = vdir.path;
  }
  std::string Entry2() const { return std::string(p.ctx.records.keys.EntryText(2)); }
};

TEST_F(PopupSync, TheVdirsContactsAreListedAndTheWindowsChangesReachTheCards) {
  WriteWholeFile(vdir.File("ann-1.vcf"), kCard);
  ASSERT_TRUE(OpenFiles(p.ctx));
  EXPECT_EQ(Entry2().substr(0, 30), "Lee, Ann            2125551234");

  // What the record form does when the number is changed.
  const int record = RecordNumberOf(p.ctx.records.keys, 2);
  ReadRecord(p.ctx.records, record);
  SetField(p.ctx.records.buffer, name_field::kPhone1, "7185559876");
  WriteRecord(p.ctx.records, record);
  p.ctx.records.keys.SetEntry(2, *MakeKeyEntry(p.ctx.records.buffer, record, 'L'));
  SaveAndCloseFiles(p.ctx);

  const std::string card = ReadWholeFile(vdir.File("ann-1.vcf"));
  EXPECT_NE(card.find("(718) 555-9876"), std::string::npos) << card;
  EXPECT_EQ(card.find("555-1234"), std::string::npos) << card;
  EXPECT_NE(card.find("EMAIL:ann@example.org"), std::string::npos) << card;
  EXPECT_TRUE(FileExists(p.directory.File("ADDRIBOX.SYN")));
  const std::string log = ReadWholeFile(p.directory.File("ADDRIBOX-conflicts/sync.log"));
  EXPECT_NE(log.find("in step: 1 to "), std::string::npos) << log;
  // The next opening finds both sides in step and changes nothing.
  ASSERT_TRUE(OpenFiles(p.ctx));
  EXPECT_EQ(Entry2().substr(0, 30), "Lee, Ann            7185559876");
  SaveAndCloseFiles(p.ctx);
  EXPECT_EQ(ReadWholeFile(vdir.File("ann-1.vcf")), card);
  EXPECT_EQ(ReadWholeFile(p.directory.File("ADDRIBOX-conflicts/sync.log")), log);
}

TEST_F(PopupSync, WithoutAVdirNothingOfTheSyncIsMade) {
  p.ctx.options.vdir.clear();
  ASSERT_TRUE(OpenFiles(p.ctx));
  SaveAndCloseFiles(p.ctx);
  EXPECT_EQ(FileNamesIn(p.directory.path),
            (std::vector<std::string>{"ADDRIBOX.CFG", "ADDRIBOX.DAT", "ADDRIBOX.KEY"}));
}

TEST_F(PopupSync, AVdirThatIsNotThereIsLoggedAndTheWindowStillOpens) {
  p.ctx.options.vdir = vdir.path + "gone/";
  ASSERT_TRUE(OpenFiles(p.ctx));
  SaveAndCloseFiles(p.ctx);
  const std::string log = ReadWholeFile(p.directory.File("ADDRIBOX-conflicts/sync.log"));
  EXPECT_NE(log.find("gone"), std::string::npos) << log;
  EXPECT_TRUE(FileExists(p.directory.File("ADDRIBOX.KEY")));
}

}  // namespace
