// addribox-cards find as people, scripts and mail programs run it: the
// real binary on real files, every format, its statuses, and the files
// while the window holds them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "records/record_model.h"
#include "support/cards_fixture.h"
#include "support/run_command.h"
#include "support/test_program.h"

namespace {

// Listed in this order: Lee, Müller, Smith. Müller has code page 437
// letters (ü 129, ß 225) and both numbers; Smith a number without an area
// code in Phone 2 alone and both notes lines; Lee only a name.
const std::vector<Fields> kTable = {
    {"Bo", "Lee", "", "", "", "", "", "", "", "", "", ""},
    {"J\x81rgen", "M\x81ller", "Dr", "12 Stra\xe1" "e", "Apt 4", "Chicago", "IL", "606141234",
     "3125550117", "7085550100", "Tea, not coffee", ""},
    {"Ann", "Smith", "", "", "", "Boston", "MA", "", "", "   5550199", "line one", "line two"},
};

CommandResult Find(const std::string& home, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"find", "--home", home});
  return Cards(arguments);
}

TEST(CardsFind, EachFormatListsTheContactsFound) {
  TempDirectory home;
  WriteTable(home.path, kTable);
  const std::string key = ReadWholeFile(home.File("ADDRIBOX.KEY"));
  const std::string data = ReadWholeFile(home.File("ADDRIBOX.DAT"));

  CommandResult text = Find(home.path, {"MÜLLER"});
  EXPECT_EQ(text.exitStatus, 0) << text.err;
  EXPECT_EQ(text.out,
            "Müller, Jürgen\n(312) 555-0117\n(708) 555-0100\n12 Straße\nApt 4\n"
            "Chicago, IL 60614-1234\nTea, not coffee\n");
  EXPECT_EQ(text.err, "");
  // Every contact, in the order of the list, one blank line apart.
  text = Find(home.path, {""});
  EXPECT_EQ(text.out.substr(0, 8), "Lee, Bo\n");
  EXPECT_NE(text.out.find("Tea, not coffee\n\nSmith, Ann\n555-0199\nBoston, MA\nline one\nline two\n"),
            std::string::npos)
      << text.out;

  const CommandResult tsv = Find(home.path, {"--format", "tsv", "555"});
  EXPECT_EQ(tsv.exitStatus, 0);
  EXPECT_EQ(tsv.out,
            "First Name\tLast Name\tTitle\tStreet\tSuite\tCity\tState\tZip\tPhone 1\tPhone 2\t"
            "Notes 1\tNotes 2\n"
            "Jürgen\tMüller\tDr\t12 Straße\tApt 4\tChicago\tIL\t60614-1234\t(312) 555-0117\t"
            "(708) 555-0100\tTea, not coffee\t\n"
            "Ann\tSmith\t\t\t\tBoston\tMA\t\t\t555-0199\tline one\tline two\n");

  // JSON as a JSON reader takes it: an array of objects, every field by name.
  const CommandResult json = Find(home.path, {"--format=json", "s"});
  EXPECT_EQ(json.exitStatus, 0);
  CommandInput input;
  input.stdinBytes = json.out;
  const CommandResult parsed = RunCommand(
      {kDebianPython, "-c",
       "import json, sys\n"
       "for c in json.load(sys.stdin): print(len(c), c['Last Name'], c['Street'], c['Phone 2'])"},
      input);
  EXPECT_EQ(parsed.out, "12 Müller 12 Straße (708) 555-0100\n12 Smith  555-0199\n") << parsed.err;

  // Nothing found: status 1, and each format's empty form.
  const std::pair<const char*, const char*> empty[] = {
      {"text", ""}, {"tsv", "First Name\tLast"}, {"json", "[]\n"}};
  for (const auto& [format, out] : empty) {
    const CommandResult none = Find(home.path, {"--format", format, "müller", "boston"});
    EXPECT_EQ(none.exitStatus, 1) << format;
    EXPECT_EQ(none.out.substr(0, std::string(out).size()), out) << format;
  }
  EXPECT_EQ(ReadWholeFile(home.File("ADDRIBOX.KEY")), key);
  EXPECT_EQ(ReadWholeFile(home.File("ADDRIBOX.DAT")), data);
  EXPECT_EQ(FileNamesIn(home.path), (std::vector<std::string>{"ADDRIBOX.DAT", "ADDRIBOX.KEY"}));
}

