// Whole contacts, never two mixed: what a sync pairs, what it leaves two,
// which UID a contact carries; and what a sync cleans up and refuses to read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/cards_fixture.h"
#include "support/run_command.h"

namespace {

std::string Card(const std::string& uid, const std::string& last, const std::string& first,
                 const std::string& extra = "") {
  return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nN:" + last + ";" + first +
         ";;;\r\nFN:" + first + " " + last + "\r\nTEL;TYPE=CELL:(212) 555-1234\r\n" + extra +
         "END:VCARD\r\n";
}

CommandResult Sync(const std::string& home, const std::string& vdir) {
  return Cards({"sync", "--home", home, vdir});
}

// The cards of a vdir whose text holds `text`.
int CardsHolding(const std::string& vdir, const std::string& text) {
  int count = 0;
  for (const std::string& name : FileNamesIn(vdir)) {
    if (ReadWholeFile(vdir + name).find(text) != std::string::npos) ++count;
  }
  return count;
}

const Fields kBob = {"Bob", "Richardson-Whitfield", "", "", "", "", "", "", "2125551234",
                     "",    "",                     ""};
const Fields kAnne = {"Anne", "Richardson-Whitfield", "", "", "", "", "", "", "2125551234",
                      "",     "",                     ""};

// At a first sync, a card pairs with a record only when the record it makes
// is that record to the letter; two people of one name and number stay two,
// and neither's fields reach the other's card.
TEST(SyncIdentity, AFirstSyncPairsOnlyTheSameContact) {
  struct Case {
    const char* what;
    std::vector<Fields> table;
    std::vector<std::pair<std::string, std::string>> cards;  // file, bytes
    size_t records;                                          // after the sync
    size_t cardFiles;
  };
  const std::vector<Case> cases = {
      {"the same contact on both sides", {kBob}, {{"bob.vcf", Card("b", kBob[1], "Bob")}}, 1, 1},
      {"two of one name and number",
       {kBob},
       {{"anne.vcf", Card("a", kAnne[1], "Anne", "EMAIL:anne@example.org\r\nBDAY:1980-02-03\r\n")}},
       2,
       2},
      {"the same name with another number",
       {kBob},
       {{"bob.vcf", Card("b", kBob[1], "Bob").replace(64, 0, "")}},
       1,
       1},
  };
  for (const Case& c : cases) {
    TempDirectory home, vdir;
    WriteTable(home.path, c.table);
    for (const auto& [file, bytes] : c.cards) WriteWholeFile(vdir.File(file), bytes);
    const CommandResult result = Sync(home.path, vdir.path);
    EXPECT_EQ(result.exitStatus, 0) << c.what << "\n" << result.err;
    EXPECT_EQ(TableRecords(home.path).size(), c.records) << c.what;
    EXPECT_EQ(FileNamesIn(vdir.path).size(), c.cardFiles) << c.what;
    for (const auto& [file, bytes] : c.cards) {
      EXPECT_EQ(ReadWholeFile(vdir.File(file)), bytes) << c.what << ": " << file << " changed";
    }
    EXPECT_EQ(CardsHolding(vdir.path, "N:Richardson-Whitfield;Bob"),
              std::count(c.table.begin(), c.table.end(), kBob))
        << c.what;
    EXPECT_EQ(Sync(home.path, vdir.path).err, "addribox-cards: in step: nothing to do\n")
        << c.what;
  }
}

// A contact changed in the window between syncs with two vdirs that both
// hold its card under one UID is the same contact in both. The vdir that is
// behind is a conflict: whether its card changed since its own last sync is
// not known, so the version it had is kept aside, never taken over the
// newer one.
TEST(SyncIdentity, TwoVdirsSyncedInTurnHoldOneCardOfAContact) {
  TempDirectory home, first, second;
  const Fields carl = {"Carl", "Jones", "", "", "", "", "", "", "7185550000", "", "", ""};
  WriteTable(home.path, {carl});
  ASSERT_EQ(Sync(home.path, first.path).exitStatus, 0);
  for (const std::string& name : FileNamesIn(first.path)) {
    WriteWholeFile(second.File(name), ReadWholeFile(first.File(name)));
  }
  ASSERT_EQ(Sync(home.path, second.path).exitStatus, 0);
  Fields changed = carl;
  changed[0] = "Charles";  // another listed name: only the UID tells it is Carl
  changed[10] = "moved to Leeds";
  EditRecord(home.path, "Jones", changed);
  for (const TempDirectory* vdir : {&first, &second, &first}) {
    const CommandResult result = Sync(home.path, vdir->path);
    EXPECT_LE(result.exitStatus, 1) << result.err;
    EXPECT_EQ(FileNamesIn(vdir->path).size(), 1u) << vdir->path << "\n" << result.err;
    EXPECT_EQ(CardsHolding(vdir->path, "moved to Leeds"), 1) << vdir->path;
  }
  EXPECT_EQ(TableRecords(home.path), TextsOf({changed}));
}

std::string UidsOfExport(const std::string& home) {
  const CommandResult exported = Cards({"export", "--home", home});
  EXPECT_EQ(exported.exitStatus, 0) << exported.err;
  std::string uids;
  for (size_t at = 0; (at = exported.out.find("UID:", at)) != std::string::npos; ++at) {
    uids += exported.out.substr(at, exported.out.find('\r', at) - at) + "\n";
  }
  return uids;
}

// A UID is never handed to another contact: not by an export after a name
// was deleted and its record number taken again, with a sync or without.
TEST(SyncIdentity, ARecordNumberTakenAgainGetsAUidOfItsOwn) {
  const Fields kCarl = {"Carl", "Jones", "", "", "", "", "", "", "7185550000", "", "", ""};
  for (const bool synced : {false, true}) {
    TempDirectory home, vdir;
    WriteTable(home.path, {kBob});
    if (synced) {
      ASSERT_EQ(Sync(home.path, vdir.path).exitStatus, 0);
    }
    const std::string bobs = UidsOfExport(home.path);
    DeleteName(home.path, kBob[1]);
    AddName(home.path, kCarl);  // takes Bob's record number
    ASSERT_EQ(TableRecords(home.path), TextsOf({kCarl}));
    const std::string carls = UidsOfExport(home.path);
    EXPECT_NE(carls, bobs) << (synced ? "after a sync" : "without a sync");
    EXPECT_EQ(UidsOfExport(home.path), carls) << "the same from one export to the next";
  }
}

// What a stopped writer of ours left is removed; what anyone else's may be,
// or a writer of ours still holds, stays.
TEST(SyncIdentity, OnlyTheStrayFilesOfOurOwnWritersAreRemoved) {
  TempDirectory home, vdir;
  WriteTable(home.path, {kBob});
  const std::vector<std::string> strays = {".bob.vcf.tmp-0123abcd"};
  const std::vector<std::string> homeStrays = {"ADDRIBOX.KEY.new-AbCdEfGhIj12",
                                               "ADDRIBOX.SYN.new-AbCdEfGhIj12",
                                               "ADDRIBOX.SYN.pending.new-Zz9Zz9Zz9Zz9"};
  const std::vector<std::string> kept = {".bob.vcf.tmp-0123abc", ".bob.vcf.tmp-0123ABCD",
                                         ".bob.tmp-0123abcd", ".held.vcf.tmp-00000000",
                                         ".link.vcf.tmp-11111111"};
  const std::vector<std::string> homeKept = {"ADDRIBOX.KEY.new-short", "ADDRIBOX.DAT.new-AbCdEfGhIj12",
                                             "ADDRIBOX.KEY.new-AbCdEfGhIj1!"};
  for (const std::string& name : strays) WriteWholeFile(vdir.File(name), "half a card");
  for (const std::string& name : kept) {
    if (name != ".link.vcf.tmp-11111111") WriteWholeFile(vdir.File(name), "x");
  }
  ASSERT_EQ(::symlink("/etc/passwd", vdir.File(".link.vcf.tmp-11111111").c_str()), 0);
  for (const std::string& name : homeStrays) WriteWholeFile(home.File(name), "half a file");
  for (const std::string& name : homeKept) WriteWholeFile(home.File(name), "x");
  // A writer of ours (a sync from another home) is writing this one now.
  const int held = ::open(vdir.File(".held.vcf.tmp-00000000").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const CommandResult result = Sync(home.path, vdir.path);
  ::close(held);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  for (const std::string& name : strays) EXPECT_FALSE(FileExists(vdir.File(name))) << name;
  for (const std::string& name : homeStrays) EXPECT_FALSE(FileExists(home.File(name))) << name;
  for (const std::string& name : kept) {
    EXPECT_TRUE(FileExists(vdir.File(name)) || name.starts_with(".link")) << name;
  }
  std::string target(64, '\0');
  EXPECT_GT(::readlink(vdir.File(".link.vcf.tmp-11111111").c_str(), target.data(), 64), 0);
  for (const std::string& name : homeKept) EXPECT_TRUE(FileExists(home.File(name))) << name;
}

// Cards larger than any a phone makes are said and left unread: a vdir of
// forty such files syncs in a small, fixed amount of memory.
TEST(SyncIdentity, CardsLargerThanAnyContactsAreSkippedUnread) {
  if (!HasProgram("prlimit")) GTEST_SKIP() << "needs prlimit";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's shadow memory does not fit in the address-space limit";
#endif
  TempDirectory home, vdir;
  WriteTable(home.path, {kBob});
  for (int i = 0; i < 40; ++i) {
    const std::string path = vdir.File("big-" + std::to_string(i) + ".vcf");
    WriteWholeFile(path, Card("big-" + std::to_string(i), "Big", "Bertha"));
    ASSERT_EQ(::truncate(path.c_str(), 63LL << 20), 0);  // sparse: no disk taken
  }
  CommandInput input;
  input.environment = {{"HOME", std::nullopt}, {"USERID", std::nullopt}};
  const CommandResult result = RunCommand(
      {"prlimit", "--as=268435456", kCards, "sync", "--home", home.path, vdir.path}, input);
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  EXPECT_NE(result.err.find("big-7.vcf: larger than 16 MiB"), std::string::npos) << result.err;
  EXPECT_EQ(TableRecords(home.path), TextsOf({kBob}));
}

// A new card is written in the version most cards of its vdir have (some
// servers take only 3.0), 4.0 in an empty vdir.
TEST(SyncIdentity, ANewCardTakesTheVersionMostCardsOfItsVdirHave) {
  const auto versioned = [](const std::string& version, const std::string& uid) {
    std::string card = Card(uid, "Other" + uid, "Pat");
    card.replace(card.find("VERSION:3.0"), 11, "VERSION:" + version);
    return card;
  };
  const struct {
    std::vector<std::string> versions;  // of the cards already there
    std::string expected;
  } cases[] = {
      {{}, "4.0"}, {{"3.0", "3.0", "4.0"}, "3.0"}, {{"2.1", "2.1", "3.0"}, "2.1"}, {{"4.0"}, "4.0"}};
  for (const auto& c : cases) {
    TempDirectory home, vdir;
    for (size_t i = 0; i < c.versions.size(); ++i) {
      const std::string uid = "u" + std::to_string(i);
      WriteWholeFile(vdir.File(uid + ".vcf"), versioned(c.versions[i], uid));
    }
    ASSERT_EQ(Sync(home.path, vdir.path).exitStatus, 0);  // the cards come in
    AddName(home.path, kBob);
    ASSERT_EQ(Sync(home.path, vdir.path).exitStatus, 0);
    int found = 0;
    for (const std::string& name : FileNamesIn(vdir.path)) {
      const std::string card = ReadWholeFile(vdir.File(name));
      if (card.find("Richardson-Whitfield") == std::string::npos) continue;
      ++found;
      EXPECT_NE(card.find("\r\nVERSION:" + c.expected + "\r\n"), std::string::npos) << card;
      EXPECT_EQ(card.find("\n"), card.find("\r\n") + 1) << "every line ends in CRLF";
    }
    EXPECT_EQ(found, 1) << c.expected;
  }
}

// What import reads, sync reads: a card with a parameter of no name, as
// phones write their own labels, is taken; its odd lines stay as they are
// when a change is merged into it; and while it is there, deletions go on.
TEST(SyncIdentity, ACardWithLabelsOfItsOwnIsSyncedAndKeepsThem) {
  TempDirectory home, vdir;
  const Fields kCarl = {"Carl", "Jones", "", "", "", "", "", "", "7185550000", "", "", ""};
  WriteTable(home.path, {kCarl});
  ASSERT_EQ(Sync(home.path, vdir.path).exitStatus, 0);
  const std::string odd =
      "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Ray;Bo\r\nTEL;X-Work Mobile:(312) 555-0199\r\n"
      "EMAIL;X-My Label:bo@example.org\r\nEND:VCARD\r\n";
  WriteWholeFile(vdir.File("bo.vcf"), odd);
  DeleteName(home.path, "Jones");
  const CommandResult result = Sync(home.path, vdir.path);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(result.err.find("bo.vcf:4: parameter of TEL without a name skipped; the card is used"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(FileNamesIn(vdir.path), std::vector<std::string>{"bo.vcf"}) << "Carl's card removed";
  ASSERT_EQ(TableRecords(home.path).size(), 1u);
  Fields bo = {"Bo", "Ray", "", "", "", "", "", "", "3125550199", "", "", ""};
  EXPECT_EQ(TableRecords(home.path), TextsOf({bo}));
  bo[10] = "met in Chicago";
  EditRecord(home.path, "Ray", bo);
  EXPECT_EQ(Sync(home.path, vdir.path).exitStatus, 0);
  const std::string merged = ReadWholeFile(vdir.File("bo.vcf"));
  EXPECT_NE(merged.find("\r\nTEL;X-Work Mobile:(312) 555-0199\r\nEMAIL;X-My Label:bo@example.org\r\n"),
            std::string::npos)
      << merged;
  EXPECT_NE(merged.find("NOTE:met in Chicago\r\n"), std::string::npos) << merged;
}

}  // namespace
