// The vdir sync end to end, against the real peers: a private Radicale on
// the loopback, vdirsyncer keeping a vdir in step with it, khard on the same
// vdir, and the real addribox-cards on the program's files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "records/record_model.h"
#include "support/carddav_server.h"
#include "support/run_command.h"
#include "support/test_program.h"
#include "toolkit/screen.h"

namespace {

const std::string kCards = ADDRIBOX_CARDS_BINARY;
const std::string kVobjectFields =
    std::string(ADDRIBOX_SOURCE_DIR) + "/tests/e2e/interop/vobject_fields.py";
constexpr char kConflicts[] = "ADDRIBOX-conflicts/";

// Runs the real addribox-cards binary on the files in `home`; `options` carries extra switches
// such as `--prefer vdir`.
CommandResult SyncVdir(const std::string& home, const std::string& vdir,
                       const std::vector<std::string>& options = {}) {
  return SyncWithVdir(kCards, home, vdir, options);
}

// Builds a whole vCard with CRLF line ends. `more` goes in just before END:VCARD, so it must
// consist of complete lines, each with its own CRLF. Given "Ann" and "Lee", the name lines are
// `FN:Ann Lee` and `N:Lee;Ann;;;`.
std::string Card(const std::string& given, const std::string& family, const std::string& tel,
                 const std::string& more = "") {
  return "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:" + given + " " + family + "\r\nN:" + family + ";" +
         given + ";;;\r\nTEL;TYPE=voice:" + tel + "\r\n" + more + "END:VCARD\r\n";
}

// Contacts added as a user adds them from cards: with the importer.
void Import(const std::string& home, const std::string& cards) {
  CommandInput input;
  input.stdinBytes = cards;
  input.environment = {{"HOME", std::nullopt}, {"USERID", std::nullopt}};
  // The final "-" makes the importer read the cards from standard input, where `input.stdinBytes`
  // supplies them.
  const CommandResult imported = RunCommand({kCards, "import", "--home", home, "-"}, input);
  // A fatal assertion returns only from this function, so callers wrap the call in
  // `ASSERT_NO_FATAL_FAILURE` to stop the test as well. The same holds for the other void helpers
  // here.
  ASSERT_EQ(imported.exitStatus, 0) << imported.err;
}

// A row of the program's list: the listed name and the first telephone
// number, as the key file holds them. The list sorts them when it shows them;
// the file keeps them in the order they came, so they are compared sorted.
std::string Listed(std::string_view name, std::string_view phone) {
  // Pads both parts to their column widths, since `Listing` returns the raw fixed-width bytes. The
  // phone is given as bare digits, such as "2125551234".
  return PadRight(name, key_column::kName.width) + PadRight(phone, key_column::kPhone.width);
}

std::vector<std::string> Listing(const std::string& home) {
  RecordStore store;
  // The file name is appended directly, so `home` must end in a slash.
  LoadKeyTable(store, home + "ADDRIBOX.KEY");
  std::vector<std::string> rows;
  // Contacts are read from entry 2 up to the first free entry; anything after a gap would not be
  // seen.
  for (int k = 2; k <= kTableEntries && !IsFreeEntry(store.keys, k); ++k) {
    // Takes just the leading name and phone columns and leaves the rest of the entry, such as its
    // record number, out of the comparison.
    rows.emplace_back(store.keys.Entry(k), key_column::kName.width + key_column::kPhone.width);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The contact's entry and its record loaded, as the window does before it
// changes or deletes a contact; the files are saved by `change`.
void WithContact(const std::string& home, const std::string& listedName,
                 const std::function<void(RecordStore&, int entry, int recordNumber)>& change) {
  RecordStore store;
  ASSERT_TRUE(OpenDataFile(store, home + "ADDRIBOX.DAT"));
  LoadKeyTable(store, home + "ADDRIBOX.KEY");
  int entry = 2;
  // Compares the whole padded name column, so "Lee, Ann" does not match a longer name that begins
  // the same way. With equal names the first entry is taken.
  while (entry <= kTableEntries && std::string(store.keys.Entry(entry), key_column::kName.width) !=
                                       PadRight(listedName, key_column::kName.width)) {
    ++entry;
  }
  // A search without a match ends at `kTableEntries + 1`; stopping here keeps that number from
  // being used as an entry.
  ASSERT_LE(entry, kTableEntries) << listedName << " is not listed";
  const int recordNumber = RecordNumberOf(store.keys, entry);
  ReadRecord(store, recordNumber);
  // `change` finds the record in `store.buffer` and must write it back itself; only the key table
  // is saved for it afterwards.
  change(store, entry, recordNumber);
  SaveKeyTable(store, home + "ADDRIBOX.KEY");
  CloseDataFile(store);
}

// Changes one field as an edit in the program would, working on the files directly. The caller
// syncs afterwards to carry the change out.
void ChangeContact(const std::string& home, const std::string& listedName, FieldSpan field,
                   const std::string& value) {
  WithContact(home, listedName, [&](RecordStore& store, int entry, int recordNumber) {
    SetField(store.buffer, field, value);
    WriteRecord(store, recordNumber);
    // The key entry repeats data from the record, so it is rebuilt from the changed buffer.
    // Otherwise a new first phone number would be in the data file while the list still showed the
    // old one.
    store.keys.SetEntry(entry, *MakeKeyEntry(store.buffer, recordNumber, 'L'));
  });
}

void DeleteContact(const std::string& home, const std::string& listedName) {
  WithContact(home, listedName, [&](RecordStore& store, int entry, int recordNumber) {
    // The record number was read before this call, so the record can still be found and blanked
    // once its key entry is gone.
    RemoveEntry(store.keys, entry);
    BlankRecordFields(store.buffer);
    WriteRecord(store, recordNumber);
  });
}

// Every file under a directory with its bytes, by its path there.
std::map<std::string, std::string> Contents(const std::string& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
    if (entry.is_regular_file()) {
      // Keys are paths relative to `directory`, so a file in a subfolder appears as "old/old.vcf".
      // Comparing two such maps shows added, removed and changed files at once, though not empty
      // folders.
      files[std::filesystem::relative(entry.path(), directory).string()] =
          ReadWholeFile(entry.path().string());
    }
  }
  return files;
}

std::vector<std::string> CardFiles(const std::string& vdir) {
  std::vector<std::string> cards;
  for (const std::string& name : FileNamesIn(vdir)) {
    // Counts only visible names ending in .vcf, so dot files and files of other kinds in the vdir
    // do not disturb the card counts.
    if (name.ends_with(".vcf") && name[0] != '.') cards.push_back(name);
  }
  return cards;
}

// Lets numbers be compared whatever their punctuation: "(212) 555-1111" and "2125551111" both come
// out as "2125551111".
std::vector<std::string> Digits(const std::vector<std::string>& values) {
  std::vector<std::string> digits;
  for (const std::string& value : values) digits.push_back(DigitsOf(value));
  return digits;
}

std::vector<std::string> Values(const ServerCard& card, const char* name) {
  return PropertyValues(card.body, name);
}

// The program's home, a private server and a vdir paired with it.
class CardDavEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = MissingPeers({"radicale", "vdirsyncer", "python3-vobject"});
    // Skipping or failing in `SetUp` keeps the test body from running, so the bodies may use
    // `server` and `pairing` without checking them.
    if (!missing.empty()) GTEST_SKIP() << missing;
    server = std::make_unique<CardDavServer>();
    ASSERT_EQ(server->failure, "");
    // The pairing is made from the running server, and `discover` must succeed before the first
    // `sync` of the pair.
    pairing = std::make_unique<VdirPairing>(*server);
    const CommandResult discovered = Vdirsyncer(*pairing, "discover");
    ASSERT_EQ(discovered.exitStatus, 0) << discovered.out << discovered.err;
  }