TEST(CardsFind, ABadArgumentEndsWithStatusTwoAndNothingMade) {
  TempDirectory home;
  const std::vector<std::string> bad[] = {
      {"find", "--home", home.path},
      {"find", "--home", home.path, "--format", "csv", "x"},
      {"find", "--home", home.path, "--output", "f", "x"},
      {"find", "--home", home.File("missing"), "x"},
  };
  for (const std::vector<std::string>& arguments : bad) {
    const CommandResult result = Cards(arguments);
    EXPECT_EQ(result.exitStatus, 2) << arguments.back();
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err, "");
  }
  // No files yet: nobody is found, nothing is made.
  EXPECT_EQ(Find(home.path, {"x"}).exitStatus, 1);
  EXPECT_TRUE(FileNamesIn(home.path).empty());
}

// The window holds the data file's lock and writes each record as it is
// finished; the key file is saved when it closes. The commands that only
// read go on, from the names as last saved, and say so.
TEST(CardsFind, WhileTheWindowIsOpenTheReadersGoOnFromTheNamesAsLastSaved) {
  TempDirectory home;
  WriteTable(home.path, kTable);
  const int window = ::open(home.File("ADDRIBOX.DAT").c_str(), O_RDWR);
  ASSERT_EQ(::flock(window, LOCK_EX), 0);
  {
    // In the window: Smith's record changed in place, Lee deleted (its
    // record blanked, its entry still in the saved key file), Ng added in
    // a free place no saved entry names.
    RecordStore store;
    store.dataFd.Reset(::open(home.File("ADDRIBOX.DAT").c_str(), O_RDWR));
    LoadKeyTable(store, home.File("ADDRIBOX.KEY"));
    Fields smith = kTable[2];
    smith[5] = "Salem";
    store.buffer = RecordOf(smith);
    WriteRecord(store, 4);
    BlankRecordFields(store.buffer);
    WriteRecord(store, 2);
    store.buffer = RecordOf({"Al", "Ng", "", "", "", "", "", "", "", "", "", ""});
    WriteRecord(store, 5);
  }
  const std::string key = ReadWholeFile(home.File("ADDRIBOX.KEY"));
  const std::string data = ReadWholeFile(home.File("ADDRIBOX.DAT"));

  const CommandResult found = Find(home.path, {"--format", "tsv", ""});
  EXPECT_EQ(found.exitStatus, 0);
  EXPECT_NE(found.err.find("open in ADDRIBOX's window"), std::string::npos) << found.err;
  EXPECT_NE(found.err.find("as last saved"), std::string::npos) << found.err;
  EXPECT_EQ(found.out.substr(found.out.find('\n') + 1),
            "Jürgen\tMüller\tDr\t12 Straße\tApt 4\tChicago\tIL\t60614-1234\t(312) 555-0117\t"
            "(708) 555-0100\tTea, not coffee\t\n"
            "Ann\tSmith\t\t\t\tSalem\tMA\t\t\t555-0199\tline one\tline two\n");

  const CommandResult exported = Cards({"export", "--home", home.path, "--format", "csv"});
  EXPECT_EQ(exported.exitStatus, 0) << exported.err;
  EXPECT_NE(exported.err.find("as last saved"), std::string::npos) << exported.err;
  EXPECT_NE(exported.out.find("Salem"), std::string::npos);
  EXPECT_EQ(exported.out.find("Lee"), std::string::npos);
  EXPECT_NE(exported.err.find("exported 2 contacts"), std::string::npos) << exported.err;

  const std::string card = "BEGIN:VCARD\nVERSION:4.0\nN:Smith;Ann;;;\nEND:VCARD\n";
  const CommandResult dryRun = Cards({"import", "--dry-run", "--home", home.path, "-"}, card);
  EXPECT_EQ(dryRun.exitStatus, 0) << dryRun.err;
  EXPECT_NE(dryRun.err.find("as last saved"), std::string::npos) << dryRun.err;
  EXPECT_NE(dryRun.err.find("would import 1"), std::string::npos) << dryRun.err;

  // What changes the files still waits for the window to close.
  TempDirectory vdir;
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"import", "--home", home.path, "-"},
        {"sync", "--home", home.path, vdir.path}}) {
    const CommandResult refused = Cards(arguments, card);
    EXPECT_EQ(refused.exitStatus, 2) << arguments[0];
    EXPECT_NE(refused.err.find("window is open"), std::string::npos) << refused.err;
  }
  ::close(window);
  EXPECT_EQ(ReadWholeFile(home.File("ADDRIBOX.KEY")), key);
  EXPECT_EQ(ReadWholeFile(home.File("ADDRIBOX.DAT")), data);
}

