// What the command exports, read by programs nobody here wrote (abook and
// python3-vobject), and abook's own cards brought in.
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "records/record_model.h"
#include "support/cards_fixture.h"
#include "support/run_command.h"
#include "support/test_program.h"

namespace {

// The tests run this script under kDebianPython. It answers with one line per card, holding twelve
// columns separated by tabs: the UID first, then the eleven texts in the order of Sample::card.
const std::string kVobjectFields =
    std::string(ADDRIBOX_SOURCE_DIR) + "/tests/e2e/interop/vobject_fields.py";

// Reads a contact straight from the data files, so an import is checked without help from the
// command's own output. `entry` is a position in the key table, not a record number;
// RecordNumberOf turns the one into the other. `home` must end in a slash, since the file names
// are appended as they are.
Fields FieldsOfEntry(const std::string& home, int entry) {
  RecordStore store;
  EXPECT_TRUE(OpenDataFile(store, home + "ADDRIBOX.DAT"));
  LoadKeyTable(store, home + "ADDRIBOX.KEY");
  Fields fields;
  // A free entry has no record to read. The fields then stay as constructed, and the caller's
  // comparisons fail on them.
  if (!IsFreeEntry(store.keys, entry)) {
    ReadRecord(store, RecordNumberOf(store.keys, entry));
    // Position i follows kFieldOrder, and the texts keep their padding blanks, so expected values
    // must be written at full field width.
    for (int i = 0; i < 12; ++i) fields[i] = GetField(store.buffer, kFieldOrder[i]);
  }
  CloseDataFile(store);
  return fields;
}

// Cuts text the way std::getline does: an empty last part is dropped and an empty text gives no
// parts at all. "a\t\t" split at tabs gives "a" and "", while "a\t" gives "a" alone. Callers that
// need an empty last column add one more separator first.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream stream(text);
  while (std::getline(stream, part, separator)) parts.push_back(part);
  return parts;
}

// The abook check comes first, so Python is started only when abook is there. The import is really
// run, because an interpreter may be present without the vobject module.
bool HasInteropPrograms() {
  return HasProgram("abook") &&
         RunCommand({kDebianPython, "-c", "import vobject"}).exitStatus == 0;
}

// Records with the texts the cards must carry (code page 437 in the
// record, UTF-8 in the card) and the characters that need escaping.
struct Sample {
  Fields record;
  // Eleven texts, so index 0 is FN and index 9 the telephone numbers. Several numbers stand in one
  // text, parted by '|'.
  std::vector<std::string> card;  // FN family given prefix street extended city region code TELs NOTE
};

// The order counts: the tests compare line i of an export with sample i, and the abook test
// expects the two-number contact among them.
const std::vector<Sample>& Samples() {
  // The first sample mixes accents, commas, semicolons and a backslash. Its "   5559876" has three
  // blanks for a missing area code and must come out as 555-9876; its code 100011234 becomes
  // 10001-1234. The second has a last name only, which must then serve as FN. The third has only
  // its second note line, so its NOTE starts with a line break. Breaks and backslashes appear
  // escaped in the expected notes, while commas and semicolons are plain.
  static const std::vector<Sample> samples = {
      {{"Fran\x87ois", "M\x81ller, Jr; III", "Dr", "12 Rue de l'\x90glise", "Apt 4, back",
        "Z\x81rich", "NY", "100011234", "2125551234", "   5559876", "Likes \\ backslashes",
        "and commas, semis;"},
       {"François Müller, Jr; III", "Müller, Jr; III", "François", "Dr", "12 Rue de l'Église",
        "Apt 4, back", "Zürich", "NY", "10001-1234", "(212) 555-1234|555-9876",
        "Likes \\\\ backslashes\\nand commas, semis;"}},
      {{"", "Cher", "", "", "", "", "", "", "", "", "", ""},
       {"Cher", "Cher", "", "", "", "", "", "", "", "", ""}},
      {{"Ann", "Lee", "Ms", "1 Main St", "", "Springfield", "IL", "62701", "7185550000", "", "",
        "second line only"},
       {"Ann Lee", "Lee", "Ann", "Ms", "1 Main St", "", "Springfield", "IL", "62701",
        "(718) 555-0000", "\\nsecond line only"}},
  };
  return samples;
}

