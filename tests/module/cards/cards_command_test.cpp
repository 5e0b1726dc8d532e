// The companion command as a user runs it: the real binary on real files,
// its messages and exit statuses, the lock, and whole tables out and in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "records/record_model.h"
#include "support/cards_fixture.h"
#include "support/run_command.h"
#include "support/test_program.h"

namespace {

// A table that uses every field, with code page 437 letters above 127 in
// every text (Å 143, ü 129, é 130, ß 225, ñ 164) and the characters vCard
// and CSV must escape; and the shapes a card must say where they were:
// blanks a text starts with and double blanks inside it, a number in
// Phone 2 alone, a second notes line alone, no zip code.
std::vector<Fields> FullTable(int count) {
  std::vector<Fields> table;
  for (int i = 0; i < count; ++i) {
    // The number makes the texts of one contact differ from those of the next. Counting from 1000
    // keeps it at four digits, up to 1798 for the largest table used here, so the phone numbers
    // come out at ten characters.
    const std::string n = std::to_string(1000 + i);
    const std::string lead = i % 5 == 3 ? "  " : "";
    // Fields in record order: first and last name, title, two address lines, city, state, zip
    // code, two phones, two notes lines. The zip is 10001 in row 0 and the nine digits 100011001
    // in row 1; Phone 2 of row 1 is three blanks and 5551001, a number without its area code. The
    // city's literal is split, as the b of burg is a hex digit and would lengthen the escape.
    Fields fields{lead + "\x8fsa " + n,
                  lead + "M\x81ller " + n + "-Fran\x87ois, Jr;",  // listed apart
                  i % 2 ? "Dr" : "Mrs",
                  lead + n + " Rue de l'\x90glise;  Apt, \\ 40 chars",
                  lead + "Suite " + n + ", c/o \"Quote\"",
                  lead + "Stra\xe1" "burg " + n,
                  "NY",
                  i % 7 == 4 ? "" : i % 2 ? "10001" + n : "10001",
                  "212555" + n,
                  i % 2 ? "   555" + n.substr(0, 4) : "718555" + n,
                  lead + "Notes, with; \\ escapes " + n,
                  lead + "Se\xa4or line two " + n};
    // Rows 1, 4, 7 and so on. Row 10 also falls under the next rule and has neither a first phone
    // nor a first notes line.
    if (i % 3 == 1) fields[8] = "";   // Phone 2 alone
    if (i % 4 == 2) fields[10] = "";  // the second notes line alone
    table.push_back(fields);
  }
  return table;
}

TEST(CardsCommand, HelpNamesTheCommandsAndWhereTheFilesAre) {
  const CommandResult help = Cards({"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  // The words are searched for one by one in the text on standard output, so its layout may change
  // as long as these stay in it. The last one is the shell test that
  // TheDocumentedChainUploadsWhatASyncDid runs.
  for (const char* word : {"export", "import", "sync", "--dry-run", "--prefer", "--home", "--user",
                           "HOME", "USERID", "ADDRIBOX.SYN", "ADDRIBOX-conflicts/",
                           "0  everything was done", "1  done, but something was left out",
                           "2  nothing was done", "[ $? -le 1 ]"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
}

TEST(CardsCommand, EveryBadArgumentIsSaidAndChangesNothing) {
  // This directory must stay empty: some cases name files inside it that do not exist, and the
  // check at the end shows that none was made.
  TempDirectory home;
  TempDirectory elsewhere;
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{}, "say export, import, sync or find"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"export", "--format", "xml"}, "unknown format 'xml'"},
      {{"import", "--format", "vcard3", "x.vcf"}, "unknown format 'vcard3'"},
      {{"export", "--format"}, "--format needs a value"},
      {{"export", "--output", ""}, "--output needs a file name"},
      {{"export", "--frob"}, "unknown option '--frob'"},
      {{"export", "x.vcf"}, "export takes no file"},
      {{"import", "--output", "x"}, "unknown option '--output'"},
      {{"import"}, "import needs a file"},
      {{"import", home.File("missing.vcf")}, "missing.vcf: No such file"},
      {{"import", elsewhere.path}, "a directory"},
      {{"export", "--home", "/nonexistent/dir"}, "'/nonexistent/dir' does not exist"},
      {{"export", "--user", "ABCD"}, "'ABCD' is not 1 to 3 characters"},
      {{"export", "--user", "a|b"}, "'a|b' is not 1 to 3 characters"},
      {{"sync"}, "sync needs the vdir"},
      {{"sync", "one", "two"}, "sync takes one vdir, not 2"},
      {{"sync", "--prefer", "both", "dir"}, "unknown side 'both' for --prefer"},
      {{"sync", "--format", "csv", "dir"}, "unknown option '--format' for sync"},
      {{"sync", "--dry-run", "dir"}, "unknown option '--dry-run' for sync"},
      {{"sync", home.File("missing")}, "missing is no directory"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    // Puts --home behind the command word, so {"import"} runs as import --home DIR and the user's
    // own files stay out of the test. A case without arguments, the unknown command and the case
    // with its own --home are run as written.
    if (!arguments.empty() && arguments[0] != "frobnicate" &&
        std::find(arguments.begin(), arguments.end(), "--home") == arguments.end()) {
      arguments.insert(arguments.begin() + 1, {"--home", home.path});
    }
    const CommandResult result = Cards(arguments);
    EXPECT_EQ(result.exitStatus, 2) << c.message;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_TRUE(result.out.empty()) << c.message;
  }
  EXPECT_TRUE(FileNamesIn(home.path).empty());
}

TEST(CardsCommand, FindsTheFilesWhereTheProgramDoes) {
  TempDirectory home;
  const std::string card = "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann Lee\r\nN:Lee;Ann;;;\r\nEND:VCARD\r\n";
  // Without options: HOME and USERID, the id upper-cased as /USERID= takes it.
  EXPECT_EQ(Cards({"import", "-"}, card, {{"HOME", home.path}, {"USERID", "ab"}}).exitStatus, 0);
  // With a user id the two files carry it as their extension and are called ADDRDATA and ADDRKEYS;
  // without one they are ADDRIBOX.DAT and ADDRIBOX.KEY. The names show the checks here which rule
  // was used.
  EXPECT_EQ(FileNamesIn(home.path), (std::vector<std::string>{"ADDRDATA.AB", "ADDRKEYS.AB"}));
  // With an option the environment is not read: --home alone has no user id.
  EXPECT_EQ(Cards({"import", "--home", home.path, "-"}, card, {{"USERID", "ab"}}).exitStatus, 0);
  EXPECT_TRUE(FileExists(home.File("ADDRIBOX.KEY")));
  const CommandResult listed = Cards({"export", "--format", "csv", "--user", "ab"}, "",
                                     {{"HOME", home.path}});
  // --user alone: the command's own directory, where no files are.
  EXPECT_EQ(listed.exitStatus, 0);
  EXPECT_EQ(listed.out.find("Lee"), std::string::npos);
  // The environment counts again because neither --home nor --user is given. A slash at the end of
  // HOME and an id already in capitals lead to the files made by the first import.
  const CommandResult mine = Cards({"export", "--format", "csv"}, "",
                                   {{"HOME", home.path + "/"}, {"USERID", "AB"}});
  EXPECT_NE(mine.out.find("Lee"), std::string::npos);
}

TEST(CardsCommand, AFullTableGoesOutAndComesBackFieldForField) {
  // 799 contacts, one less than kTableEntries, are as many as the table takes: the second import
  // below has one more, and it is turned away.
  const std::vector<Fields> table = FullTable(kTableEntries - 1);
  TempDirectory from;
  WriteTable(from.path, table);
  for (const char* format : {"vcard", "vcard3", "csv"}) {
    SCOPED_TRACE(format);
    TempDirectory to;
    const std::string file = to.File(std::string("all.") + format);
    const CommandResult exported =
        Cards({"export", "--format", format, "--output", file, "--home", from.path});
    ASSERT_EQ(exported.exitStatus, 0) << exported.err;
    EXPECT_NE(exported.err.find("exported 799 contacts"), std::string::npos) << exported.err;
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No --format is given here, so the import has to recognise all three formats by itself.
    const CommandResult imported = Cards({"import", "--home", to.path, file});
    EXPECT_EQ(imported.exitStatus, 0) << imported.err;
    EXPECT_NE(imported.err.find("imported 799"), std::string::npos) << imported.err;
    EXPECT_EQ(TableRecords(to.path), TextsOf(table));

    // Again: every name is there; one more does not fit.
    const CommandResult again = Cards(
        {"import", "--home", to.path, file, "-"},
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Newman;Eight Hundred;;;\r\nFN:Eight Hundred Newman\r\n"
        "TEL:212-555-0800\r\nEND:VCARD\r\n");
    // Status 1, as one contact was left out; the 799 known ones do not count as left out. On
    // failure the last 300 bytes are shown, because the output has a line for each of them.
    EXPECT_EQ(again.exitStatus, 1);
    EXPECT_NE(again.err.find("imported 0, 799 already there, 1 not imported (the table is full)"),
              std::string::npos)
        << again.err.substr(again.err.size() > 300 ? again.err.size() - 300 : 0);
    EXPECT_NE(again.err.find(
                  "(standard input):1: Eight Hundred Newman: not imported, the table is full"),
              std::string::npos);
    EXPECT_EQ(TableRecords(to.path).size(), 799u);
  }
}

// What an import could not keep is said a line a field, the contact named
// as its card names it; the record holds what its fields can.
TEST(CardsCommand, WhatAnImportCouldNotKeepIsSaidOnceAField) {
  // Each `card` is the middle of a card, without its BEGIN, VERSION and END lines. The 1 in a
  // message is the line on which the card begins. Иванова becomes seven question marks, one for
  // each letter and not for each of its 14 UTF-8 bytes.
  const struct {
    std::string card;
    std::vector<std::string> said;
    std::string notSaid;
  } cases[] = {
      {"N:Иванова;Мария;;;\r\nADR:;;ул. Тверская, 7;Москва;;125009;Россия\r\n",
       {"-:1: Мария Иванова: imported; last name Иванова: kept as ??????? (code page 437 has no "
        "such letters)\n",
        "-:1: Мария Иванова: imported; first name Мария: kept as ?????",
        "-:1: Мария Иванова: imported; postal code 125009: no field for it\n"},
       " in last name"},
      {"N:;;;;\r\nFN:Joe's Pizza\r\nORG:Joe's Pizza\r\nX-ABShowAs:COMPANY\r\n"
       "ADR:;;1 High St;London;;SW1A 2AA;UK\r\n",
       {"-:1: Joe's Pizza: imported; postal code SW1A 2AA: no field for it\n"}, "Pizza, Joe's"},
      {"N:Jones;Bob;;;Jr.\r\nORG:Acme Corp\r\n",
       {"-:1: Bob Jones: imported; organisation Acme Corp: no field for it\n",
        "-:1: Bob Jones: imported; name suffix Jr.: no field for it\n"},
       "?"},
  };
  for (const auto& c : cases) {
    TempDirectory home;
    const CommandResult result =
        Cards({"import", "--home", home.path, "-"},
              "BEGIN:VCARD\r\nVERSION:3.0\r\n" + c.card + "END:VCARD\r\n");
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    for (const std::string& line : c.said) {
      // substr(1) drops the leading - and the input's name takes its place, so "-:1: Bob" is
      // searched for as "(standard input):1: Bob".
      EXPECT_NE(result.err.find("(standard input)" + line.substr(1)), std::string::npos)
          << result.err;
    }
    EXPECT_EQ(result.err.find(c.notSaid), std::string::npos) << result.err;
  }
  // The company card once more, now for the record it leaves: the firm stands as the last name
  // with no first name, and the zip field is empty because SW1A 2AA does not go into it.
  TempDirectory home;
  Cards({"import", "--home", home.path, "-"},
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\nFN:Joe's Pizza\r\nORG:Joe's Pizza\r\n"
        "X-ABShowAs:COMPANY\r\nADR:;;1 High St;London;;SW1A 2AA;UK\r\nEND:VCARD\r\n");
  const std::vector<std::string> records = TableRecords(home.path);
  ASSERT_EQ(records.size(), 1u);
  Fields firm{};
  firm[1] = "Joe's Pizza";
  firm[3] = "1 High St";
  firm[5] = "London";
  EXPECT_EQ(records[0], TextsOf({firm})[0]);
}

TEST(CardsCommand, WhileTheWindowIsOpenNothingChanges) {
  TempDirectory home;
  WriteTable(home.path, FullTable(3));
  const std::string keyBefore = ReadWholeFile(home.File("ADDRIBOX.KEY"));
  const std::string dataBefore = ReadWholeFile(home.File("ADDRIBOX.DAT"));
  // The open window holds the data file's lock.
  const int window = ::open(home.File("ADDRIBOX.DAT").c_str(), O_RDWR);
  // An flock belongs to the open file description, so the command, which opens the file itself,
  // meets this lock as it would that of another program. Closing the descriptor gives it up, and
  // the files are compared after that.
  ASSERT_EQ(::flock(window, LOCK_EX), 0);
  const std::string card = "BEGIN:VCARD\nVERSION:4.0\nFN:Ann Lee\nEND:VCARD\n";
  TempDirectory vdir;
  for (std::vector<std::string> arguments :
       {std::vector<std::string>{"import", "-"}, {"sync", vdir.path}}) {
    arguments.insert(arguments.begin() + 1, {"--home", home.path});
    const CommandResult result = Cards(arguments, card);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_NE(result.err.find("window is open"), std::string::npos) << result.err;
    EXPECT_TRUE(result.out.empty());
  }
  ::close(window);
  EXPECT_EQ(ReadWholeFile(home.File("ADDRIBOX.KEY")), keyBefore);
  EXPECT_EQ(ReadWholeFile(home.File("ADDRIBOX.DAT")), dataBefore);
  EXPECT_TRUE(FileNamesIn(vdir.path).empty());
}

TEST(CardsCommand, ADryRunSaysWhatWouldHappenAndWritesNothing) {
  // One new contact, the same one with its number written differently, and a card without a name.
  // Both numbers come down to the digits 2125551234, so the second counts as already there
  // although the dry run has stored nothing.
  const std::string cards =
      "BEGIN:VCARD\nVERSION:4.0\nN:Lee;Ann;;;\nFN:Ann Lee\nTEL:212 555 1234\nEND:VCARD\n"
      "BEGIN:VCARD\nVERSION:4.0\nN:Lee;Ann;;;\nFN:Ann Lee\nTEL:(212) 555-1234\nEND:VCARD\n"
      "BEGIN:VCARD\nVERSION:4.0\nNOTE:nobody\nEND:VCARD\n";
  TempDirectory empty;
  const CommandResult first = Cards({"import", "--dry-run", "--home", empty.path, "-"}, cards);
  EXPECT_EQ(first.exitStatus, 1);
  EXPECT_NE(first.err.find("would import 1, 1 already there, 1 not imported (without a name)"),
            std::string::npos)
      << first.err;
  EXPECT_TRUE(FileNamesIn(empty.path).empty());

  // The same input over an existing table: both files must keep their bytes, and no further file
  // may be left beside them.
  TempDirectory home;
  WriteTable(home.path, FullTable(2));
  const std::string keyBefore = ReadWholeFile(home.File("ADDRIBOX.KEY"));
  const std::string dataBefore = ReadWholeFile(home.File("ADDRIBOX.DAT"));
  const CommandResult second = Cards({"import", "--dry-run", "--home", home.path, "-"}, cards);
  EXPECT_NE(second.err.find("would import 1"), std::string::npos) << second.err;
  EXPECT_EQ(ReadWholeFile(home.File("ADDRIBOX.KEY")), keyBefore);
  EXPECT_EQ(ReadWholeFile(home.File("ADDRIBOX.DAT")), dataBefore);
  EXPECT_EQ(FileNamesIn(home.path), (std::vector<std::string>{"ADDRIBOX.DAT", "ADDRIBOX.KEY"}));
}

// A save that fails leaves the key file as it was: none of the import is
// listed. Played by another user, since root may write anywhere.
TEST(CardsCommand, AFailedSaveLeavesTheOldTableWhole) {
  // Root is needed twice: to give the files to another user, and to start the command as that user
  // through setpriv.
  if (::geteuid() != 0 || !HasProgram("setpriv")) GTEST_SKIP() << "needs root and setpriv";
  TempDirectory home;
  WriteTable(home.path, FullTable(2));
  for (const std::string& name : FileNamesIn(home.path)) {
    ASSERT_EQ(::chown(home.File(name).c_str(), kOtherUser, kOtherUser), 0);
  }
  ASSERT_EQ(::chown(home.path.c_str(), kOtherUser, kOtherUser), 0);
  // 0500 leaves the owner reading and entering the directory but not creating or renaming in it.
  // The files are the other user's own, so they are not refused for their owner; it is the
  // directory that stops the save.
  ASSERT_EQ(::chmod(home.path.c_str(), 0500), 0);  // no new file can be made there
  const std::string keyBefore = ReadWholeFile(home.File("ADDRIBOX.KEY"));
  const std::string other = std::to_string(kOtherUser);
  CommandInput input;
  input.stdinBytes = "BEGIN:VCARD\nVERSION:4.0\nN:Lee;Ann;;;\nEND:VCARD\n";
  const CommandResult result =
      RunCommand({"setpriv", "--reuid=" + other, "--regid=" + other, "--clear-groups", kCards,
                  "import", "--home", home.path, "-"},
                 input);
  ::chmod(home.path.c_str(), 0700);
  for (const std::string& name : FileNamesIn(home.path)) {
    ASSERT_EQ(::chown(home.File(name).c_str(), 0, 0), 0);
  }
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_NE(result.err.find("ADDRIBOX.KEY: permission denied"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("nothing was changed"), std::string::npos);
  EXPECT_EQ(ReadWholeFile(home.File("ADDRIBOX.KEY")), keyBefore);
  EXPECT_EQ(TableRecords(home.path), TextsOf(FullTable(2)));
  EXPECT_EQ(FileNamesIn(home.path), (std::vector<std::string>{"ADDRIBOX.DAT", "ADDRIBOX.KEY"}));
}

// A vCard 4.0 of a name and what else it holds, lines without their ends.
std::string Card(const std::string& last, const std::string& first,
                 const std::vector<std::string>& lines = {}) {
  // The names go in as they are, so they must hold no semicolon or comma that vCard would take as
  // a separator. There is no FN line unless the caller adds one; messages then build the name from
  // N.
  std::string card = "BEGIN:VCARD\r\nVERSION:4.0\r\nN:" + last + ";" + first + ";;;\r\n";
  for (const std::string& line : lines) card += line + "\r\n";
  return card + "END:VCARD\r\n";
}

// Follows a symbolic link to its target, as stat does. 07777 keeps the set-id and sticky bits too,
// so a comparison with 0600 fails if one of them is set; a file that cannot be looked at gives 0.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Two contacts are the same only when all twelve fields of their records
// are: a listed name of 20 letters and an empty first number are shared
// by many people.
TEST(CardsCommand, AContactIsThereAlreadyOnlyWhenItsWholeRecordIs) {
  const std::string smithLondon = Card("Smith", "John", {"TEL:+44 20 7946 0958"});
  const std::string smithLeeds = Card("Smith", "John", {"TEL:+44 113 496 0000"});
  // Richardson-Whitfield is 20 characters long, so a listing cut to 20 shows Anne and Bob alike;
  // with the same phone they differ in their first names alone.
  const std::string anne = Card("Richardson-Whitfield", "Anne", {"TEL:212 555 1111"});
  const std::string bob = Card("Richardson-Whitfield", "Bob", {"TEL:212 555 1111"});
  const std::string annLee = Card("Lee", "Ann", {"TEL:(212) 555-1234"});
  const Fields annLeeRecord = {"Ann", "Lee", "", "", "", "", "", "", "2125551234", "", "", ""};
  const struct {
    const char* what;
    std::vector<Fields> table;
    std::string cards;
    size_t records;
    std::string summary;
  } cases[] = {
      {"two people of one name, numbers abroad", {}, smithLondon + smithLeeds, 2, "imported 2\n"},
      {"one listed name, one number", {}, anne + bob, 2, "imported 2\n"},
      {"the same card twice", {}, annLee + annLee, 1, "imported 1, 1 already there\n"},
      {"the same card written otherwise", {},
       annLee + Card("Lee", "Ann", {"TEL;TYPE=cell:212.555.1234"}), 1,
       "imported 1, 1 already there\n"},
      {"one in the table already", {annLeeRecord}, annLee, 1, "imported 0, 1 already there\n"},
      {"in the table with another note", {annLeeRecord}, Card("Lee", "Ann", {"TEL:2125551234",
       "NOTE:met in Paris"}), 2, "imported 1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory home;
    if (!c.table.empty()) WriteTable(home.path, c.table);
    const CommandResult result = Cards({"import", "--home", home.path, "-"}, c.cards);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // The closing newline matters: "imported 2" followed by it rules out a summary that goes on
    // with contacts already there or changed.
    EXPECT_TRUE(result.err.ends_with("addribox-cards: " + c.summary)) << result.err;
    // The count covers what was there before: in the last case one record was in the table and one
    // is added, which makes 2.
    EXPECT_EQ(TableRecords(home.path).size(), c.records);
  }
}

// One rule for the three commands: 0 everything done, 1 done with
// something left out (said), 2 nothing done.
TEST(CardsCommand, EveryCommandEndsWithTheStatusOfOneRule) {
  const std::string ann = Card("Lee", "Ann", {"TEL:(212) 555-1234"});
  const std::string bob = Card("Ray", "Bob", {"TEL:(212) 555-9876"});
  const Fields annRecord = {"Ann", "Lee", "", "", "", "", "", "", "2125551234", "", "", ""};
  // Every case starts with Ann in the table. Contacts already there do not raise the status, so
  // ann + ann gives 0; a nameless or unfinished card beside a good one gives 1; input in which no
  // card is found gives 2. A dry run ends with the status the import itself would have. The
  // conflict case, where the vdir's card for Ann has a note more, still counts as done.
  const struct {
    const char* what;
    std::vector<std::string> arguments;  // HOME/, VDIR and FILE (empty) stand for places
    std::string input;                   // standard input; for sync, the card in VDIR
    int status;
  } cases[] = {
      {"export", {"export"}, "", 0},
      {"export into a file", {"export", "--output", "FILE"}, "", 0},
      {"import of cards", {"import", "-"}, ann + bob, 0},
      {"import of cards already there", {"import", "-"}, ann + ann, 0},
      {"import changed to fit", {"import", "-"}, Card("Łukasiewicz", "Ann"), 0},
      {"dry run", {"import", "--dry-run", "-"}, ann + bob, 0},
      {"one without a name", {"import", "-"}, ann + "BEGIN:VCARD\r\nVERSION:4.0\r\nEND:VCARD\r\n",
       1},
      {"a card not read", {"import", "-"}, ann + "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Ray;Bob\r\n", 1},
      {"a dry run of the same", {"import", "--dry-run", "-"},
       ann + "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Ray;Bob\r\n", 1},
      {"a file without contacts beside one with", {"import", "FILE", "-"}, ann, 1},
      {"no cards at all", {"import", "-"}, "", 2},
      {"a dry run of no cards", {"import", "--dry-run", "-"}, "\r\n", 2},
      {"only a header row", {"import", "--format", "csv", "-"}, "First Name,Last Name\n", 2},
      {"only a line that is no card", {"import", "--format", "vcard", "-"}, "hello\r\n", 2},
      {"a file that is not there", {"import", "HOME/none.vcf"}, ann, 2},
      {"sync, a first one", {"sync", "VDIR"}, "", 0},
      {"sync with a conflict kept", {"sync", "VDIR"},
       Card("Lee", "Ann", {"TEL:(212) 555-1234", "NOTE:changed on the phone"}), 0},
      {"sync with a card skipped", {"sync", "VDIR"}, "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Bob\r\n", 1},
      {"sync with no vdir", {"sync", "HOME/none"}, "", 2},
      {"a bad argument", {"export", "--format", "ldif"}, "", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory home;
    TempDirectory vdir;
    TempDirectory files;
    WriteTable(home.path, {annRecord});
    std::vector<std::string> arguments = {c.arguments[0], "--home", home.path};
    std::string stdinBytes = c.input;
    // Replaces the placeholders by paths in this case's own directories; the rest goes through as
    // written. HOME/ is a prefix, so HOME/none.vcf becomes none.vcf in the home directory, a file
    // that is not there.
    for (size_t i = 1; i < c.arguments.size(); ++i) {
      std::string argument = c.arguments[i];
      if (argument == "VDIR") {
        argument = vdir.path;
        if (!c.input.empty()) WriteWholeFile(vdir.File("card.vcf"), c.input);
      } else if (argument == "FILE") {
        argument = files.File("file.vcf");
        // For an import FILE is an empty file that exists; for an export it is left to the command
        // to create.
        if (c.arguments[0] == "import") WriteWholeFile(argument, "");
      } else if (argument.starts_with("HOME/")) {
        argument = home.File(argument.substr(5));
      }
      arguments.push_back(argument);
    }
    const CommandResult result = Cards(arguments, stdinBytes);
    EXPECT_EQ(result.exitStatus, c.status) << result.err;
    if (c.status != 0) {
      EXPECT_FALSE(result.err.empty());
    }
  }
}

// The chain the manual page and the README give passes on what a sync did
// when it skipped a card, and stops when it did nothing.
TEST(CardsCommand, TheDocumentedChainUploadsWhatASyncDid) {
  const struct {
    const char* what;
    std::string card;  // in the vdir
    bool vdirThere;
    const char* said;
  } cases[] = {
      {"in step", "", true, "uploaded\n"},
      {"a card skipped", "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Bob\r\n", true, "uploaded\n"},
      {"nothing done", "", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory home;
    TempDirectory vdir;
    WriteTable(home.path, FullTable(1));
    if (!c.card.empty()) WriteWholeFile(vdir.File("bob.vcf"), c.card);
    const std::string dir = c.vdirThere ? vdir.path : home.File("none");
    // sh takes the words behind the script as $0, $1 and $2: the command, the home and the vdir.
    // That way the paths need no quoting of their own inside the script. The test in the braces
    // turns 0 and 1 into success and 2 into failure, which decides whether echo runs.
    const CommandResult chain = RunCommand(
        {"sh", "-c", "{ \"$0\" sync --home \"$1\" \"$2\"; [ $? -le 1 ]; } && echo uploaded",
         kCards, home.path, dir});
    EXPECT_EQ(chain.out, c.said) << chain.err;
  }
}

// A FIFO, a device or a directory named as the input is refused at once:
// the command never waits for a writer that may never come.
TEST(CardsCommand, AnInputThatIsNotAnOrdinaryFileIsRefusedAtOnce) {
  TempDirectory home;
  const std::string fifo = home.File("cards.fifo");
  // Nobody opens this FIFO for writing, so a plain open for reading would block and the test would
  // hang instead of failing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"import", fifo}, {"import", "--dry-run", fifo},
        {"import", "/dev/null"}, {"import", home.path}}) {
    const std::string input = arguments.back();
    SCOPED_TRACE(input);
    std::vector<std::string> withHome = arguments;
    withHome.insert(withHome.begin() + 1, {"--home", home.path});
    const CommandResult result = Cards(withHome);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_NE(result.err.find(input + ": "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("not a file of cards (- reads standard input); nothing was changed"),
              std::string::npos)
        << result.err;
  }
  EXPECT_EQ(FileNamesIn(home.path), (std::vector<std::string>{"cards.fifo"}));
  // Standard input may be a pipe.
  EXPECT_EQ(Cards({"import", "--home", home.path, "-"}, Card("Lee", "Ann")).exitStatus, 0);
}

// The export is the user's own data: 0600, also a file that was there.
TEST(CardsCommand, AnExportedFileIsTheUsersAloneAlsoWhenItWasThere) {
  TempDirectory home;
  WriteTable(home.path, FullTable(2));
  TempDirectory out;
  ASSERT_EQ(::mkdir(out.File("real").c_str(), 0700), 0);
  // A link to a file one directory down. The export writes through it, so mode and cards are
  // checked at the target, which the `written` field names.
  ASSERT_EQ(::symlink(out.File("real/linked.vcf").c_str(), out.File("link.vcf").c_str()), 0);
  const struct {
    const char* name;
    mode_t before;  // 0: not there
    const char* written;
  } cases[] = {
      {"new.vcf", 0, "new.vcf"},
      {"open.vcf", 0644, "open.vcf"},
      {"shared.vcf", 0666, "shared.vcf"},
      {"private.vcf", 0600, "private.vcf"},
      {"link.vcf", 0644, "real/linked.vcf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A mode of 0 makes no file, and the export creates it. The others exist already, and the mode
    // given to open applies to new files alone, so 0644 and 0666 have to be changed to 0600.
    if (c.before) {
      ASSERT_TRUE(MakeFileWithMode(out.File(c.written), "old", c.before));
    }
    const CommandResult result =
        Cards({"export", "--home", home.path, "--output", out.File(c.name)});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(ModeOf(out.File(c.written)), 0600u);
    EXPECT_NE(ReadWholeFile(out.File(c.written)).find("BEGIN:VCARD"), std::string::npos);
  }
}

// One line a contact and field, naming it as its card does, in its own letters.
TEST(CardsCommand, EachContactIsSaidOnceByTheNameItsCardGivesIt) {
  TempDirectory home;
  WriteTable(home.path, {{"Ann", "Lee", "", "", "", "", "", "", "2125551234", "", "", ""}});
  // The line in a message is where the card's BEGIN stands. The first card takes 8 lines (BEGIN,
  // VERSION, N, four more and END), so Ann starts on 9; her 6 lines lead to 15, and the 5 of the
  // third card to 20.
  const std::string cards =
      Card("Łukasiewicz-Żółkiewski", "Zoë",
           {"FN:Zoë Łukasiewicz-Żółkiewski", "TEL:+44 20 7946 0958", "TEL:+44 20 7946 0959",
            "TEL:+44 20 7946 0950"}) +                                  // line 1
      Card("Lee", "Ann", {"FN:Ann Lee", "TEL:(212) 555-1234"}) +        // line 9
      Card("Brontë", "Émile", {"NOTE:one\\ntwo\\nthree"}) +         // line 15
      "BEGIN:VCARD\r\nVERSION:4.0\r\nNOTE:nobody\r\nEND:VCARD\r\n";  // line 20
  const CommandResult result = Cards({"import", "--home", home.path, "-"}, cards);
  EXPECT_EQ(result.exitStatus, 1);
  // All of standard error is compared, so nothing else may be said. Ł, Ż and ł are not in code
  // page 437 and lose their marks, while ó is in it and stays. Two of the three telephones find a
  // field and the third is reported. Three notes lines become two. The last card has no name and
  // is what makes the status 1.
  EXPECT_EQ(result.err,
            "addribox-cards: (standard input):1: Zoë Łukasiewicz-Żółkiewski: imported; "
            "last name Łukasiewicz-Żółkiewski: kept as Lukasiewicz-Zólkiewski\n"
            "addribox-cards: (standard input):1: Zoë Łukasiewicz-Żółkiewski: imported; "
            "telephone +44 20 7946 0950: no field left\n"
            "addribox-cards: (standard input):9: Ann Lee: already there, not added again\n"
            "addribox-cards: (standard input):15: Émile Brontë: imported; "
            "notes cut to two lines of 40 characters\n"
            "addribox-cards: (standard input):20: a contact without a name: not imported\n"
            "addribox-cards: imported 2 (2 changed to fit), 1 already there, "
            "1 not imported (without a name)\n");
}

// A sync status that is refused (another user's, in a shared home) is
// named as itself, not by its directory.
TEST(CardsCommand, ARefusedSyncStatusIsNamedByItsOwnName) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  TempDirectory home;
  TempDirectory vdir;
  WriteTable(home.path, FullTable(2));
  const std::string status = home.File("ADDRIBOX.SYN");
  // Mode 0644 lets everyone read the file, and the command runs as root here, so it is refused for
  // its owner and not for its mode.
  ASSERT_TRUE(MakeFileWithMode(status, "ADDRIBOX vdir sync status 1\n", 0644));
  ASSERT_EQ(::chown(status.c_str(), kOtherUser, kOtherUser), 0);
  // An export can do without the status file: the contacts still go out, with other UIDs, and the
  // command ends with 1. A sync depends on it and stops with 2 before it writes to the vdir.
  const CommandResult exported = Cards({"export", "--home", home.path});
  EXPECT_EQ(exported.exitStatus, 1);
  EXPECT_NE(exported.err.find(status + ": permission denied, or not the user's own file; the "
                              "contacts go out with UIDs of their own"),
            std::string::npos)
      << exported.err;
  EXPECT_NE(exported.out.find("BEGIN:VCARD"), std::string::npos);
  const CommandResult synced = Cards({"sync", "--home", home.path, vdir.path});
  EXPECT_EQ(synced.exitStatus, 2);
  EXPECT_EQ(synced.err, "addribox-cards: " + status +
                            ": permission denied, or not the user's own file; "
                            "nothing was changed\n");
  EXPECT_TRUE(FileNamesIn(vdir.path).empty());
}

// What a command cannot work on is named: a user id no file name can hold,
// records without the key file that lists them; and a key file that is not
// the user's is refused before anything is made.
TEST(CardsCommand, WhatCannotBeWorkedOnIsNamedAndNothingIsMade) {
  TempDirectory home;
  // With a slash the id would turn the file name into a path. This gets a message of its own,
  // unlike an id that is too long or has a | in it.
  const CommandResult slash = Cards({"export", "--home", home.path, "--user", "a/b"});
  EXPECT_EQ(slash.exitStatus, 2);
  EXPECT_EQ(slash.err, "addribox-cards: the user id of --user 'a/b' holds a '/', which no file "
                       "name can hold; nothing was changed\n");

  WriteTable(home.path, FullTable(3));
  // The records stay in the data file but nothing lists them any more. The export still ends with
  // 1 and not 2, and its message names both files.
  ASSERT_EQ(::unlink(home.File("ADDRIBOX.KEY").c_str()), 0);
  const CommandResult unlisted = Cards({"export", "--home", home.path});
  EXPECT_EQ(unlisted.exitStatus, 1);
  EXPECT_NE(unlisted.err.find(home.File("ADDRIBOX.KEY") + ": not there, while " +
                              home.File("ADDRIBOX.DAT") + " holds records"),
            std::string::npos)
      << unlisted.err;

  // The checks above need no root and have run by now; the skip leaves out the rest of the test.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  TempDirectory other;
  // Blanks in the full size of a key file, so its length gives no reason to refuse it.
  WriteWholeFile(other.File("ADDRIBOX.KEY"), std::string(kKeyFileSize, ' '));
  ASSERT_EQ(::chown(other.File("ADDRIBOX.KEY").c_str(), kOtherUser, kOtherUser), 0);
  TempDirectory vdir;
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"sync", "--home", other.path, vdir.path},
        std::vector<std::string>{"import", "--home", other.path, "-"}}) {
    const CommandResult refused =
        Cards(command, "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nEND:VCARD\r\n");
    EXPECT_EQ(refused.exitStatus, 2) << command[0];
    EXPECT_NE(refused.err.find("nothing was changed"), std::string::npos) << refused.err;
    EXPECT_EQ(FileNamesIn(other.path), std::vector<std::string>{"ADDRIBOX.KEY"}) << command[0];
  }
}

}  // namespace
