// Contacts as comma-separated values: the rows we write read back as they
// were, real exports (Google, Outlook, Thunderbird, abook, hand-made) give
// their contacts, and bad files give problems at their lines.
#include "formats/csv.h"
#include "formats/csv_contacts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "contacts/contact_record.h"
#include "support/test_program.h"
#include "toolkit/screen.h"

namespace {

// A table in one line: each row as "LINE[cell|cell]", then "!LINE" for each
// problem.
std::string Shown(const CsvTable& table) {
  std::string text;
  for (size_t r = 0; r < table.rows.size(); ++r) {
    if (!text.empty()) text += ' ';
    text += std::to_string(table.rowLines[r]) + "[";
    for (size_t c = 0; c < table.rows[r].size(); ++c) {
      if (c > 0) text += '|';
      text += table.rows[r][c];
    }
    text += ']';
  }
  for (const ReadProblem& problem : table.problems) text += " !" + std::to_string(problem.line);
  return text;
}

// The separator goes before each part but the first, and empty parts keep their places: "", "Apt
// 4", "" joined with ";" give ";Apt 4;".
std::string Joined(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) text += (i > 0 ? separator : "") + parts[i];
  return text;
}

// The types are copied so that the preference can be added as one more entry at the end: cell with
// preference 1 gives "[cell,pref=1]". Preference 0 means none was given; with no types either, the
// brackets go too.
std::string Kinds(const std::vector<std::string>& types, int preference) {
  std::vector<std::string> kinds = types;
  if (preference != 0) kinds.push_back("pref=" + std::to_string(preference));
  return kinds.empty() ? "" : "[" + Joined(kinds, ",") + "]";
}

// A contact the way a card would say it: "@2 N:Smith;John;Dr | TEL[cell]:555-1234 | ...";
// a name suffix after the title, a number's record field after a #: "TEL#2:555-1234".
std::string Described(const CardContact& c) {
  std::vector<std::string> items;
  // One set part is enough to write all three, so a last name alone gives "N:Lee;;". A suffix
  // alone brings no N item.
  if (!c.lastName.empty() || !c.firstName.empty() || !c.title.empty()) {
    items.push_back("N:" + c.lastName + ";" + c.firstName + ";" + c.title +
                    (c.suffix.empty() ? "" : ";" + c.suffix));
  }
  if (!c.formattedName.empty()) items.push_back("FN:" + c.formattedName);
  if (!c.organization.empty()) items.push_back("ORG:" + c.organization);
  for (const CardPhone& phone : c.phones) {
    items.push_back("TEL" + (phone.recordField ? "#" + std::to_string(phone.recordField) : "") +
                    Kinds(phone.types, phone.preference) + ":" + phone.number);
  }
  for (const CardAddress& a : c.addresses) {
    // The seven parts keep a fixed order, empty ones included, so a value that lands in the wrong
    // part shows: a postal code alone gives ";;;;;12345;".
    items.push_back(
        "ADR" + Kinds(a.types, a.preference) + ":" +
        Joined({a.poBox, a.extended, a.street, a.city, a.region, a.postalCode, a.country}, ";"));
  }
  // An empty note still gives "NOTE:", which tells a kept empty first line from one that was
  // dropped.
  for (const std::string& note : c.notes) items.push_back("NOTE:" + note);
  return "@" + std::to_string(c.line) + " " + Joined(items, " | ");
}

std::vector<std::string> DescribedAll(const ContactsRead& read) {
  std::vector<std::string> all;
  for (const CardContact& contact : read.contacts) all.push_back(Described(contact));
  return all;
}

// Semicolons and tabs are quoted although the row is written with commas. Separators inside quotes
// do not count when the reader picks one, so such cells cannot turn its choice.
TEST(CsvRowTest, QuotesOnlyTheCellsThatNeedIt) {
  const struct {
    std::string cell, written;
  } cases[] = {
      {"plain", "plain"},
      {"555-1234", "555-1234"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"a;b", "\"a;b\""},
      {"a\tb", "\"a\tb\""},
      {" padded", "\" padded\""},
      {"padded ", "\"padded \""},
      {"inner space", "inner space"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CsvRow({"x", c.cell}), "x," + c.written + "\r\n") << c.cell;
  }
  EXPECT_EQ(CsvRow({""}), "\"\"\r\n");  // else a blank line, which readers skip
}