  void VdirsyncerSync() {
    const CommandResult synced = Vdirsyncer(*pairing, "sync");
    ASSERT_EQ(synced.exitStatus, 0) << synced.out << synced.err;
  }

  // The program's files with the vdir, then the vdir with the server.
  void SyncAll() {
    // The order matters: a program change reaches the server in one call, but a server change gets
    // only as far as the vdir. Tests that change the server therefore call `VdirsyncerSync` before
    // this.
    const CommandResult synced = SyncVdir(home.path, pairing->vdir);
    ASSERT_EQ(synced.exitStatus, 0) << synced.err;
    ASSERT_NO_FATAL_FAILURE(VdirsyncerSync());
  }

  // Members are destroyed in reverse order, so the pairing goes before the server it was built
  // from.
  TempDirectory home;
  std::unique_ptr<CardDavServer> server;
  std::unique_ptr<VdirPairing> pairing;
};

// Checks the test equipment itself without running addribox-cards, so a failure here points to the
// peers or the helpers and not to the program's sync.
TEST(CardDavHarness, VdirsyncerCarriesCardsBothWaysAndTheServerEndsWithItsObject) {
  const std::string missing = MissingPeers({"radicale", "vdirsyncer", "khard"});
  if (!missing.empty()) GTEST_SKIP() << missing;
  // Declared outside the block because it is needed after the server object has been destroyed.
  pid_t serverPid = -1;
  {
    CardDavServer server;
    ASSERT_EQ(server.failure, "");
    serverPid = server.pid;
    VdirPairing pairing(server);
    ASSERT_EQ(Vdirsyncer(pairing, "discover").exitStatus, 0);
    WriteWholeFile(pairing.vdir + "ann.vcf", Card("Ann", "Lee", "(212) 555-1234", "UID:ann-1\r\n"));
    WriteWholeFile(pairing.vdir + "bob.vcf",
                   Card("Bob", "Stone", "(212) 555-2345", "UID:bob-1\r\n"));
    ASSERT_EQ(Vdirsyncer(pairing, "sync").exitStatus, 0);
    EXPECT_EQ(CardFiles(server.CollectionFolder()).size(), 2u);
    const std::optional<ServerCard> ann = ServerCardWith(server, "UID", "ann-1");
    ASSERT_TRUE(ann);
    EXPECT_EQ(Values(*ann, "FN"), std::vector<std::string>{"Ann Lee"});

    // A PUT holds only against the version that was read.
    ServerCard stale = *ann;
    // An etag that does not match the stored card must make the PUT fail with 412, Precondition
    // Failed. The same request with the etag just read then succeeds, which shows that the version
    // check decides.
    stale.etag = "\"stale\"";
    EXPECT_EQ(PutCard(server, stale, WithProperty(ann->body, "TEL", "0")).status, 412);
    const HttpReply put = PutCard(server, *ann, WithProperty(ann->body, "TEL", "(212) 555-9876"));
    EXPECT_TRUE(put.status == 201 || put.status == 204) << put.status << put.body;
    ASSERT_EQ(Vdirsyncer(pairing, "sync").exitStatus, 0);
    // The number was changed only on the server, so finding it in the local file proves the
    // download direction; the two cards counted on the server above proved the upload.
    EXPECT_EQ(PropertyValues(ReadWholeFile(pairing.vdir + "ann.vcf"), "TEL"),
              std::vector<std::string>{"(212) 555-9876"});

    const CommandResult listed =
        Khard(WriteKhardConfig(pairing.directory.path, pairing.vdir), {"list", "--parsable"});
    EXPECT_EQ(listed.out, "ann-1\tAnn Lee\tcontacts\nbob-1\tBob Stone\tcontacts\n") << listed.err;

    // The card is fetched again because the PUT gave it a new version, and the etag held in `ann`
    // is no longer current.
    const HttpReply deleted = DeleteCard(server, *ServerCardWith(server, "UID", "ann-1"));
    EXPECT_TRUE(deleted.status == 200 || deleted.status == 204) << deleted.status;
    const CommandResult synced = Vdirsyncer(pairing, "sync");
    ASSERT_EQ(synced.exitStatus, 0) << synced.out << synced.err;
    EXPECT_EQ(CardFiles(pairing.vdir), std::vector<std::string>{"bob.vcf"});
  }
  // Gone with its object, reaped: nothing answers on that pid any more.
  EXPECT_EQ(::kill(serverPid, 0), -1);
  // Signal 0 sends nothing and only tests whether the pid exists. A child that had exited but was
  // not reaped would still be found, so ESRCH proves that the destructor also waited for it.
  EXPECT_EQ(errno, ESRCH);
}

