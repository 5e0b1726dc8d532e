// `addribox-cards sync`: the real binary between the program's files and a
// vdir in temporary directories, both sides checked byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "records/record_model.h"
#include "support/cards_fixture.h"
#include "support/run_command.h"
#include "support/test_program.h"

namespace {


// The twelve columns are addressed by position: AnnWith puts a street in column 3 and a number in
// column 8. A column added or moved in Fields would silently change what these rows mean.
const Fields kAnn = {"Ann", "Lee",   "",           "1 Main St", "", "Springfield",
                     "IL",  "62701", "2125551234", "",          "", ""};
// Bob's number has seven digits and no area code, so three blanks in front fill it to the ten
// characters that the other numbers have. His card must show it as 555-0100, without the blanks.
const Fields kBob = {"Bob", "Smith", "Mr", "", "", "", "", "", "   5550100", "", "likes tea", ""};
const Fields kCarl = {"Carl", "Jones", "", "", "", "", "", "", "7185550000", "", "", ""};

// Ann's card as another program keeps it: with what the program has no field for.
const std::string kAnnCard =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann-1\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\n"
    "TEL;TYPE=CELL:(212) 555-1234\r\nEMAIL;TYPE=INTERNET:ann@example.com\r\n"
    "ADR;TYPE=HOME:;;1 Main St;Springfield;IL;62701;\r\nEND:VCARD\r\n";
// The same contact as kCarl, in another program's spelling: 718-555-0000 here is 7185550000 there.
// That lets a test compare the record made from this card with kCarl directly.
const std::string kCarlCard =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:carl-2\r\nN:Jones;Carl;;;\r\nFN:Carl Jones\r\n"
    "TEL;TYPE=WORK:718-555-0000\r\nEND:VCARD\r\n";

// A card of ours for a record without an address: its UID, FN, N, TEL,
// NOTE; in the version of the vdir's other cards, which are all 3.0 here.
std::string OurCard(const std::string& uid, std::string rest) {
  // The expected cards are spelled with the PREF parameter, and a 3.0 card marks preference as a
  // type instead, so TEL;TYPE=home;PREF=1:555-0100 becomes TEL;TYPE=home,pref:555-0100. The loop
  // ends because the replacement never contains the text searched for.
  for (size_t at; (at = rest.find(";PREF=1:")) != std::string::npos;) rest.replace(at, 8, ",pref:");
  return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\n" + rest + "END:VCARD\r\n";
}

// Changes the first occurrence only. A text without `from` fails the test but still comes back
// unchanged, so a caller whose text may lack it has to look first, as the loop over the cases does
// for DIR.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Ann with another street or number, and her card with another number.
Fields AnnWith(const std::string& street, const std::string& phone) {
  Fields ann = kAnn;
  ann[3] = street;
  ann[8] = phone;
  return ann;
}
std::string AnnCardWithNumber(const std::string& number) {
  // The whole TEL line up to the number is matched, so the CELL type stays and the e-mail and
  // address lines are untouched. The caller gives the number as it should stand in the card,
  // punctuation included.
  return Replaced(kAnnCard, "TEL;TYPE=CELL:(212) 555-1234", "TEL;TYPE=CELL:" + number);
}

// The UID of a card file of ours (the file is named after it).
std::string UidOfCard(const std::string& bytes) {
  // Searching with the line break in front finds UID only at the start of a line. The six
  // characters of that search text are skipped, then all up to the next line break is taken: for
  // Ann's card, ann-1. A card without a UID line gives an empty string.
  const size_t at = bytes.find("\r\nUID:");
  if (at == std::string::npos) return {};
  return bytes.substr(at + 6, bytes.find("\r\n", at + 6) - at - 6);
}

// New UIDs are random, so tests can check only their form: a version 4 UUID in lower case, with 4
// leading the third group and 8, 9, a or b leading the fourth. regex_match takes the whole string,
// so nothing may stand before or after it.
bool IsNewUid(const std::string& uid) {
  static const std::regex kUuid(
      "urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  return std::regex_match(uid, kUuid);
}

// A UID starting with urn:uuid: gives a file name starting with urn_uuid_, followed by the same
// digits and .vcf. Only colons are replaced, which is enough for UIDs of the form IsNewUid
// accepts.
std::string FileNameOfUid(std::string uid) {
  for (char& c : uid) {
    if (c == ':') c = '_';
  }
  return uid + ".vcf";
}

// lstat looks at a link itself, not at its target. The mask drops the file type and keeps the
// permission bits; a missing file gives 0, which fails a comparison with any real mode such as
// 0600.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Nanoseconds, so that a rewrite within the same second still shows as a change. A path that is
// gone gives -1, which differs from the time noted before, so a removed file is noticed as well.
long long MtimeOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec;
}

// The program's files and a vdir.
struct SyncPlace {
  TempDirectory home;
  TempDirectory vdir;