// The samples in a home of their own, exported in both vCard versions:
// the two files, by format.
struct ExportedSamples {
  // The exported files lie in this directory, so the paths in `files` are good only as long as
  // this object lives.
  TempDirectory home;
  std::vector<std::pair<std::string, std::string>> files;  // format, file
  // A constructor cannot use ASSERT, so a failed export is only recorded here and the test goes on
  // to its own checks of the file.
  ExportedSamples() {
    std::vector<Fields> table;
    for (const Sample& sample : Samples()) table.push_back(sample.record);
    WriteTable(home.path, table);
    // The format's name also names the file: "vcard3" is written to vcard3.vcf.
    for (const char* format : {"vcard", "vcard3"}) {
      const std::string file = home.File(std::string(format) + ".vcf");
      const CommandResult exported =
          RunCommand({kCards, "export", "--format", format, "--output", file, "--home", home.path});
      EXPECT_EQ(exported.exitStatus, 0) << exported.err;
      files.emplace_back(format, file);
    }
  }
};

TEST(CardsInterop, ExportedCardsParseWithVobjectToTheRecordsFields) {
  if (!HasInteropPrograms()) GTEST_SKIP() << "abook or python3-vobject is not installed";
  ExportedSamples samples;
  const TempDirectory& home = samples.home;
  for (const auto& [format, file] : samples.files) {
    SCOPED_TRACE(format);
    const CommandResult parsed = RunCommand({kDebianPython, kVobjectFields, file});
    ASSERT_EQ(parsed.exitStatus, 0) << parsed.err;
    const std::vector<std::string> lines = Split(parsed.out, '\n');
    // This must stop the test on a mismatch, as the loop indexes Samples() by line and the UID
    // checks below need three entries.
    ASSERT_EQ(lines.size(), Samples().size());
    std::vector<std::string> uids;
    for (size_t i = 0; i < lines.size(); ++i) {
      // The added tab keeps an empty NOTE. For Cher the line ends in a tab, and Split would drop
      // the empty column after it, leaving 11 instead of 12.
      const std::vector<std::string> columns = Split(lines[i] + "\t", '\t');
      ASSERT_EQ(columns.size(), 12u) << lines[i];
      uids.push_back(columns[0]);
      // Column 0 is the UID, which no sample can foretell, so the comparison starts at column 1.
      EXPECT_EQ(std::vector<std::string>(columns.begin() + 1, columns.end()), Samples()[i].card);
    }
    // A UID per contact, the same at the next export.
    EXPECT_TRUE(uids[0] != uids[1] && uids[1] != uids[2] && !uids[0].empty());
    // No --output this time: the cards come on standard output.
    const CommandResult again = RunCommand({kCards, "export", "--format", format, "--home", home.path});
    // Only the last 12 characters of the third card's UID are looked for, so a UID must be at
    // least that long for substr.
    EXPECT_NE(again.out.find(uids[2].substr(uids[2].size() - 12)), std::string::npos);
  }
}