// The accented letters arrive as UTF-8, pass through the program's files and must come out of the
// server as the same UTF-8 bytes.
TEST_F(CardDavEndToEnd, AnImportedNameReachesTheServer) {
  ASSERT_NO_FATAL_FAILURE(
      Import(home.path, Card("Fran\xc3\xa7ois", "M\xc3\xbcller", "(212) 555-1234",
                             "ADR:;;12 Rue de l'\xc3\x89glise;Z\xc3\xbcrich;;;\r\n")));
  ASSERT_NO_FATAL_FAILURE(SyncAll());
  EXPECT_EQ(CardFiles(pairing->vdir).size(), 1u);

  const std::vector<ServerCard> cards = ServerCards(*server);
  ASSERT_EQ(cards.size(), 1u);
  // The card as python3-vobject reads it from the server.
  const std::string copy = home.File("server.vcf");
  WriteWholeFile(copy, cards[0].body);
  const CommandResult parsed = RunCommand({"/usr/bin/python3", kVobjectFields, copy});
  ASSERT_EQ(parsed.exitStatus, 0) << parsed.err;
  // The imported card had no UID, so the expected line takes the one found on the server. `at(0)`
  // throws, and so fails the test, if there is none.
  const std::string uid = Values(cards[0], "UID").at(0);
  // One tab-separated line holds the UID, full name, family name, given name, street, city and
  // phone. Empty fields keep their tabs, so a value that slipped into a neighbouring field would
  // show.
  EXPECT_EQ(parsed.out, uid +
                            "\tFran\xc3\xa7ois M\xc3\xbcller\tM\xc3\xbcller\tFran\xc3\xa7ois\t\t"
                            "12 Rue de l'\xc3\x89glise\t\tZ\xc3\xbcrich\t\t\t(212) 555-1234\t\n");
}