  // Options go between the home and the vdir, whose path must stay the last argument. The exit
  // statuses the tests expect are 0 for a finished sync, 1 when something was skipped and 2 when
  // the sync stopped without changing anything.
  CommandResult Sync(std::vector<std::string> options = {}) const {
    std::vector<std::string> arguments = {"sync", "--home", home.path};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(vdir.path);
    return Cards(arguments);
  }
  void Put(const std::string& name, const std::string& bytes) const {
    WriteWholeFile(vdir.File(name), bytes);
  }
  // Every card file by name.
  std::map<std::string, std::string> CardFiles() const {
    // Takes every name FileNamesIn lists, not just .vcf files, so comparing the whole map also
    // catches a stray file left in the vdir.
    std::map<std::string, std::string> files;
    for (const std::string& name : FileNamesIn(vdir.path))
      files[name] = ReadWholeFile(vdir.File(name));
    return files;
  }
  // The one card file that is not among `known`.
  std::string NewCardName(const std::vector<std::string>& known) const {
    // A second unknown file fails the test, so the name returned stands for exactly one new card.
    // With no new file the result is an empty string and no failure here; the caller's check of
    // the contents has to notice that.
    std::string found;
    for (const std::string& name : FileNamesIn(vdir.path)) {
      if (std::find(known.begin(), known.end(), name) != known.end()) continue;
      EXPECT_TRUE(found.empty()) << found << " and " << name;
      found = name;
    }
    return found;
  }
  // Callers compare this list with TextsOf in order, so the order of the contacts is checked too:
  // Ann, deleted and then taken back from her card, is expected after Bob.
  std::vector<std::string> Records() const { return TableRecords(home.path); }
};

// Ann on both sides, Bob only in the program: after the first sync, Bob
// has a card of ours.
struct InStep : SyncPlace {
  // Bob's UID, and the file named after it, are new in each run, so they are read from the vdir
  // after the first sync and kept here for the tests that need to find, rename or remove his card.
  std::string bobFile;
  std::string bobUid;
  // The checks are EXPECT and not ASSERT because ASSERT returns from the function, which a
  // constructor does not allow. A failed first sync is therefore reported, but the test goes on
  // with what is there.
  InStep() {
    WriteTable(home.path, {kAnn, kBob});
    Put("ann.vcf", kAnnCard);
    const CommandResult first = Sync();
    EXPECT_EQ(first.exitStatus, 0) << first.err;
    // The line break right after "(new)" pins the end of the summary: Bob is the only thing
    // counted. Ann was paired with her existing card, which is not reported as a change.
    EXPECT_NE(first.err.find("in step: 1 to " + vdir.path + " (new)\n"), std::string::npos)
        << first.err;
    bobFile = NewCardName({"ann.vcf"});
    bobUid = UidOfCard(ReadWholeFile(vdir.File(bobFile)));
  }
};

// What the sync must write for kBob: "Mr" becomes the prefix, the fourth part of N, and is left
// out of FN, and the note goes into NOTE. Only the UID varies from run to run.
std::string BobCard(const std::string& uid) {
  return OurCard(
      uid,
      "FN:Bob Smith\r\nN:Smith;Bob;;Mr;\r\nTEL;TYPE=home;PREF=1:555-0100\r\nNOTE:likes tea\r\n");
}

TEST(VdirSync, TheFirstSyncPairsWhatIsAlikeAndBringsTheRestAcross) {
  SyncPlace place;
  WriteTable(place.home.path, {kAnn, kBob});
  place.Put("ann.vcf", kAnnCard);    // the same contact as the program's Ann
  place.Put("carl.vcf", kCarlCard);  // new to the program
  const CommandResult result = place.Sync();
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  // The whole output is compared, so any extra warning fails the test. Ann must not be counted:
  // she is on both sides already, though her card has an e-mail address that the record cannot
  // hold.
  EXPECT_EQ(result.err, "addribox-cards: in step: 1 to " + place.vdir.path + " (new), 1 from " +
                            place.vdir.path + " (new)\n");

  EXPECT_EQ(place.Records(), TextsOf({kAnn, kBob, kCarl}));
  const std::string bobFile = place.NewCardName({"ann.vcf", "carl.vcf"});
  const std::string uid = UidOfCard(ReadWholeFile(place.vdir.File(bobFile)));
  EXPECT_TRUE(IsNewUid(uid)) << uid;
  EXPECT_EQ(bobFile, FileNameOfUid(uid));
  // Ann's and Carl's cards must still have their original bytes: pairing a card or reading it into
  // the program is no reason to rewrite it. Bob's is the only file added.
  EXPECT_EQ(place.CardFiles(),
            (std::map<std::string, std::string>{
                {"ann.vcf", kAnnCard}, {"carl.vcf", kCarlCard}, {bobFile, BobCard(uid)}}));
  // The status file is readable and writable by its owner alone. The conflicts folder is made only
  // when there is something to keep, so it must not exist after a sync without conflicts.
  EXPECT_EQ(ModeOf(place.home.File("ADDRIBOX.SYN")), 0600u);
  EXPECT_FALSE(FileExists(place.home.File("ADDRIBOX-conflicts")));
}

TEST(VdirSync, ASecondSyncWithNothingChangedWritesNothing) {
  InStep place;
  const std::string status = ReadWholeFile(place.home.File("ADDRIBOX.SYN"));
  // Times are noted for the program's files and the cards alike, because a file rewritten with the
  // same bytes would pass a comparison of contents. The number of files is checked separately
  // below, since a new card would have no entry in this map.
  std::map<std::string, long long> times;
  for (const TempDirectory* directory : {&place.home, &place.vdir}) {
    for (const std::string& name : FileNamesIn(directory->path)) {
      times[directory->File(name)] = MtimeOf(directory->File(name));
    }
  }
  for (int again = 0; again < 2; ++again) {
    const CommandResult result = place.Sync();
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "addribox-cards: in step: nothing to do\n");
  }
  for (const auto& [path, time] : times) EXPECT_EQ(MtimeOf(path), time) << path;
  EXPECT_EQ(FileNamesIn(place.vdir.path).size(), 2u);
  EXPECT_EQ(ReadWholeFile(place.home.File("ADDRIBOX.SYN")), status);
}

