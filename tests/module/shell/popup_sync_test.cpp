// The window in step with a vdir named by ADDRIBOX_VDIR: a card's contact
// is in the list when it opens, a change made in the window is in the card
// when it closes, and the card keeps what the window has no field for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <string>

#include "base/errors.h"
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

namespace {

void MakeOld(const std::string& path) {
  const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), old, 0);
}

// The opening skips its sync only while the vdir and the status are as the
// last closing left them: a card that came in since (by rename, as
// vdirsyncer writes) is in the list.
TEST_F(PopupSync, ACardThatCameInSinceTheLastClosingIsListedAtTheOpening) {
  WriteWholeFile(vdir.File("ann-1.vcf"), kCard);
  ASSERT_TRUE(OpenFiles(p.ctx));
  SaveAndCloseFiles(p.ctx);
  for (const std::string& name : FileNamesIn(vdir.path)) MakeOld(vdir.File(name));
  MakeOld(vdir.path);
  MakeOld(p.directory.File("ADDRIBOX.SYN"));
  ASSERT_TRUE(OpenFiles(p.ctx));
  SaveAndCloseFiles(p.ctx);  // the status learns the cards' old times
  MakeOld(vdir.path);
  MakeOld(p.directory.File("ADDRIBOX.SYN"));
  ASSERT_TRUE(OpenFiles(p.ctx));
  SaveAndCloseFiles(p.ctx);  // nothing changed: the glance is taken here
  ASSERT_TRUE(p.ctx.vdirGlance.taken);

  std::string bob = kCard;
  bob.replace(bob.find("ann-1"), 5, "bob-2");
  bob.replace(bob.find("FN:Ann Lee"), 10, "FN:Bob Ray");
  bob.replace(bob.find("N:Lee;Ann"), 9, "N:Ray;Bob");
  WriteWholeFile(vdir.File(".bob-2.tmp"), bob);
  ASSERT_EQ(::rename(vdir.File(".bob-2.tmp").c_str(), vdir.File("bob-2.vcf").c_str()), 0);
  ASSERT_TRUE(OpenFiles(p.ctx));
  EXPECT_EQ(std::string(p.ctx.records.keys.EntryText(3)).substr(0, 8), "Ray, Bob");
  SaveAndCloseFiles(p.ctx);
}

// Writes past `bytes` fail as on a full disk, until it goes out of scope.
struct FileSizeLimit {
  struct rlimit before;
  void (*signalBefore)(int);
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &before);
    signalBefore = ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {bytes, before.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, signalBefore);
  }
};

// A closing whose key file cannot be saved leaves the status as it was: a
// status that named the card of a name never saved would have the next sync
// delete that card, the name's last copy.
TEST_F(PopupSync, AClosingThatCannotSaveTheKeyFileLeavesTheStatusBehindIt) {
  WriteWholeFile(vdir.File("ann-1.vcf"), kCard);
  ASSERT_TRUE(OpenFiles(p.ctx));
  SaveAndCloseFiles(p.ctx);
  const std::string status = ReadWholeFile(p.directory.File("ADDRIBOX.SYN"));
  const std::string key = ReadWholeFile(p.directory.File("ADDRIBOX.KEY"));

  ASSERT_TRUE(OpenFiles(p.ctx));
  // What the record form does when a name is added.
  const std::optional<Allocation> place = AllocateEntry(p.ctx.records.keys);
  ASSERT_TRUE(place);
  p.ctx.records.buffer.fill(' ');
  SetField(p.ctx.records.buffer, name_field::kFirstName, "Bob");
  SetField(p.ctx.records.buffer, name_field::kLastName, "Ray");
  WriteRecord(p.ctx.records, place->recordNumber);
  p.ctx.records.keys.SetEntry(place->entry,
                              *MakeKeyEntry(p.ctx.records.buffer, place->recordNumber, 'L'));
  {
    // A disk that takes the small files but not the key file's 26,441 bytes.
    const FileSizeLimit full(20000);
    EXPECT_THROW(SaveAndCloseFiles(p.ctx), RuntimeError);
  }
  EXPECT_EQ(ReadWholeFile(p.directory.File("ADDRIBOX.SYN")), status);
  EXPECT_EQ(ReadWholeFile(p.directory.File("ADDRIBOX.KEY")), key);
  ASSERT_EQ(FileNamesIn(vdir.path).size(), 2u);  // Bob's card went out

  // Bob is not in the key file, but his card is, and the next sync takes
  // him back from there instead of deleting it.
  ASSERT_TRUE(OpenFiles(p.ctx));
  EXPECT_EQ(std::string(p.ctx.records.keys.EntryText(3)).substr(0, 8), "Ray, Bob");
  SaveAndCloseFiles(p.ctx);
  EXPECT_EQ(FileNamesIn(vdir.path).size(), 2u);
}

}  // namespace