// One contact is deleted on the server and another in the program, so a single round must carry
// deletions both ways while the third contact stays.
TEST_F(CardDavEndToEnd, ADeletionOnEitherSideReachesTheOther) {
  ASSERT_NO_FATAL_FAILURE(Import(home.path, Card("Ann", "Lee", "(212) 555-1234") +
                                                Card("Bob", "Stone", "(212) 555-2345") +
                                                Card("Cy", "Young", "(212) 555-3456")));
  ASSERT_NO_FATAL_FAILURE(SyncAll());
  ASSERT_EQ(ServerCards(*server).size(), 3u);

  const std::optional<ServerCard> ann = ServerCardWith(*server, "FN", "Ann Lee");
  ASSERT_TRUE(ann);
  const HttpReply deleted = DeleteCard(*server, *ann);
  EXPECT_TRUE(deleted.status == 200 || deleted.status == 204) << deleted.status;
  ASSERT_NO_FATAL_FAILURE(DeleteContact(home.path, "Stone, Bob"));
  ASSERT_NO_FATAL_FAILURE(VdirsyncerSync());
  // Only the server's deletion has reached the vdir so far. The contact deleted in the program
  // still has its card there, because the program has not synced since.
  EXPECT_EQ(CardFiles(pairing->vdir).size(), 2u);

  // Syncing the program first removes the contact whose card is gone and deletes the card of the
  // contact removed locally; vdirsyncer then passes that second deletion to the server.
  ASSERT_NO_FATAL_FAILURE(SyncAll());
  EXPECT_EQ(Listing(home.path), std::vector<std::string>{Listed("Young, Cy", "2125553456")});
  EXPECT_EQ(CardFiles(pairing->vdir).size(), 1u);
  const std::vector<ServerCard> left = ServerCards(*server);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(Values(left[0], "FN"), std::vector<std::string>{"Cy Young"});
}

// A number changed on the server and another in the program: one wins, the
// other is kept in the conflicts folder, and the e-mail added on the server
// stays either way.
class CardDavConflict : public CardDavEndToEnd, public ::testing::WithParamInterface<bool> {};