// One side changes; the other follows. Each case starts in step.
TEST(VdirSync, WhatChangesOnOneSideReachesTheOther) {
  const Fields annMoved = AnnWith("9 Elm St", "2125551234");
  const Fields annNewNumber = AnnWith("1 Main St", "6465550199");
  const std::string annCardNewNumber = AnnCardWithNumber("(646) 555-0199");
  const std::string annCardMoved = Replaced(kAnnCard, "1 Main St", "9 Elm St");
  struct Case {
    const char* what;
    std::function<void(InStep&)> change;
    std::string summary;
    std::function<void(InStep&)> check;
    std::string message = "";
  };
  // Each case makes its change on a place already in step, then names the summary and the state
  // both sides must reach. DIR stands for the vdir's path, which is known only once the temporary
  // directory exists; a message is given only where the sync has to explain a decision.
  const Case cases[] = {
      {"new here", [](InStep& p) { AddName(p.home.path, kCarl); }, "1 to DIR (new)",
       [](InStep& p) {
         // Carl was typed into the program and has no card yet, so his card is made from the
         // record alone: a new UID, and 7185550000 written as (718) 555-0000 with the type home.
         const std::string carl = p.NewCardName({"ann.vcf", p.bobFile});
         const std::string uid = UidOfCard(ReadWholeFile(p.vdir.File(carl)));
         EXPECT_EQ(ReadWholeFile(p.vdir.File(carl)),
                   OurCard(uid,
                           "FN:Carl Jones\r\nN:Jones;Carl;;;\r\nTEL;TYPE=home;PREF=1:(718) "
                           "555-0000\r\n"));
         EXPECT_EQ(p.Records(), TextsOf({kAnn, kBob, kCarl}));
       }},
      {"changed here", [&](InStep& p) { EditRecord(p.home.path, "Lee", annNewNumber); },
       "1 to DIR (changed)",
       [&](InStep& p) {
         // Only the number changed; its type and the e-mail address stay.
         EXPECT_EQ(ReadWholeFile(p.vdir.File("ann.vcf")), annCardNewNumber);
         EXPECT_EQ(p.Records(), TextsOf({annNewNumber, kBob}));
       }},
      {"deleted here", [](InStep& p) { DeleteName(p.home.path, "Smith"); }, "1 deleted there",
       [](InStep& p) {
         EXPECT_EQ(FileNamesIn(p.vdir.path), std::vector<std::string>{"ann.vcf"});
         EXPECT_EQ(p.Records(), TextsOf({kAnn}));
       }},
      {"new there", [](InStep& p) { p.Put("carl.vcf", kCarlCard); }, "1 from DIR (new)",
       [](InStep& p) {
         // A card new to the vdir becomes a record, and the card itself stays as the other program
         // wrote it, UID and number format included.
         EXPECT_EQ(p.Records(), TextsOf({kAnn, kBob, kCarl}));
         EXPECT_EQ(ReadWholeFile(p.vdir.File("carl.vcf")), kCarlCard);
       }},
      {"changed there", [&](InStep& p) { p.Put("ann.vcf", annCardMoved); }, "1 from DIR (changed)",
       [&](InStep& p) {
         EXPECT_EQ(p.Records(), TextsOf({annMoved, kBob}));
         EXPECT_EQ(ReadWholeFile(p.vdir.File("ann.vcf")), annCardMoved);
       }},
      {"deleted there", [](InStep& p) { ::unlink(p.vdir.File(p.bobFile).c_str()); },
       "1 deleted here",
       [](InStep& p) {
         EXPECT_EQ(p.Records(), TextsOf({kAnn}));
         // As the program's own delete leaves it: Bob's record (number 3) blanked.
         const std::string data = ReadWholeFile(p.home.File("ADDRIBOX.DAT"));
         // Record numbers count from one, so number 3 starts after two whole records, at 2 *
         // kRecordSize. The name's text must be all blanks there; the bytes of the record after
         // that text are not compared.
         EXPECT_EQ(data.substr(2 * kRecordSize, name_field::kTextBytes),
                   std::string(name_field::kTextBytes, ' '));
       }},
      {"renamed there",
       [](InStep& p) {
         ::rename(p.vdir.File("ann.vcf").c_str(), p.vdir.File("ann-renamed.vcf").c_str());
       },
       "nothing to do",
       [](InStep& p) {
         // A contact is not known by its file name: the renamed card still has the UID ann-1 and
         // must be matched again. Taking the name as the key would show up here as one deletion
         // and one new card.
         EXPECT_EQ(p.Records(), TextsOf({kAnn, kBob}));
         EXPECT_EQ(ReadWholeFile(p.vdir.File("ann-renamed.vcf")), kAnnCard);
       }},
      {"deleted here, changed there",
       [&](InStep& p) {
         DeleteName(p.home.path, "Lee");
         p.Put("ann.vcf", annCardMoved);
       },
       "1 from DIR (new)",
       [&](InStep& p) {
         // A change wins over a deletion, so nothing edited is lost. Ann's old record is gone by
         // then, so she comes back as a new one, with the moved address and after Bob in the list.
         EXPECT_EQ(p.Records(), TextsOf({kBob, annMoved}));
         EXPECT_EQ(ReadWholeFile(p.vdir.File("ann.vcf")), annCardMoved);
       },
       "Ann Lee: deleted here but changed in DIR; taken back"},
      {"changed here, deleted there",
       [&](InStep& p) {
         EditRecord(p.home.path, "Lee", annNewNumber);
         ::unlink(p.vdir.File("ann.vcf").c_str());
       },
       "1 to DIR (new)",
       [&](InStep& p) {
         EXPECT_EQ(p.Records(), TextsOf({annNewNumber, kBob}));
         // Made again from the record, under its UID and file name.
         EXPECT_EQ(ReadWholeFile(p.vdir.File("ann.vcf")),
                   OurCard("ann-1",
                           "FN:Ann Lee\r\nN:Lee;Ann;;;\r\nADR;TYPE=home:;;1 Main "
                           "St;Springfield;IL;62701;\r\nTEL;TYPE=home;PREF=1:(646) "
                           "555-0199\r\n"));
       },
       "Lee, Ann: deleted in DIR but changed here; written there again"},
  };
  // Every case builds its own InStep, so no change carries over into the next one. The sync after
  // the check shows that the result was also recorded: otherwise the same change would be reported
  // or carried across a second time.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InStep place;
    c.change(place);
    const CommandResult result = place.Sync();
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    std::string summary = c.summary;
    // The guard is needed because Replaced fails the test when the text is missing, and summaries
    // such as "1 deleted there" name no directory. Messages are replaced without a guard, so each
    // of them has to contain DIR.
    if (summary.find("DIR") != std::string::npos)
      summary = Replaced(summary, "DIR", place.vdir.path);
    EXPECT_NE(result.err.find("addribox-cards: in step: " + summary + "\n"), std::string::npos)
        << result.err;
    if (!c.message.empty()) {
      const std::string message =
          "addribox-cards: " + Replaced(c.message, "DIR", place.vdir.path) + "\n";
      EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
    }
    c.check(place);
    const CommandResult again = place.Sync();
    EXPECT_EQ(again.err, "addribox-cards: in step: nothing to do\n");
  }
}