TEST(CsvRowTest, HostileCellsReadBackAsWritten) {
  // The byte order mark stands in the last row, not at the start of the file, so it must stay part
  // of the text. Its literal is cut in two because the "a" after \xBF would be taken for another
  // hex digit.
  const std::vector<std::vector<std::string>> rows = {
      {"First Name", "Notes 1"},
      {"\"", "\"\"", "\",", ",\"", "end\"", "\"start", "mid\"dle"},
      {"cr\ronly", "lf\nonly", "crlf\r\nboth", "\r\n", "\n\n\n"},
      {"semi;colon", "tab\tcell", " both ", "", "R\xC3\xA9n\xC3\xA9 \xE2\x82\xAC"},
      {""},
      {"\xEF\xBB\xBF"
       "after a byte order mark"},
  };
  std::string file;
  for (const auto& row : rows) file += CsvRow(row);
  const CsvTable table = ParseCsv(file);
  EXPECT_EQ(table.rows, rows);
  EXPECT_TRUE(table.problems.empty());
  // Each line end inside quotes is one line: CR, LF, CRLF, CRLF, LF LF LF.
  EXPECT_EQ(table.rowLines, (std::vector<int>{1, 2, 3, 11, 12, 13}));

  // A first row of semicolons and tabs, all quoted: still read with commas.
  EXPECT_EQ(ParseCsv(CsvRow(rows[3])).rows, std::vector<std::vector<std::string>>{rows[3]});
}

TEST(ParseCsvTest, ReadsWhatRealFilesHold) {
  const struct {
    const char* what;
    // The UTF-16 cases hold zero bytes, which would end a C string, so their lengths 18 and 10 are
    // passed. In the first, the units D83D DE00 are a surrogate pair that must come out as one
    // character of four UTF-8 bytes.
    std::string bytes;
    std::string shown;
    // Cases that name no separator expect the comma. In "a,b;c" one comma stands against one
    // semicolon and the comma wins; where "a,b,c" is quoted its two commas do not count, and the
    // semicolon after it wins.
    char separator = ',';
  } cases[] = {
      {"CRLF inside quotes, lines right after it", "a,\"x\r\ny\"\r\nb,c\r\n", "1[a|x\r\ny] 3[b|c]"},
      {"CR, LF and CRLF line ends", "a\rb\nc\r\n\"d\ne\"\rf", "1[a] 2[b] 3[c] 4[d\ne] 6[f]"},
      {"no line end after the last row", "a,b", "1[a|b]"},
      {"blank lines skipped", "\r\n\r\na\r\n\r\nb\n\n", "3[a] 5[b]"},
      {"empty cells", ",\r\n\"\",x", "1[|] 2[|x]"},
      {"byte order mark", "\xEF\xBB\xBFName,Phone\r\n", "1[Name|Phone]"},
      {"semicolons", "Name;Phone\r\nSmith, John;\"a;b\"\r\n", "1[Name|Phone] 2[Smith, John|a;b]",
       ';'},
      {"tabs", "Name\tPhone\tNotes\r\nJohn\t555,1234\t\r\n",
       "1[Name|Phone|Notes] 2[John|555,1234|]", '\t'},
      {"separators inside quotes do not count", "\"a,b,c\";d\r\n", "1[a,b,c|d]", ';'},
      {"a tie keeps the comma", "a,b;c\r\n", "1[a|b;c]"},
      {"windows-1252", "Ren\xE9,M\xFCller,\x80 5,\x93q\x94\r\n",
       "1[Ren\xC3\xA9|M\xC3\xBCller|\xE2\x82\xAC 5|\xE2\x80\x9Cq\xE2\x80\x9D]"},
      {"UTF-8 is not taken for windows-1252", "Ren\xC3\xA9", "1[Ren\xC3\xA9]"},
      {"UTF-16 little-endian",
       std::string("\xFF\xFE"
                   "R\0\xE9\0,\0=\xD8\0\xDE\r\0\n\0x\0",
                   18),
       "1[R\xC3\xA9|\xF0\x9F\x98\x80] 2[x]"},
      {"UTF-16 big-endian", std::string("\xFE\xFF\0R\0\xE9\0,\0a", 10), "1[R\xC3\xA9|a]"},
      {"a quote abook did not double", "\"met at the fair, \"good\" guy\",x\n",
       "1[met at the fair, \"good\" guy|x]"},
      {"quotes inside an unquoted cell", "5'10\",a\"b\r\n", "1[5'10\"|a\"b]"},
      {"an unclosed quote: its row left out, the next line read",
       "Name,Phone\r\nJohn,\"555\r\nAnne,556\r\n", "1[Name|Phone] 3[Anne|556] !2"},
      {"an unclosed quote in a row of two lines: the problem at its cell's line",
       "\"a\r\nb\",\"c\r\nd\r\n", "3[d] !2"},
      {"two unclosed quotes, each said at its line", "a\r\n\"b\r\nc\r\n\"d\r\ne\r\n",
       "1[a] 3[c] 5[e] !2 !4"},
  };
  for (const auto& c : cases) {
    const CsvTable table = ParseCsv(c.bytes);
    EXPECT_EQ(Shown(table), c.shown) << c.what;
    EXPECT_EQ(table.separator, c.separator) << c.what;
    // A row left out for its quote must leave no line number behind, or the rows after it would be
    // given the wrong lines.
    EXPECT_EQ(table.rows.size(), table.rowLines.size()) << c.what;
  }
}