// mutt's manual on query_command: the program's first line of output is
// a message shown to the user; each further line holds an address, a tab,
// a name, and optionally a tab and other information. The addresses come
// from the contacts' cards in the vdir of the last sync.
TEST(CardsFind, TheMuttFormGivesTheAddressesOfTheSyncedCards) {
  TempDirectory home;
  WriteTable(home.path, kTable);
  CommandResult mutt = Find(home.path, {"--format", "mutt", "müller"});
  EXPECT_EQ(mutt.exitStatus, 1);
  EXPECT_EQ(mutt.out.find('\n'), mutt.out.size() - 1) << mutt.out;  // the first line alone
  EXPECT_NE(mutt.out.find("no e-mail addresses"), std::string::npos) << mutt.out;

  TempDirectory vdir;
  ASSERT_LE(Cards({"sync", "--home", home.path, vdir.path}).exitStatus, 1);
  // Addresses added to Müller's card on the phone, as a CardDAV client
  // writes them; Lee's card gets none.
  std::string muellerFile;
  for (const std::string& name : FileNamesIn(vdir.path)) {
    if (ReadWholeFile(vdir.File(name)).find("Müller") != std::string::npos) muellerFile = name;
  }
  ASSERT_FALSE(muellerFile.empty());
  std::string card = ReadWholeFile(vdir.File(muellerFile));
  card.insert(card.find("END:VCARD"),
              "EMAIL;TYPE=work:jm@example.com\r\n"
              "item1.EMAIL;TYPE=INTERNET,HOME,pref:juergen@example.org\r\n");
  WriteWholeFile(vdir.File(muellerFile), card);

  mutt = Find(home.path, {"--format", "mutt", "3125550117"});
  EXPECT_EQ(mutt.exitStatus, 0) << mutt.err;
  std::vector<std::vector<std::string>> lines;
  size_t start = mutt.out.find('\n') + 1;  // the message
  while (start < mutt.out.size()) {
    const size_t end = mutt.out.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "a line without its end";
    std::vector<std::string> columns;
    std::string line = mutt.out.substr(start, end - start);
    for (size_t tab; (tab = line.find('\t')) != std::string::npos; line.erase(0, tab + 1)) {
      columns.push_back(line.substr(0, tab));
    }
    columns.push_back(line);
    lines.push_back(columns);
    start = end + 1;
  }
  EXPECT_EQ(lines, (std::vector<std::vector<std::string>>{
                       {"juergen@example.org", "Jürgen Müller", "home"},
                       {"jm@example.com", "Jürgen Müller", "work"}}));

  mutt = Find(home.path, {"--format", "mutt", "lee"});
  EXPECT_EQ(mutt.exitStatus, 1);
  EXPECT_EQ(mutt.out, "ADDRIBOX: the contact found has no e-mail address\n");
  mutt = Find(home.path, {"--format", "mutt", "nobody"});
  EXPECT_EQ(mutt.exitStatus, 1);
  EXPECT_EQ(mutt.out, "ADDRIBOX: nobody found\n");
}

}  // namespace