// Runs once for each winner. Both sides change the same phone number after a common sync, which is
// what makes it a conflict and not a plain update.
TEST_P(CardDavConflict, AChangeOnBothSidesKeepsTheLosingVersion) {
  const bool preferVdir = GetParam();
  ASSERT_NO_FATAL_FAILURE(Import(home.path, Card("Ann", "Lee", "(212) 555-1234")));
  ASSERT_NO_FATAL_FAILURE(SyncAll());
  const std::optional<ServerCard> ann = ServerCardWith(*server, "FN", "Ann Lee");
  ASSERT_TRUE(ann);
  const HttpReply put = PutCard(
      *server, *ann,
      WithProperty(WithProperty(ann->body, "TEL", "(212) 555-0000"), "EMAIL", "ann@example.org"));
  ASSERT_TRUE(put.status == 201 || put.status == 204) << put.status << put.body;
  // Brings the server's version into the vdir before the program syncs again, so the next program
  // sync meets both changes together.
  ASSERT_NO_FATAL_FAILURE(VdirsyncerSync());
  ASSERT_EQ(CardFiles(pairing->vdir).size(), 1u);
  const std::string vdirCard = pairing->vdir + CardFiles(pairing->vdir)[0];
  // Keeps the exact bytes of the server's version, to compare later with either the untouched vdir
  // card or the saved loser.
  const std::string fromServer = ReadWholeFile(vdirCard);
  ASSERT_NO_FATAL_FAILURE(ChangeContact(home.path, "Lee, Ann", name_field::kPhone1, "2125551111"));

  // Without an option the program's version wins; `--prefer vdir` turns that round.
  const CommandResult synced = SyncVdir(
      home.path, pairing->vdir,
      preferVdir ? std::vector<std::string>{"--prefer", "vdir"} : std::vector<std::string>{});
  // A settled conflict is not a failure: the exit status stays 0, and the message on standard
  // error names the file that was kept.
  EXPECT_EQ(synced.exitStatus, 0) << synced.err;
  const std::vector<std::string> kept = FileNamesIn(home.File(kConflicts));
  ASSERT_EQ(kept.size(), 1u) << synced.err;
  EXPECT_TRUE(kept[0].ends_with(".vcf")) << kept[0];
  EXPECT_NE(synced.err.find(kConflicts + kept[0]), std::string::npos) << synced.err;
  const std::string loser = ReadWholeFile(home.File(kConflicts) + kept[0]);
  const std::string winner = preferVdir ? "2125550000" : "2125551111";
  if (preferVdir) {
    // The program's losing version is a card newly made from its record, so its number is compared
    // by digits alone. The winning vdir card must not be rewritten at all.
    EXPECT_EQ(Digits(PropertyValues(loser, "TEL")), std::vector<std::string>{"2125551111"});
    EXPECT_EQ(ReadWholeFile(vdirCard), fromServer);
  } else {
    // When the program wins, the vdir's card is replaced, so the copy in the conflicts folder must
    // match it byte for byte.
    EXPECT_EQ(loser, fromServer);
  }
  EXPECT_EQ(Listing(home.path), std::vector<std::string>{Listed("Lee, Ann", winner)});

  // Settled: the losing number is nowhere to come back from.
  ASSERT_NO_FATAL_FAILURE(SyncAll());
  EXPECT_EQ(Listing(home.path), std::vector<std::string>{Listed("Lee, Ann", winner)});
  // Still one file: the second sync found nothing to settle and stored no further loser.
  EXPECT_EQ(FileNamesIn(home.File(kConflicts)).size(), 1u);
  const std::vector<ServerCard> cards = ServerCards(*server);
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(Digits(Values(cards[0], "TEL")), std::vector<std::string>{winner});
  // The e-mail existed only in the server's version, so with the program winning this shows that
  // its number was merged into the card and the card was not replaced whole.
  EXPECT_EQ(Values(cards[0], "EMAIL"), std::vector<std::string>{"ann@example.org"});
}

INSTANTIATE_TEST_SUITE_P(ProgramOrVdirWins, CardDavConflict, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // Gives the two runs readable names in the test output in place of the
                           // indexes 0 and 1.
                           return info.param ? "PreferVdir" : "PreferProgram";
                         });