TEST(VdirSync, AContactChangedOnBothSidesKeepsOneVersionAndSavesTheOther) {
  const Fields annHere = AnnWith("1 Main St", "7185550123");
  const Fields annThere = AnnWith("1 Main St", "6465550199");
  const std::string annCardThere = AnnCardWithNumber("(646) 555-0199");
  const std::string annCardHere = AnnCardWithNumber("(718) 555-0123");
  // The record's version written out as a card: it keeps the UID ann-1, but has the type home and
  // no e-mail address, because it is made from the record and not merged into Ann's card.
  const std::string recordAsCard =
      OurCard("ann-1",
              "FN:Ann Lee\r\nN:Lee;Ann;;;\r\nADR;TYPE=home:;;1 Main St;Springfield;IL;62701;\r\n"
              "TEL;TYPE=home;PREF=1:(718) 555-0123\r\n");
  for (const bool preferVdir : {false, true}) {
    SCOPED_TRACE(preferVdir ? "--prefer vdir" : "the program's version");
    InStep place;
    // Both sides change the same phone number to different values, so the two versions cannot be
    // combined and one has to give way.
    EditRecord(place.home.path, "Lee", annHere);
    place.Put("ann.vcf", annCardThere);
    const CommandResult result = place.Sync(
        preferVdir ? std::vector<std::string>{"--prefer", "vdir"} : std::vector<std::string>{});
    // A conflict still counts as success, because it is settled: one version is on both sides and
    // the other is kept in a file.
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    const std::string conflicts = place.home.File("ADDRIBOX-conflicts/");
    EXPECT_NE(result.err.find("in step: 1 conflict (kept in " + conflicts + ")\n"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(ModeOf(conflicts), 0700u);
    const std::vector<std::string> kept = FileNamesIn(conflicts);
    ASSERT_EQ(kept.size(), 1u);
    // The saved file takes the card's name without .vcf, then a UTC time stamp, then .vcf again.
    // The time is that of the run, so only its form can be checked.
    EXPECT_TRUE(std::regex_match(kept[0], std::regex("ann\\.[0-9]{8}T[0-9]{6}Z\\.vcf"))) << kept[0];
    EXPECT_NE(result.err.find("Lee, Ann: changed here and in " + place.vdir.path),
              std::string::npos);
    EXPECT_NE(result.err.find("saved as " + conflicts + kept[0] + "\n"), std::string::npos)
        << result.err;
    if (preferVdir) {
      EXPECT_EQ(ReadWholeFile(conflicts + kept[0]), recordAsCard);
      EXPECT_EQ(place.Records(), TextsOf({annThere, kBob}));
      EXPECT_EQ(ReadWholeFile(place.vdir.File("ann.vcf")), annCardThere);
    } else {
      // Whichever side wins, the file kept is the loser's. Here that is the other program's card
      // byte for byte, while ann.vcf gets only the new number and keeps its CELL type and e-mail
      // address.
      EXPECT_EQ(ReadWholeFile(conflicts + kept[0]), annCardThere);
      EXPECT_EQ(place.Records(), TextsOf({annHere, kBob}));
      EXPECT_EQ(ReadWholeFile(place.vdir.File("ann.vcf")), annCardHere);
    }
    EXPECT_EQ(place.Sync().err, "addribox-cards: in step: nothing to do\n");
  }
}

// What the program has no field for stays in the card when the record
// changes, and the card is still one that other programs read.
TEST(VdirSync, WhatTheProgramHasNoFieldForStaysInTheCard) {
  // The merged card is read back with vobject, a vCard reader independent of this program. Without
  // it the whole test is skipped, the byte comparison included.
  if (RunCommand({kDebianPython, "-c", "import vobject"}).exitStatus != 0) {
    GTEST_SKIP() << "python3-vobject is not installed";
  }
  SyncPlace place;
  const std::string card =
      "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Other//EN\r\nUID:dee-4\r\n"
      "N:Diaz;Dee;Maria;Dr;PhD\r\nFN:Dr Dee Maria Diaz PhD\r\nORG:Acme Inc\r\n"
      "EMAIL;TYPE=INTERNET:dee@example.com\r\nBDAY:1980-02-03\r\n"
      "TEL;TYPE=CELL:212-555-0101\r\nTEL;TYPE=WORK:212-555-0102\r\nTEL;TYPE=HOME:+44 20 7946 "
      "0958\r\n"
      "ADR;TYPE=WORK;TYPE=PREF:PO Box 7;Floor 3;5 Park Ave;New York;New York;10001;USA\r\n"
      "ADR;TYPE=HOME:;;8 Side Rd;Albany;NY;12201;\r\n"
      "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsL\r\n"
      "X-ABC-CUSTOM;X-PARAM=1:kept as it is\r\nitem1.X-ABLABEL:_$!<Other>!$_\r\n"
      "NOTE:first line\\nsecond line\\nthird line\r\nREV:20200101T000000Z\r\nEND:VCARD\r\n";
  place.Put("dee.vcf", card);
  ASSERT_EQ(place.Sync().exitStatus, 0);
  ASSERT_EQ(place.Records().size(), 1u);

  // In the program: a new first name, street, suite, second number and notes.
  ChangeTable(place.home.path, [](RecordStore& store) {
    // There is just one contact, so its key entry is the first one in use, number 2. The record is
    // read into the store's buffer, changed field by field and written back under the same number.
    ReadRecord(store, RecordNumberOf(store.keys, 2));
    // The program has one field for what the card keeps in two: "Dolores Maria" must be split
    // again into the given name Dolores and the additional name Maria. The suite is split
    // likewise, "PO Box 7" and "Floor 4" going back to their own parts of ADR.
    SetField(store.buffer, name_field::kFirstName, "Dolores Maria");
    SetField(store.buffer, name_field::kStreet, "6 Park Ave");
    SetField(store.buffer, name_field::kSuite, "Floor 4, PO Box 7");
    // The second number belongs to the card's second TEL line. Only that value may change: its
    // type stays WORK, and the third number, which the record does not show, stays where it is.
    SetField(store.buffer, name_field::kPhone2, "6465550103");
    SetField(store.buffer, name_field::kNotes2, "line two changed");
    WriteRecord(store, RecordNumberOf(store.keys, 2));
  });
  const CommandResult result = place.Sync();
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(result.err.find("in step: 1 to " + place.vdir.path + " (changed)\n"), std::string::npos)
      << result.err;
  // The card says when it changed: now.
  const std::string merged = ReadWholeFile(place.vdir.File("dee.vcf"));
  std::smatch revision;
  ASSERT_TRUE(std::regex_search(merged, revision, std::regex("REV:([0-9]{8}T[0-9]{6}Z)\r\n")));
  // The stamps have a fixed width with the largest unit first, so comparing them as text compares
  // them in time. Below, REV is replaced by a fixed word, since its real value depends on the
  // clock.
  EXPECT_GT(revision[1].str(), "20200101T000000Z");
  // The changed ADR line is folded after 75 bytes, just behind 10001, and goes on after a blank
  // with ";USA". The PHOTO line is longer than that but was not touched, so it must not be folded.
  EXPECT_EQ(std::regex_replace(merged, std::regex("REV:[0-9T]*Z"), "REV:(now)"),
            "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Other//EN\r\nUID:dee-4\r\n"
            "N:Diaz;Dolores;Maria;Dr;PhD\r\nFN:Dr Dolores Maria Diaz PhD\r\nORG:Acme Inc\r\n"
            "EMAIL;TYPE=INTERNET:dee@example.com\r\nBDAY:1980-02-03\r\n"
            "TEL;TYPE=CELL:212-555-0101\r\nTEL;TYPE=WORK:(646) 555-0103\r\n"
            "TEL;TYPE=HOME:+44 20 7946 0958\r\n"
            "ADR;TYPE=WORK;TYPE=PREF:PO Box 7;Floor 4;6 Park Ave;New York;New York;10001\r\n"
            " ;USA\r\n"
            "ADR;TYPE=HOME:;;8 Side Rd;Albany;NY;12201;\r\n"
            "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsL\r\n"
            "X-ABC-CUSTOM;X-PARAM=1:kept as it is\r\nitem1.X-ABLABEL:_$!<Other>!$_\r\n"
            "NOTE:first line\\nline two changed\\nthird line\r\nREV:(now)\r\nEND:VCARD\r\n");

  const CommandResult read = RunCommand(
      {kDebianPython, "-c",
       "import sys, vobject\n"
       "card = vobject.readOne(open(sys.argv[1], encoding='utf-8').read())\n"
       "print(card.email.value, card.org.value[0], card.bday.value, len(card.photo.value))\n"
       "print(card.n.value.given, card.n.value.additional, card.n.value.suffix)\n"
       "print('|'.join(t.value for t in card.contents['tel']))\n"
       "print(card.contents['x-abc-custom'][0].value)\n",
       place.vdir.File("dee.vcf")});
  ASSERT_EQ(read.exitStatus, 0) << read.err;
  // The photo's 60 base64 characters decode to 45 bytes, the length printed here, so the picture
  // came through the merge complete.
  EXPECT_EQ(read.out,
            "dee@example.com Acme Inc 1980-02-03 45\n"
            "Dolores Maria PhD\n"
            "212-555-0101|(646) 555-0103|+44 20 7946 0958\n"
            "kept as it is\n");
  EXPECT_EQ(place.Sync().err, "addribox-cards: in step: nothing to do\n");
}

TEST(VdirSync, AMalformedCardAndOtherProgramsFilesChangeNothingElse) {
  InStep place;
  TempDirectory outside;
  // The link eve.vcf will point to a complete, readable card outside the vdir. If links were
  // followed, a contact named Eve would turn up in the records.
  WriteWholeFile(outside.File("eve.vcf"), Replaced(kCarlCard, "Jones;Carl", "Eve;Ann"));
  const std::string broken = Replaced(kAnnCard, "END:VCARD\r\n", "");
  place.Put("ann.vcf", broken);
  // A change is waiting in the program while the card is broken: address and number are emptied.
  // The sync must neither write it into the broken card nor forget it.
  EditRecord(place.home.path, "Lee", {"Ann", "Lee", "", "", "", "", "", "", "", "", "", ""});
  const std::vector<std::string> recordsBefore = place.Records();
  // None of these is a card to the sync: another ending, an unfinished copy, a hidden file, a
  // directory and a link. The first three hold a complete card, so reading one of them would add
  // Carl.
  place.Put("notes.txt", kCarlCard);
  place.Put("carl.vcf.tmp", kCarlCard);
  place.Put(".carl.vcf", kCarlCard);
  ASSERT_EQ(::mkdir(place.vdir.File("folder.vcf").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(outside.File("eve.vcf").c_str(), place.vdir.File("eve.vcf").c_str()), 0);
  const std::map<std::string, std::string> before = place.CardFiles();

  for (int again = 0; again < 2; ++again) {
    const CommandResult result = place.Sync();
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find(place.vdir.path + "ann.vcf:1: card without END:VCARD; the card is not used, Ann Lee stays as it is"),
              std::string::npos)
        << result.err;
    // Only ann.vcf is counted as skipped; the other files are passed over without a word. The
    // second round must say the same again, which shows that the skipped card was not recorded as
    // done.
    EXPECT_NE(result.err.find("in step: 1 skipped\n"), std::string::npos) << result.err;
    EXPECT_EQ(place.Records(), recordsBefore);
    EXPECT_EQ(place.CardFiles(), before);
  }
  // Mended, the card takes the program's change after all: the contact was kept.
  place.Put("ann.vcf", kAnnCard);
  const CommandResult mended = place.Sync();
  EXPECT_NE(mended.err.find("in step: 1 to " + place.vdir.path + " (changed)"), std::string::npos)
      << mended.err;
  // The emptied fields take the TEL and ADR lines out of the card. The e-mail address stays,
  // because the program has no field for it and so cannot have deleted it.
  EXPECT_EQ(ReadWholeFile(place.vdir.File("ann.vcf")),
            "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann-1\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\n"
            "EMAIL;TYPE=INTERNET:ann@example.com\r\nEND:VCARD\r\n");
}

// A card that cannot be read may be a missing card under a new name: no
// record is deleted while one is there.
TEST(VdirSync, AnUnreadableCardHoldsBackDeletionsHere) {
  InStep place;
  ::rename(place.vdir.File(place.bobFile).c_str(), place.vdir.File("bob.vcf").c_str());
  // The rest of the card has no UID, so the sync cannot tell whose it is. Bob's own file is
  // missing at the same time, which would otherwise mean that he was deleted there.
  place.Put("bob.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bob Smith\r\n");  // cut short
  const CommandResult held = place.Sync();
  EXPECT_EQ(held.exitStatus, 1);
  EXPECT_NE(held.err.find("Smith, Bob: its card is missing from " + place.vdir.path +
                          " while a card there cannot be read; not deleted here"),
            std::string::npos)
      << held.err;
  EXPECT_EQ(place.Records(), TextsOf({kAnn, kBob}));

  ::unlink(place.vdir.File("bob.vcf").c_str());
  // With the unreadable file gone, the missing card counts as a deletion, and Bob's record goes.
  // Holding back therefore only postponed the decision; the status still knew his card.
  const CommandResult deleted = place.Sync();
  EXPECT_NE(deleted.err.find("in step: 1 deleted here\n"), std::string::npos) << deleted.err;
  EXPECT_EQ(place.Records(), TextsOf({kAnn}));
}

// Carl takes over Bob's record number between two syncs. Going by the number alone, the sync would
// see a changed Bob and write Carl into Bob's card, under Bob's UID.
TEST(VdirSync, ARecordNumberTakenAgainAfterADeleteIsAnotherContact) {
  InStep place;
  DeleteName(place.home.path, "Smith");
  AddName(place.home.path, kCarl);  // gets Bob's record number 3
  const CommandResult result = place.Sync();
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  // One new and one deleted, not one changed: Bob's card goes, and Carl gets a card and file of
  // his own.
  EXPECT_NE(result.err.find("in step: 1 to " + place.vdir.path + " (new), 1 deleted there\n"),
            std::string::npos)
      << result.err;
  EXPECT_FALSE(FileExists(place.vdir.File(place.bobFile)));
  const std::string carl = place.NewCardName({"ann.vcf"});
  EXPECT_NE(ReadWholeFile(place.vdir.File(carl)).find("FN:Carl Jones"), std::string::npos);
  EXPECT_EQ(place.Records(), TextsOf({kAnn, kCarl}));
}

TEST(VdirSync, WhileTheWindowIsOpenNothingChanges) {
  SyncPlace place;
  WriteTable(place.home.path, {kAnn, kBob});
  place.Put("carl.vcf", kCarlCard);
  const int window = ::open(place.home.File("ADDRIBOX.DAT").c_str(), O_RDWR);
  // The lock is held by this process through its own open file, so the sync, a separate process,
  // finds the data file taken just as if the window were open. Closing the descriptor releases it.
  ASSERT_EQ(::flock(window, LOCK_EX), 0);
  const CommandResult result = place.Sync();
  ::close(window);
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_NE(result.err.find("window is open"), std::string::npos) << result.err;
  // Not even a status file may appear: one written here would claim a sync that never took place,
  // and Carl's unread card could later be taken for one already known.
  EXPECT_EQ(FileNamesIn(place.home.path),
            (std::vector<std::string>{"ADDRIBOX.DAT", "ADDRIBOX.KEY"}));
  EXPECT_EQ(place.CardFiles(), (std::map<std::string, std::string>{{"carl.vcf", kCarlCard}}));
  EXPECT_EQ(place.Records(), TextsOf({kAnn, kBob}));
}

TEST(VdirSync, AStatusOfAnotherVdirIsAFirstSyncAndOneUnreadableStopsTheSync) {
  InStep place;
  TempDirectory other;
  // The other vdir is empty. Judged by the status of the first vdir, both contacts would look
  // deleted there and be removed here; as a first sync, both are written out instead and the
  // records stay.
  const CommandResult elsewhere = Cards({"sync", "--home", place.home.path, other.path});
  EXPECT_EQ(elsewhere.exitStatus, 0) << elsewhere.err;
  EXPECT_NE(elsewhere.err.find("the last sync was with " + place.vdir.path), std::string::npos);
  EXPECT_NE(elsewhere.err.find("in step: 2 to " + other.path + " (new)\n"), std::string::npos)
      << elsewhere.err;
  EXPECT_EQ(place.Records(), TextsOf({kAnn, kBob}));

  WriteWholeFile(place.home.File("ADDRIBOX.SYN"),
                 "ADDRIBOX vdir sync status 1\nvdir /x/\nnonsense\n");
  const std::string key = ReadWholeFile(place.home.File("ADDRIBOX.KEY"));
  const std::map<std::string, std::string> cards = place.CardFiles();
  ::unlink(place.vdir.File("ann.vcf").c_str());
  const CommandResult unreadable = place.Sync();
  EXPECT_EQ(unreadable.exitStatus, 2);
  EXPECT_NE(unreadable.err.find("ADDRIBOX.SYN: line 3: not a contact's line; not a sync status, "
                                "nothing was changed"),
            std::string::npos)
      << unreadable.err;
  EXPECT_EQ(ReadWholeFile(place.home.File("ADDRIBOX.KEY")), key);
  EXPECT_EQ(place.Records(), TextsOf({kAnn, kBob}));
}

TEST(VdirSync, TheFilesOfAUserIdHaveTheirOwnStatusAndConflicts) {
  SyncPlace place;
  WriteTable(place.home.path, {kAnn}, "AB");
  place.Put("ann.vcf", kAnnCard);
  // The user ID is given in lower case, while the files end in AB.
  const std::vector<std::string> sync = {"sync", "--home", place.home.path, "--user", "ab",
                                         place.vdir.path};
  ASSERT_EQ(Cards(sync).exitStatus, 0);
  // Changed on both sides since: a conflict.
  WriteTable(place.home.path, {AnnWith("5 Oak St", "2125551234")}, "AB");
  place.Put("ann.vcf", Replaced(kAnnCard, "1 Main St", "9 Elm St"));
  const CommandResult result = Cards(sync);
  EXPECT_EQ(result.exitStatus, 0) << result.err;  // settled: the loser is kept
  // The complete list shows that data, keys, status and conflicts all have the user's own names,
  // and that no file with a plain ADDRIBOX name was made beside them.
  EXPECT_EQ(
      FileNamesIn(place.home.path),
      (std::vector<std::string>{"ADDRCONFLICTS.AB", "ADDRDATA.AB", "ADDRKEYS.AB", "ADDRSYNC.AB"}));
  EXPECT_EQ(FileNamesIn(place.home.File("ADDRCONFLICTS.AB")).size(), 1u);
}

// A card that cannot be written is said and tried again: the status never
// claims it. Played by another user, since root may write anywhere.
TEST(VdirSync, ACardThatCannotBeWrittenIsTriedAgainNextTime) {
  // Root is needed to hand the files to another user, and setpriv to run the sync as that user.
  if (::geteuid() != 0 || !HasProgram("setpriv")) GTEST_SKIP() << "needs root and setpriv";
  InStep place;
  AddName(place.home.path, kCarl);
  for (const TempDirectory* directory : {&place.home, &place.vdir}) {
    for (const std::string& name : FileNamesIn(directory->path)) {
      ASSERT_EQ(::chown(directory->File(name).c_str(), kOtherUser, kOtherUser), 0);
    }
    ASSERT_EQ(::chown(directory->path.c_str(), kOtherUser, kOtherUser), 0);
  }
  // The other user may still list and read the cards but can create nothing in the directory, so
  // Carl's new card is the one thing that fails.
  ASSERT_EQ(::chmod(place.vdir.path.c_str(), 0500), 0);  // no card can be made there
  const std::string other = std::to_string(kOtherUser);
  const std::vector<std::string> asOther = {
      "setpriv", "--reuid=" + other, "--regid=" + other, "--clear-groups", kCards,
      "sync",    "--home",           place.home.path,    place.vdir.path};
  const CommandResult refused = RunCommand(asOther);
  EXPECT_EQ(refused.exitStatus, 1) << refused.err;
  EXPECT_NE(refused.err.find("Permission denied; not written, tried again next time"),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("in step: 1 skipped\n"), std::string::npos) << refused.err;
  // Still Ann's and Bob's cards only: the failed attempt left no partial file behind.
  EXPECT_EQ(FileNamesIn(place.vdir.path).size(), 2u);

  ASSERT_EQ(::chmod(place.vdir.path.c_str(), 0700), 0);
  const CommandResult written = RunCommand(asOther);
  // Nothing changed in between but the directory's mode, so Carl's card is written now only
  // because the status did not record it as done the first time.
  EXPECT_EQ(written.exitStatus, 0) << written.err;
  EXPECT_NE(written.err.find("in step: 1 to " + place.vdir.path + " (new)\n"), std::string::npos)
      << written.err;
  EXPECT_EQ(FileNamesIn(place.vdir.path).size(), 3u);
  for (const TempDirectory* directory : {&place.home, &place.vdir}) {
    for (const std::string& name : FileNamesIn(directory->path)) {
      ::chown(directory->File(name).c_str(), 0, 0);
    }
  }
}

}  // namespace

namespace {

// After a sync, an export names each contact by the UID its card has, so
// that the export and the vdir speak of one contact, not two.
TEST(VdirSync, AnExportAfterASyncUsesTheCardsUids) {
  InStep place;
  const CommandResult exported = Cards({"export", "--home", place.home.path});
  ASSERT_EQ(exported.exitStatus, 0) << exported.err;
  // Bob's UID was made by the sync and Ann's came with the other program's card. Both must appear,
  // so the export uses the pairing that the sync recorded for either kind of contact.
  EXPECT_NE(exported.out.find("UID:" + place.bobUid + "\r\n"), std::string::npos) << exported.out;
  EXPECT_NE(exported.out.find("UID:" + UidOfCard(kAnnCard) + "\r\n"), std::string::npos)
      << exported.out;
}

}  // namespace