TEST(CardsInterop, AbookReadsTheExportWithTheSameNamesAndNumbers) {
  if (!HasInteropPrograms()) GTEST_SKIP() << "abook or python3-vobject is not installed";
  ExportedSamples samples;
  const TempDirectory& home = samples.home;
  for (const auto& [format, file] : samples.files) {
    SCOPED_TRACE(format);
    CommandInput abookHome;
    // With HOME in the temporary directory, the abook settings and address book of whoever runs
    // the test play no part.
    abookHome.environment["HOME"] = home.path;
    const CommandResult csv = RunCommand({"abook", "--convert", "--informat", "vcard", "--infile",
                                          file, "--outformat", "csv", "--outfile", "-"},
                                         abookHome);
    ASSERT_EQ(csv.exitStatus, 0) << csv.err;
    const std::vector<std::string> rows = Split(csv.out, '\n');
    ASSERT_EQ(rows.size(), Samples().size()) << csv.out;
    for (size_t i = 0; i < rows.size(); ++i) {
      // abook shows a name as the card writes it, its escapes kept ("\,").
      std::string name;
      // Builds the name as abook shows it: "Müller, Jr; III" becomes "Müller\, Jr\; III".
      for (char c : Samples()[i].card[0]) {
        if (c == ',' || c == ';') name += '\\';
        name += c;
      }
      // rfind from position 0 can match only at the start of the row, so the name has to be the
      // whole first column, quotes included.
      EXPECT_EQ(rows[i].rfind("\"" + name + "\"", 0), 0u) << rows[i];
      // "(212) 555-1234|555-9876" gives "(212) 555-1234". Cher has no number, and Split then
      // returns no parts, so the emptiness check must come before the [0].
      const std::string firstNumber = Split(Samples()[i].card[9], '|').empty()
                                          ? ""
                                          : Split(Samples()[i].card[9], '|')[0];
      if (!firstNumber.empty()) {
        EXPECT_NE(rows[i].find(firstNumber), std::string::npos) << rows[i];
      }
    }
    // abook's own file of them holds both numbers of the first contact.
    const CommandResult native = RunCommand({"abook", "--convert", "--informat", "vcard",
                                             "--infile", file, "--outformat", "abook",
                                             "--outfile", "-"},
                                            abookHome);
    // The '=' before and the line break after each number make it the whole value, whichever key
    // abook files it under.
    EXPECT_NE(native.out.find("=(212) 555-1234\n"), std::string::npos) << native.out;
    EXPECT_NE(native.out.find("=555-9876\n"), std::string::npos) << native.out;
    EXPECT_NE(native.out.find("zip=10001-1234\n"), std::string::npos) << native.out;
  }
}

// A number of Phone 2 alone says its field in a parameter of our own, and
// blanks a street starts with stay: other readers see a plain card.
TEST(CardsInterop, ANumberOfPhone2AloneAndLeadingBlanksReadAsAPlainCard) {
  if (!HasInteropPrograms()) GTEST_SKIP() << "abook or python3-vobject is not installed";
  TempDirectory home;
  // Phone 1 is empty, Phone 2 is filled, the street starts with two blanks, and only the second
  // note line has text.
  WriteTable(home.path, {{"Bo", "Lee", "", "  12  Main St", "", "Salem", "OR", "97301", "",
                          "5035550100", "", "two"}});
  for (const char* format : {"vcard", "vcard3"}) {
    SCOPED_TRACE(format);
    const std::string file = home.File(std::string(format) + ".vcf");
    ASSERT_EQ(RunCommand({kCards, "export", "--format", format, "--output", file, "--home",
                          home.path})
                  .exitStatus,
              0);
    const CommandResult parsed = RunCommand({kDebianPython, kVobjectFields, file});
    ASSERT_EQ(parsed.exitStatus, 0) << parsed.err;
    // One contact was written, so the first line is its whole card.
    const std::string line = parsed.out.substr(0, parsed.out.find('\n'));
    const std::vector<std::string> columns = Split(line + "\t", '\t');
    ASSERT_EQ(columns.size(), 12u) << parsed.out;
    // Column numbers are one higher than in Sample::card because the UID stands first: 5 is the
    // street, 10 the numbers, 11 the note.
    EXPECT_EQ(columns[5], "  12  Main St");
    EXPECT_EQ(columns[10], "(503) 555-0100");
    // The empty first note line survives as a line break, which keeps "two" on the second line.
    EXPECT_EQ(columns[11], "\\ntwo");
    CommandInput abookHome;
    abookHome.environment["HOME"] = home.path;
    const CommandResult native = RunCommand({"abook", "--convert", "--informat", "vcard",
                                             "--infile", file, "--outformat", "abook",
                                             "--outfile", "-"},
                                            abookHome);
    // The leading line break ties the key to the start of its line, so the number must be filed as
    // the work phone and under no longer key that ends the same way.
    EXPECT_NE(native.out.find("\nworkphone=(503) 555-0100\n"), std::string::npos) << native.out;
    EXPECT_NE(native.out.find("\naddress=  12  Main St\n"), std::string::npos) << native.out;
  }
}