TEST_F(CardDavEndToEnd, AMalformedCardAndForeignFilesChangeNothingElse) {
  ASSERT_NO_FATAL_FAILURE(Import(home.path, Card("Ann", "Lee", "(212) 555-1234")));
  const HttpReply put = PutNewCard(
      *server, "zoe.vcf",
      Card("Zoe", "Bront\xc3\xab", "(917) 555-0199", "UID:zoe-1\r\nEMAIL:zoe@example.org\r\n"));
  ASSERT_EQ(put.status, 201) << put.body;
  // The new card has to reach the vdir first; the `SyncAll` after it then adds the contact to the
  // program's files.
  ASSERT_NO_FATAL_FAILURE(VdirsyncerSync());
  ASSERT_NO_FATAL_FAILURE(SyncAll());
  // Both files are captured once everything is in step, so each later comparison is against a
  // settled state.
  const std::string data = ReadWholeFile(home.File("ADDRIBOX.DAT"));
  const std::string keys = ReadWholeFile(home.File("ADDRIBOX.KEY"));
  ASSERT_EQ(Listing(home.path).size(), 2u);
  const std::map<std::string, std::string> cardsBefore = Contents(pairing->vdir);
  ASSERT_EQ(cardsBefore.size(), 2u);
  const std::vector<ServerCard> serverBefore = ServerCards(*server);

  // Zoe's card cut short, a card never ended, and files of other programs.
  std::string zoeFile;
  for (const auto& [name, bytes] : cardsBefore) {
    // The card is found by its UID because the test does not rely on the file name it was given in
    // the vdir.
    if (bytes.find("zoe-1") != std::string::npos) zoeFile = name;
  }
  ASSERT_NE(zoeFile, "");
  const std::string zoe = cardsBefore.at(zoeFile);
  // Cutting before END:VCARD leaves a known contact's card unreadable. The sync must not take that
  // for a deletion or for a change to the contact.
  WriteWholeFile(pairing->vdir + zoeFile, zoe.substr(0, zoe.find("END:VCARD")));
  WriteWholeFile(pairing->vdir + "broken.vcf",
                 "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Nobody Home\r\nTEL:555-0100\r\n");
  // Holds card text under another extension, and the folder made next holds a well-formed card one
  // level down; neither may be imported.
  WriteWholeFile(pairing->vdir + "notes.txt", "BEGIN:VCARD\r\nFN:Not A Card\r\nEND:VCARD\r\n");
  ASSERT_EQ(::mkdir((pairing->vdir + "old").c_str(), 0700), 0);
  WriteWholeFile(pairing->vdir + "old/old.vcf", Card("Old", "Timer", "(212) 555-7777"));
  const std::map<std::string, std::string> vdirBroken = Contents(pairing->vdir);

  const CommandResult synced = SyncVdir(home.path, pairing->vdir);
  // Status 1 reports the two unreadable cards, and both must be named on standard error. The files
  // of the program and the vdir must still be exactly as they were.
  EXPECT_EQ(synced.exitStatus, 1) << synced.err;
  EXPECT_NE(synced.err.find("broken.vcf"), std::string::npos) << synced.err;
  EXPECT_NE(synced.err.find(zoeFile), std::string::npos) << synced.err;
  EXPECT_EQ(ReadWholeFile(home.File("ADDRIBOX.DAT")), data);
  EXPECT_EQ(ReadWholeFile(home.File("ADDRIBOX.KEY")), keys);
  EXPECT_EQ(Contents(pairing->vdir), vdirBroken);
  EXPECT_FALSE(FileExists(home.File(kConflicts)));

  // Mended, Zoe is the same contact as before: nothing deleted, nothing new.
  WriteWholeFile(pairing->vdir + zoeFile, zoe);
  // The text file and the subfolder stay in place, so the clean exit that `SyncAll` requires shows
  // that they do not count as errors.
  ASSERT_EQ(::unlink((pairing->vdir + "broken.vcf").c_str()), 0);
  ASSERT_NO_FATAL_FAILURE(SyncAll());
  EXPECT_EQ(ReadWholeFile(home.File("ADDRIBOX.DAT")), data);
  EXPECT_EQ(ReadWholeFile(home.File("ADDRIBOX.KEY")), keys);
  EXPECT_EQ(CardFiles(pairing->vdir).size(), 2u);
  const std::vector<ServerCard> serverAfter = ServerCards(*server);
  // Stops the test if the counts differ, since the loop below uses one index for both lists.
  ASSERT_EQ(serverAfter.size(), serverBefore.size());
  for (size_t i = 0; i < serverAfter.size(); ++i)
    EXPECT_EQ(serverAfter[i].body, serverBefore[i].body);
}