TEST(ParseCsvTest, UnclosedQuoteIsSaidAtItsLine) {
  const CsvTable table = ParseCsv("Name\r\n\"Smith\r\n");
  ASSERT_EQ(table.problems.size(), 1u);
  EXPECT_EQ(table.problems[0].line, 2);
  EXPECT_EQ(table.problems[0].message, "quote not closed: the row is left out");
}

// Hostile files of a few megabytes: a reader that went back over the file
// for each row or column would take minutes on these.
TEST(ParseCsvTest, HostileFilesTakeLinearTime) {
  const auto start = std::chrono::steady_clock::now();
  std::string unclosed;
  // Each line opens a quote that the next line's quote does not close, because an "a" follows it.
  // A search from each row to the end of these 900,000 bytes would pass over some 135 billion
  // bytes in all.
  for (int i = 0; i < 300000; ++i) unclosed += "\"a\n";
  EXPECT_EQ(ParseCsv(unclosed).problems.size(), 300000u);

  std::string wide = "Name";
  // There are 100,001 header columns over 100,000 rows of one cell. Going through the whole header
  // for each row would be ten billion steps, so the work must follow the cells a row has.
  for (int i = 1; i <= 100000; ++i) wide += ",Address " + std::to_string(i) + " - City";
  wide += "\r\n";
  for (int i = 0; i < 100000; ++i) wide += "x\r\n";
  EXPECT_EQ(ReadCsvContacts(wide).contacts.size(), 100000u);

  std::string label = "Phone 1 - Label";
  // The 50,000 value columns share one label of a million characters; reading the label again for
  // each number would pass over 50 billion.
  for (int i = 0; i < 50000; ++i) label += ",Phone 1 - Value";
  label += "\r\n* Mobile " + std::string(1000000, 'x');
  for (int i = 0; i < 50000; ++i) label += ",1";
  EXPECT_EQ(ReadCsvContacts(label).contacts.at(0).phones.size(), 50000u);

  std::string separators(1000000, ',');
  EXPECT_EQ(ParseCsv(separators).rows.at(0).size(), 1000001u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// Our own export's columns (the names of the record's twelve texts).
const std::string kOurHeader =
    "First Name,Last Name,Title,Street,Suite,City,State,Zip,Phone 1,Phone 2,Notes 1,Notes 2\r\n";

// Our own Phone 1 and Phone 2 columns tie a number to its field, hence TEL#1 and TEL#2; the other
// layouts give a type or nothing. Contacts carry their line in the file, so "@1" is expected only
// for the table that has no header.
TEST(ReadCsvContactsTest, ExportsOfCommonProgramsGiveTheirContacts) {
  const struct {
    const char* what;
    // " ::: " splits one cell into several numbers. They share the type beside it, but the "*" in
    // front of the type marks the first alone as preferred: "* Mobile (answers at night)" over two
    // numbers gives TEL[cell,pref=1] and TEL[cell].
    std::string bytes;
    // A street cell of two lines puts the second into the extended part, as "12 High St" and "Apt
    // 4" show. Where only the formatted address is filled it is taken apart: "Springfield, IL
    // 62701-1234" becomes city, region and postal code, and the line below it the country.
    std::vector<std::string> contacts;
    // Only columns that held a value are expected, in the order of the header: "Primary Email" is
    // named, the empty "Secondary Email" is not. For the table without a header the reader
    // supplies the names "email" and "nick" itself.
    std::vector<std::string> ignored;
  } cases[] = {
      {"our own export",
       kOurHeader + "John,Smith,Dr,12 High Street,Apt 4,Springfield,IL,62701-1234,(212) 555-1234,"
                    "555-9876,met at the fair,second line\r\n",
       {"@2 N:Smith;John;Dr | TEL#1[pref=1]:(212) 555-1234 | TEL#2:555-9876 | "
        "ADR:;Apt 4;12 High Street;Springfield;IL;62701-1234; | NOTE:met at the fair | "
        "NOTE:second line"},
       {}},
      {"Google, before 2023",
       "Name,Given Name,Additional Name,Family Name,Name Prefix,Notes,E-mail 1 - Type,"
       "E-mail 1 - Value,Phone 1 - Type,Phone 1 - Value,Phone 2 - Type,Phone 2 - Value,"
       "Address 1 - Type,Address 1 - Formatted,Address 1 - Street,Address 1 - City,"
       "Address 1 - PO Box,Address 1 - Region,Address 1 - Postal Code,Address 1 - Country,"
       "Address 1 - Extended Address,Organization 1 - Type,Organization 1 - Name\r\n"
       "Dr John Q Smith,John,Q,Smith,Dr,\"line one\nline two\",* Home,john@example.com,"
       "* Mobile (answers at night),+1 212-555-1234 ::: +1 212-555-9999,Work,(312) 555-0000,"
       "Home,"
       "\"12 High St\nApt 4\nSpringfield, IL 62701\nUS\",\"12 High St\nApt 4\",Springfield,,"
       "IL,62701,US,,,Acme Inc\r\n",
       {"@2 N:Smith;John Q;Dr | FN:Dr John Q Smith | ORG:Acme Inc | "
        "TEL[cell,pref=1]:+1 212-555-1234 | TEL[cell]:+1 212-555-9999 | TEL[work]:(312) 555-0000 | "
        "ADR[home]:;Apt 4;12 High St;Springfield;IL;62701;US | NOTE:line one | NOTE:line two"},
       {"E-mail 1 - Type", "E-mail 1 - Value"}},
      {"Google, 2023 and later",
       "First Name,Middle Name,Last Name,Phonetic First Name,Name Prefix,Name Suffix,Nickname,"
       "File As,Organization Name,Organization Title,Birthday,Notes,Labels,E-mail 1 - Label,"
       "E-mail 1 - Value,Phone 1 - Label,Phone 1 - Value,Address 1 - Label,"
       "Address 1 - Formatted,Address 1 - Street,Address 1 - City,Address 1 - PO Box,"
       "Address 1 - Region,Address 1 - Postal Code,Address 1 - Country,"
       "Address 1 - Extended Address\r\n"
       "Anne,,Lee,,Ms,,,,Globex,Engineer,1980-01-02,,* myContacts,Work,anne@globex.example,"
       "Work,555.0100,Work,,500 Oak Ave,Shelbyville,PO Box 7,IL,62565,,Suite 9\r\n"
       "Bill,,Gray,,,,,,,,,,,,,,,Home,\"1 Elm St\nSpringfield, IL 62701-1234\nUSA\"\r\n",
       {"@2 N:Lee;Anne;Ms | ORG:Globex | TEL[work]:555.0100 | "
        "ADR[work]:PO Box 7;Suite 9;500 Oak Ave;Shelbyville;IL;62565;",
        "@3 N:Gray;Bill; | ADR[home]:;;1 Elm St;Springfield;IL;62701-1234;USA"},
       {"Organization Title", "Birthday", "Labels", "E-mail 1 - Label", "E-mail 1 - Value"}},
      {"Outlook, in windows-1252",
       "Title,First Name,Middle Name,Last Name,Suffix,Company,Department,Job Title,"
       "Business Street,Business Street 2,Business City,Business State,Business Postal Code,"
       "Business Country/Region,Home Street,Home Street 2,Home City,Home State,"
       "Home Postal Code,Home Country/Region,Other Street,Other City,Business Fax,"
       "Business Phone,Home Phone,Mobile Phone,Other Phone,Primary Phone,E-mail Address,Notes,"
       "Web Page\r\n"
       "Mr.,Bob,,Jones,Jr.,Caf\xE9 Initech,IT,Manager,1 Corporate Way,Floor 3,Austin,TX,78701,"
       "United States,9 Home Rd,,Austin,TX,78702,,,,(512) 555-0001,(512) 555-0002,"
       "(512) 555-0003,(512) 555-0004,,(512) 555-0005,bob@initech.example,"
       "\"Likes staplers\r\n\r\nSecond\",http://initech.example\r\n",
       {"@2 N:Jones;Bob;Mr.;Jr. | ORG:Caf\xC3\xA9 Initech | TEL[work,fax]:(512) 555-0001 | "
        "TEL[work]:(512) 555-0002 | TEL[home]:(512) 555-0003 | TEL[cell]:(512) 555-0004 | "
        "TEL[pref=1]:(512) 555-0005 | ADR[home]:;;9 Home Rd;Austin;TX;78702; | "
        "ADR[work]:;Floor 3;1 Corporate Way;Austin;TX;78701;United States | "
        "NOTE:Likes staplers | NOTE:Second"},
       {"Department", "Job Title", "E-mail Address", "Web Page"}},
      {"Thunderbird, a comma after every row",
       "First Name,Last Name,Display Name,Nickname,Primary Email,Secondary Email,Screen Name,"
       "Work Phone,Home Phone,Fax Number,Pager Number,Mobile Number,Home Address,"
       "Home Address 2,Home City,Home State,Home ZipCode,Home Country,Work Address,"
       "Work Address 2,Work City,Work State,Work ZipCode,Work Country,Job Title,Department,"
       "Organization,Web Page 1,Web Page 2,Birth Year,Birth Month,Birth Day,Custom 1,Custom 2,"
       "Custom 3,Custom 4,Notes,\r\n"
       "Carol,White,Carol White,Caz,carol@example.org,,,555-2000,555-2001,,,555-2002,"
       "4 Lake Dr,,Madison,WI,53703,USA,10 Work Pl,Unit 2,Madison,WI,53704,USA,,,Acme,,,,,,"
       ",,,,met in 2019,\r\n",
       {"@2 N:White;Carol; | FN:Carol White | ORG:Acme | TEL[work]:555-2000 | "
        "TEL[home]:555-2001 | TEL[cell]:555-2002 | ADR[home]:;;4 Lake Dr;Madison;WI;53703;USA | "
        "ADR[work]:;Unit 2;10 Work Pl;Madison;WI;53704;USA | NOTE:met in 2019"},
       {"Nickname", "Primary Email"}},
      {"abook's allcsv (version 0.6.1)",
       "#\"name\",\"email\",\"address\",\"address2\",\"city\",\"state\",\"zip\",\"country\","
       "\"phone\",\"workphone\",\"fax\",\"mobile\",\"nick\",\"url\",\"notes\",\"anniversary\","
       "\"groups\"\n"
       "\"Dave Green\",\"dave@example.net\",\"7 Pine St\",\"Apt 1\",\"Salem\",\"OR\",\"97301\","
       "\"USA\",\"503-555-0100\",\"503-555-0101\",\"\",\"503-555-0102\",\"dg\",\"\","
       "\"likes tea\",\"\",\"\"\n",
       {"@2 FN:Dave Green | TEL:503-555-0100 | TEL[work]:503-555-0101 | TEL[cell]:503-555-0102 | "
        "ADR:;Apt 1;7 Pine St;Salem;OR;97301;USA | NOTE:likes tea"},
       {"email", "nick"}},
      {"abook's csv: no header",
       "\"Eve Black\",\"eve@example.com\",\"555-3000\",\"a note\",\"evie\"\n"
       "\"Finn\",\"\",\"555-3001\",\"\",\"\"\n",
       {"@1 FN:Eve Black | TEL:555-3000 | NOTE:a note", "@2 FN:Finn | TEL:555-3001"},
       {"email", "nick"}},
      {"a hand-made table",
       "Full Name;Telephone;Cell;Address;Zip Code;Note\r\n"
       "  Frank Blue ;555-4000;555-4001;3 Main St;12345;hello\r\n;;;;;\r\n",
       {"@2 FN:Frank Blue | TEL:555-4000 | TEL[cell]:555-4001 | ADR:;;3 Main St;;;12345; | "
        "NOTE:hello"},
       {}},
  };
  for (const auto& c : cases) {
    const ContactsRead read = ReadCsvContacts(c.bytes);
    EXPECT_EQ(DescribedAll(read), c.contacts) << c.what;
    EXPECT_EQ(read.ignored, c.ignored) << c.what;
    // The text after << is evaluated only when the check fails, so at(0) is not reached on an
    // empty list. The row of bare semicolons in the last case must thus give neither a contact nor
    // a problem.
    EXPECT_TRUE(read.problems.empty()) << c.what << ": " << read.problems.at(0).message;
  }
}

// Our own columns say where a text was in the record: a number of Phone 2
// alone, a second notes line alone and blanks a text starts with stay so.
TEST(ReadCsvContactsTest, OurOwnColumnsKeepTheirPlacesAndLeadingBlanks) {
  // A lone Phone 2 keeps field 2 and gains no preference, while a lone Phone 1 is preferred. An
  // empty Notes 1 before a filled Notes 2 stays as an empty note, but an empty Notes 2 after a
  // filled first adds none.
  const struct {
    std::string row;
    std::string contact;
  } cases[] = {
      {",Lee,,,,,,,,555-9876,,second only",
       "@2 N:Lee;; | TEL#2:555-9876 | NOTE: | NOTE:second only"},
      {"\"  Ann\",\"  Lee\",,\"  12  Main St\",\" Apt 4\",\"  Salem\",,,,,\"  one\",",
       "@2 N:  Lee;  Ann; | ADR:; Apt 4;  12  Main St;  Salem;;; | NOTE:  one"},
      {",Lee,,,,,,,(212) 555-1234,,,", "@2 N:Lee;; | TEL#1[pref=1]:(212) 555-1234"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DescribedAll(ReadCsvContacts(kOurHeader + c.row + "\r\n")),
              std::vector<std::string>{c.contact})
        << c.row;
  }
}

// A row named only by a firm is the firm's; a person's firm and name suffix
// are said to have no field.
TEST(ReadCsvContactsTest, AFirmsRowIsListedByItsWholeName) {
  // In the first two tables the firm is the only name, or equals the full name, and goes whole
  // into the last name. In the third the organisation is empty, so nothing marks a firm and "Joe's
  // Pizza" is split like a person's name.
  const struct {
    std::string table;
    std::string first, last;
    std::vector<std::string> notImported;
  } cases[] = {
      {"First Name,Last Name,Company\r\n,,Joe's Pizza\r\n", "", "Joe's Pizza", {}},
      {"Given Name,Family Name,Name,Organization 1 - Name\r\n,,Joe's Pizza,Joe's Pizza\r\n", "",
       "Joe's Pizza", {}},
      {"Display Name,Organization Name\r\nJoe's Pizza,\r\n", "Joe's", "Pizza", {}},
      {"First Name,Last Name,Suffix,Company\r\nBob,Jones,Jr.,Acme Corp\r\n", "Bob", "Jones",
       {"organisation Acme Corp: no field for it", "name suffix Jr.: no field for it"}},
      {"First Name,Last Name,Name Suffix\r\nAl,Gore,PhD\r\n", "Al", "Gore",
       {"name suffix PhD: no field for it"}},
  };
  for (const auto& c : cases) {
    const ContactsRead read = ReadCsvContacts(c.table);
    ASSERT_EQ(read.contacts.size(), 1u) << c.table;
    EXPECT_TRUE(read.ignored.empty()) << c.table;
    const FittedRecord fitted = RecordOfContact(read.contacts[0]);
    // Blanks at the end are cut off before comparing, so only the text counts and not how the
    // record fills the rest of a field.
    EXPECT_EQ(TrimRight(GetField(fitted.record, name_field::kFirstName)), c.first) << c.table;
    EXPECT_EQ(TrimRight(GetField(fitted.record, name_field::kLastName)), c.last) << c.table;
    EXPECT_EQ(fitted.notImported, c.notImported) << c.table;
  }
}

TEST(ReadCsvContactsTest, ColumnsAreFoundWhateverTheirCaseAndPunctuation) {
  // The header has nine columns, the row eight cells. "Custom" heads two filled columns and is
  // named once. Column 7 has neither name nor value and is passed over; column 8 has no name but
  // holds "d", so its place is given, counted from 1. Birthday has no cell here.
  const ContactsRead read = ReadCsvContacts(
      "FIRST_NAME,last-name,Home  Zip-Code,Custom,e.mail,Custom,,,Birthday\r\n"
      "Jo,Ng,12345,a,b,c,,d\r\n");
  EXPECT_EQ(DescribedAll(read), std::vector<std::string>{"@2 N:Ng;Jo; | ADR[home]:;;;;;12345;"});
  // Once each, and only those that held something.
  EXPECT_EQ(read.ignored, (std::vector<std::string>{"Custom", "e.mail", "column 8"}));
}

TEST(ReadCsvContactsTest, BadTablesGiveProblemsAtTheirLines) {
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> contacts;
    std::vector<std::pair<int, std::string>> problems;
  } cases[] = {
      {"no column we know",
       "\r\nE-mail,Birthday\r\nx@example.com,1990-01-01\r\n",
       {},
       {{2, "no column of names, telephones or addresses"}}},
      {"more cells than the header, said once",
       "Name,Phone\r\nA,1,extra\r\nB,2,more\r\nC\r\nD,4,,\r\n",
       {"@2 FN:A | TEL:1", "@3 FN:B | TEL:2", "@4 FN:C", "@5 FN:D | TEL:4"},
       {{2, "row has 3 cells, the header 2: the cells past the header are ignored"}}},
      {"an unclosed quote",
       "Name,Notes\r\nAnne,\"open\r\nBob,closed\r\n",
       {"@3 FN:Bob | NOTE:closed"},
       {{2, "quote not closed: the row is left out"}}},
  };
  for (const auto& c : cases) {
    const ContactsRead read = ReadCsvContacts(c.bytes);
    EXPECT_EQ(DescribedAll(read), c.contacts) << c.what;
    std::vector<std::pair<int, std::string>> problems;
    for (const ReadProblem& problem : read.problems)
      problems.emplace_back(problem.line, problem.message);
    EXPECT_EQ(problems, c.problems) << c.what;
  }
}

// abook on this machine, or empty.
std::string AbookProgram() {
  const char* path = std::getenv("PATH");
  std::string directories = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  // With "/usr/bin:/bin", 13 characters long, start goes 0, 9, 14: two candidates are tried and 14
  // ends the loop. After the last colon find gives npos, which min turns into the end of the text.
  while (start <= directories.size()) {
    const size_t end = std::min(directories.find(':', start), directories.size());
    const std::string candidate = directories.substr(start, end - start) + "/abook";
    // An empty entry would make the candidate "/abook" in the root directory, so it is passed
    // over.
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// Runs abook with its home in `directory`; its exit status.
int RunAbook(const std::string& program, const TempDirectory& directory,
             std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), program);
  std::vector<char*> argv;
  // The pointers lead into the strings of `arguments`, so that list must not change after this
  // loop. execv needs the null pointer to find the end.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // `home` must live until execv, because putenv keeps the pointer and not a copy. Both strings
  // are made before the fork, so the child has none to build.
  const std::string home = "HOME=" + directory.path;
  const std::string log = directory.File("abook.log");
  const pid_t pid = fork();
  if (pid == 0) {
    // With /dev/null as input, a question from the program meets the end of file at once instead
    // of waiting for a key.
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The child leaves with _exit, which runs none of the parent's exit handlers and does not
    // write out its copied stdio buffers. 126 says a file could not be opened, 127 that execv
    // failed, since execv returns only then.
    if (in < 0 || out < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    putenv(const_cast<char*>(home.c_str()));
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  // An end by signal is set apart by adding 128: signal 9 gives 137. -1 stands for a failed fork
  // or wait.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(CsvInteropTest, AbookCsvExportImports) {
  const std::string abook = AbookProgram();
  if (abook.empty()) GTEST_SKIP() << "abook is not installed";
  TempDirectory directory;
  // abook's csv has one telephone column, so the cell number of the first card is lost in the
  // export and only the home number is expected back. The note holds a comma and quotes, to meet
  // the quotes that abook leaves undoubled.
  WriteWholeFile(directory.File("in.vcf"),
                 "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Smith;John;;;\r\nFN:John Smith\r\n"
                 "EMAIL:john@example.com\r\nTEL;TYPE=HOME:(212) 555-1234\r\n"
                 "TEL;TYPE=CELL:555-9876\r\nNOTE:met at the fair, \"good\" guy\r\n"
                 "NICKNAME:Johnny\r\nEND:VCARD\r\n"
                 "BEGIN:VCARD\r\nVERSION:3.0\r\nN:M\xC3\xBCller;Ren\xC3\xA9;;;\r\n"
                 "FN:Ren\xC3\xA9 M\xC3\xBCller\r\nTEL:555-0100\r\nEND:VCARD\r\n");
  const int status = RunAbook(
      abook, directory,
      {"--datafile", directory.File("addressbook"), "--convert", "--informat", "vcard", "--infile",
       directory.File("in.vcf"), "--outformat", "csv", "--outfile", directory.File("out.csv")});
  ASSERT_EQ(status, 0) << ReadWholeFile(directory.File("abook.log"));
  const std::string csv = ReadWholeFile(directory.File("out.csv"));

  const ContactsRead read = ReadCsvContacts(csv);
  EXPECT_EQ(DescribedAll(read),
            (std::vector<std::string>{
                "@1 FN:John Smith | TEL:(212) 555-1234 | NOTE:met at the fair, \"good\" guy",
                "@2 FN:Ren\xC3\xA9 M\xC3\xBCller | TEL:555-0100"}))
      << csv;
  EXPECT_EQ(read.ignored, (std::vector<std::string>{"email", "nick"}));
  EXPECT_TRUE(read.problems.empty());
}

}  // namespace