TEST(CardsInterop, AbooksOwnCardsComeInAsTheSameContacts) {
  if (!HasInteropPrograms()) GTEST_SKIP() << "abook or python3-vobject is not installed";
  TempDirectory home;
  // A list as abook keeps it, turned into cards by abook itself.
  WriteWholeFile(home.File("addressbook"),
                 "# abook addressbook file\n\n[format]\nprogram=abook\nversion=0.6.1\n\n"
                 "[0]\nname=Zo\xc3\xab Bront\xc3\xab\nemail=zoe@example.org\naddress=12 Kirkgate\n"
                 "address2=Flat 3\ncity=Haworth\nstate=CA\nzip=94110-1234\ncountry=USA\n"
                 "phone=+44 1535 642323\nworkphone=(212) 555-0100\nmobile=917.555.0199\n"
                 "notes=Writes novels\n\n"
                 "[1]\nname=Al Smith\nphone=555-1234\n");
  CommandInput abookHome;
  abookHome.environment["HOME"] = home.path;
  const std::string cards = home.File("abook.vcf");
  const CommandResult made =
      RunCommand({"abook", "--convert", "--informat", "abook", "--infile", home.File("addressbook"),
                  "--outformat", "vcard", "--outfile", cards},
                 abookHome);
  ASSERT_EQ(made.exitStatus, 0) << made.err;
  // The home has no data files yet, so this import must also create the ones FieldsOfEntry opens
  // below.
  const CommandResult imported = RunCommand({kCards, "import", "--home", home.path, cards});
  EXPECT_EQ(imported.exitStatus, 0) << imported.err;
  // The count and the list of what was left out go to standard error.
  EXPECT_NE(imported.err.find("imported 2"), std::string::npos) << imported.err;
  EXPECT_NE(imported.err.find("EMAIL"), std::string::npos) << "the e-mail is said to be left out";

  // Written last name first: Al Smith was added second.
  const Fields zoe = FieldsOfEntry(home.path, 2);
  // Each ë, two bytes in UTF-8, is the one byte 0x89 in the record. Three characters and 17 blanks
  // fill the first name's 20; the last name, street and note lines are padded to 40.
  EXPECT_EQ(zoe[0], std::string("Zo\x89") + std::string(17, ' '));
  EXPECT_EQ(zoe[1], "Bront\x89" + std::string(34, ' '));
  EXPECT_EQ(zoe[3], "12 Kirkgate" + std::string(29, ' '));
  EXPECT_EQ(zoe[4], "Flat 3" + std::string(34, ' '));
  EXPECT_EQ(zoe[5], "Haworth" + std::string(33, ' '));
  EXPECT_EQ(zoe[6], "CA");
  // Stored as digits only: the hyphen of 94110-1234 is dropped.
  EXPECT_EQ(zoe[7], "941101234");
  // The work number fills Phone 1 and the mobile number Phone 2, both without punctuation.
  EXPECT_EQ(zoe[8], "2125550100");
  EXPECT_EQ(zoe[9], "9175550199");
  EXPECT_EQ(zoe[10], "Writes novels" + std::string(27, ' '));
  // The foreign number has more digits than the ten of a phone field, so it must be kept in the
  // last note line exactly as abook wrote it.
  EXPECT_NE(zoe[11].find("+44 1535 642323"), std::string::npos) << zoe[11];
  const Fields al = FieldsOfEntry(home.path, 3);
  EXPECT_EQ(al[0], "Al" + std::string(18, ' '));
  EXPECT_EQ(al[1], "Smith" + std::string(35, ' '));
  // A number without an area code keeps three blanks in its place, so the field is still ten
  // characters wide.
  EXPECT_EQ(al[8], "   5551234");
}

}  // namespace