// khard reads the vdir the sync writes, and what khard writes there comes in.
TEST(KhardEndToEnd, KhardListsTheSyncedContactsAndItsOwnNewOneComesIn) {
  const std::string missing = MissingPeers({"khard"});
  if (!missing.empty()) GTEST_SKIP() << missing;
  TempDirectory home;
  TempDirectory peer;
  // The trailing slash is needed because file names are appended straight to `vdir`.
  const std::string vdir = peer.File("vdir/");
  ASSERT_EQ(::mkdir(vdir.c_str(), 0700), 0);
  const std::string config = WriteKhardConfig(peer.path, vdir);
  ASSERT_NO_FATAL_FAILURE(
      Import(home.path, Card("Ann", "Lee", "(212) 555-1234") +
                            Card("Fran\xc3\xa7ois", "M\xc3\xbcller", "(718) 555-0000")));
  const CommandResult synced = SyncVdir(home.path, vdir);
  ASSERT_EQ(synced.exitStatus, 0) << synced.err;

  const CommandResult listed = Khard(config, {"list", "--parsable"});
  ASSERT_EQ(listed.exitStatus, 0) << listed.err;
  std::vector<std::string> names;
  for (const std::string& file : CardFiles(vdir)) {
    const std::string card = ReadWholeFile(vdir + file);
    // The UIDs were not set by the test, so each expected line is built from the card file itself.
    // Searching for it in the output leaves the order of khard's list open.
    const std::string line = PropertyValues(card, "UID").at(0) + "\t" +
                             PropertyValues(card, "FN").at(0) + "\tcontacts\n";
    EXPECT_NE(listed.out.find(line), std::string::npos) << listed.out << "\nlacks " << line;
    names.push_back(PropertyValues(card, "FN").at(0));
  }
  EXPECT_EQ(names.size(), 2u);
  const CommandResult phones = Khard(config, {"phone", "--parsable"});
  EXPECT_NE(phones.out.find("(212) 555-1234\tAnn Lee\t"), std::string::npos) << phones.out;
  EXPECT_NE(phones.out.find("(718) 555-0000\tFran\xc3\xa7ois M\xc3\xbcller\t"), std::string::npos)
      << phones.out;

  // Gives khard a filled-in contact template, so the new card is written by khard itself and has
  // its layout, not the program's.
  const CommandResult made =
      Khard(config, {"new", "-a", "contacts"},
            "First name : Zoe\nLast name : Bront\xc3\xab\nPhone :\n"
            "    cell : 917 555 0199\nEmail :\n    home : zoe@example.org\n");
  ASSERT_EQ(made.exitStatus, 0) << made.err;
  const CommandResult again = SyncVdir(home.path, vdir);
  ASSERT_EQ(again.exitStatus, 0) << again.err;
  // The program's files hold names in code page 437, one byte a letter: \x89 is ë, \x81 is ü and
  // \x87 is ç. The phone typed as "917 555 0199" is listed as plain digits.
  EXPECT_EQ(Listing(home.path),
            (std::vector<std::string>{Listed("Bront\x89, Zoe", "9175550199"),
                                      Listed("Lee, Ann", "2125551234"),
                                      Listed("M\x81ller, Fran\x87ois", "7185550000")}));

  // A change in the program keeps what khard put in that it has no field for.
  ASSERT_NO_FATAL_FAILURE(
      ChangeContact(home.path, "Bront\x89, Zoe", name_field::kStreet, "12 Kirkgate"));
  const CommandResult third = SyncVdir(home.path, vdir);
  ASSERT_EQ(third.exitStatus, 0) << third.err;
  const CommandResult emails = Khard(config, {"email", "--parsable"});
  // The street edit made the program rewrite khard's card, and the e-mail must survive that
  // although the program has no field for it.
  EXPECT_NE(emails.out.find("zoe@example.org\tZoe Bront\xc3\xab\t"), std::string::npos)
      << emails.out << emails.err;
  const CommandResult shown = Khard(config, {"show", "--format", "yaml", "Zoe"});
  EXPECT_NE(shown.out.find("12 Kirkgate"), std::string::npos) << shown.out << shown.err;
}

}  // namespace
