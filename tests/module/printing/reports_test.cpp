/*
 * Checks the exact bytes that PrintRange sends to a printer for each kind of output: '1' and '2'
 * are labels one and two across, 'L' is the listing and 'R' the card file. A test stores contacts
 * in a TestProgram, prints a range of names and compares the recorded output with expected lines
 * ending in CR LF. The later tests make the recording printer refuse calls and queue the keys that
 * answer the error screen, then check what was printed and how often the printer was begun,
 * finished or abandoned.
 */
#include "printing/reports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/print_fixture.h"
#include "support/test_program.h"

namespace {

// Rules under an item: 39 dashes for each column of the listing, 38 on a card file label.
const std::string kDashes39(39, '-');
const std::string kDashes38(38, '-');

// GoogleTest builds a new fixture for each test, so contacts and printer counters never carry over
// between tests. Tests that loop over cases needing different contacts build a separate
// TestProgram per case for the same reason.
class PrintRangeTest : public ::testing::Test {
 protected:
  void Store(const std::vector<Contact>& contacts) {
    StoreContacts(p.ctx, p.directory.path, contacts);
  }
  std::string Print(char kind, const std::string& from = "", const std::string& to = "") {
    // Only the output is cleared. The counts of begins, finishes, refusals and abandons add up
    // over several Print calls in one test, which the expected counts must allow for.
    p.printer.output.clear();
    PrintRange(p.ctx.forPrinting, kind, from, to);
    return p.printer.output;
  }
  // The printed lines, without their line ends.
  std::vector<std::string> PrintedLines(char kind, const std::string& from = "",
                                        const std::string& to = "") {
    const std::string bytes = Print(kind, from, to);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
      lines.push_back(bytes.substr(start, end - start));
    }
    // Bytes after the last CR LF would not get into the returned lines, so they are reported here
    // rather than silently dropped.
    EXPECT_EQ(start, bytes.size()) << "output ends inside a line";
    return lines;
  }
  TestProgram p;
};

// The lower-case state and nine-digit zip are deliberate: they print as "Il" and "62701-1234", so
// a label made from this contact also covers both conversions.
Contact Smith() {
  return Contact{"Smith", "John", "Mr", "12 Oak St", "", "Springfield", "il", "627011234",
                 "", "", "", ""};
}

TEST_F(PrintRangeTest, OneAcrossLabelLineByLine) {
  Store({Smith()});
  EXPECT_EQ(Print('1'),
            Lines({"Smith, Mr John", "12 Oak St", "", "Springfield, Il 62701-1234", "", ""}));
  EXPECT_EQ(p.printer.begins, 1);
  EXPECT_EQ(p.printer.finishes, 1);
}

// The limit applies to title, first and last name together, without the ", " between them. 20 + 18
// = 38 splits into two lines with the last name first; 20 + 17 = 37 stays on one line, which is
// then 39 characters long. Without a last name there is no comma either.
TEST_F(PrintRangeTest, NameLineHoldsFirstAndLastOnlyWhenShorterThan38) {
  const std::string first20 = "Abcdefghijklmnopqrst";
  struct Case {
    std::string title, first, last;
    std::vector<std::string> nameLines;
  } cases[] = {
      {"", first20, std::string(18, 'L'), {std::string(18, 'L'), first20}},
      {"", first20, std::string(17, 'L'), {std::string(17, 'L') + ", " + first20}},
      // the title counts: "Dr " + 15 + 20 = 38
      {"Dr", std::string(15, 'F'), std::string(20, 'L'),
       {std::string(20, 'L'), "Dr " + std::string(15, 'F')}},
      {"Dr", std::string(14, 'F'), std::string(20, 'L'),
       {std::string(20, 'L') + ", Dr " + std::string(14, 'F')}},
      {"", "Cher", "", {"Cher"}},
  };
  for (const Case& c : cases) {
    TestProgram fresh;
    Contact contact = Named(c.last, c.first);
    contact.title = c.title;
    StoreContacts(fresh.ctx, fresh.directory.path, {contact});
    PrintRange(fresh.ctx.forPrinting, '1', "", "");
    std::vector<std::string> lines = c.nameLines;
    std::string expected;
    for (const std::string& line : c.nameLines) expected += line + "\r\n";
    expected += Lines({"1 Main St", "", "Springfield, IL 62701", "", ""});
    EXPECT_EQ(fresh.printer.output, expected) << c.first << " / " << c.last;
  }
}

// The long name counts 30 + 10 = 40, so it splits, once in the right column and once in the left.
// Each row then has seven lines instead of six, and with the empty line at the start that makes 1
// + 7 + 7 = 15. The second row therefore starts at index 8.
TEST_F(PrintRangeTest, SecondNameLineInTwoAcrossCarriesOnlyTheNameThatDidNotFit) {
  const std::string longLast(30, 'L'), longFirst(10, 'F');
  Store({Named("Adams", "Ann"), Named(longLast, longFirst), Named(longLast, longFirst),
         Named("Baker", "Bob")});
  const std::vector<std::string> lines = PrintedLines('2');
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], Across("Adams, Ann", longLast));
  EXPECT_EQ(lines[2], Across("", longFirst));
  EXPECT_EQ(lines[8], Across(longLast, "Baker, Bob"));
  EXPECT_EQ(lines[9], longFirst);  // nothing written for the right item
}

TEST_F(PrintRangeTest, TwoAcrossThreeNames) {
  Store({Named("Adams", "Ann"), Named("Baker", "Bob"), Named("Cole", "Cy")});
  const std::string city = "Springfield, IL 62701";
  EXPECT_EQ(Print('2'), Lines({"",
                               Across("Adams, Ann", "Baker, Bob"),
                               Across("1 Main St", "1 Main St"),
                               Across("", ""),
                               Across(city, city),
                               "",
                               "",
                               // the missing right item prints as an empty one
                               Across("Cole, Cy", ""),
                               Across("1 Main St", ""),
                               Across("", ""),
                               Across(city, ",  "),
                               "",
                               ""}));
}

// Fifteen names two across make eight rows: seven on the first page, and Name15 alone on the
// second. The form feed has a line of its own and is followed by an empty line. The last row has
// dashes in both columns even though its right item is missing.
TEST_F(PrintRangeTest, ListingOfFifteenNamesBreaksThePageAfterSevenRows) {
  Store(NumberedNames(15));
  const std::string output = Print('L');
  const std::string pageBreak = "\x0c\r\n\r\n";
  const size_t at = output.find(pageBreak);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(output.find('\x0c', at + 1), std::string::npos) << "one form feed only";
  const std::string page1 = output.substr(0, at), page2 = output.substr(at + pageBreak.size());
  const std::string rowEnd = Lines({Across(kDashes39, kDashes39), ""});
  auto rows = [&](const std::string& page) {
    int n = 0;
    for (size_t pos = 0; (pos = page.find(rowEnd, pos)) != std::string::npos; pos += 1) ++n;
    return n;
  };
  EXPECT_EQ(rows(page1), 7);
  EXPECT_EQ(rows(page2), 1);
  EXPECT_TRUE(page1.ends_with(rowEnd));
  EXPECT_TRUE(page2.starts_with(Lines({Across("Name15, Al", "")})));
  EXPECT_TRUE(page2.ends_with(rowEnd)) << "no form feed after the last row";
}

// Both telephones share a line, three spaces apart, and each note has its own line. The second
// note line is expected bare, without Across, because the right contact has no second note.
TEST_F(PrintRangeTest, ListingRowWithTelephonesAndNotes) {
  Contact left = Named("Smith", "John");
  left.phone1 = "3125551234";
  left.phone2 = "   5551234";
  left.notes2 = "Left note 2";
  Contact right = Named("Young", "Yu");
  right.phone1 = "217       ";
  right.notes1 = "Right note 1";
  Store({left, right});
  const std::string city = "Springfield, IL 62701";
  EXPECT_EQ(Print('L'), Lines({Across("Smith, John", "Young, Yu"),
                               Across("1 Main St", "1 Main St"),
                               Across("", ""),
                               Across(city, city),
                               Across("(312) 555-1234   555-1234", "217"),
                               Across("", "Right note 1"),
                               "Left note 2",
                               Across(kDashes39, kDashes39),
                               ""}));
}

// A note adds a line instead of taking the place of an empty one: 13 lines without notes, 14 with
// the first note filled in.
TEST_F(PrintRangeTest, CardFileLabelIsThirteenLinesWithoutNotes) {
  Contact contact = Smith();
  contact.phone1 = "3125551234";
  Store({contact});
  EXPECT_EQ(Print('R'), Lines({"Smith, Mr John", "12 Oak St", "", "Springfield, Il 62701-1234",
                               kDashes38, "(312) 555-1234", "", "", "", "", "", "", ""}));
  contact.notes1 = "Birthday in May";
  TestProgram withNotes;
  StoreContacts(withNotes.ctx, withNotes.directory.path, {contact});
  PrintRange(withNotes.ctx.forPrinting, 'R', "", "");
  EXPECT_EQ(withNotes.printer.output,
            Lines({"Smith, Mr John", "12 Oak St", "", "Springfield, Il 62701-1234", kDashes38,
                   "(312) 555-1234", "Birthday in May", "", "", "", "", "", "", ""}));
}

// The to name is compared only over its own length, so "Smith" still takes in Smithers, and Snow
// is the first name beyond it. From the start of the table, the range runs out at a right item,
// leaving Smithers alone in its row: 1 + 2 * 6 = 13 lines. From Smith to Smith the row is full,
// and the range ends at the next left item: 1 + 6 = 7 lines.
TEST_F(PrintRangeTest, ToNameStopsTheRangeOnTheLeftAndOnTheRight) {
  Store({Named("Adams", "Ann"), Named("Smith", "John"), Named("Smithers", "Al"),
         Named("Snow", "Ann"), Named("Young", "Yu")});
  const std::string oneAcross = Print('1', "", "Smith");
  EXPECT_NE(oneAcross.find("Smith, John"), std::string::npos);
  EXPECT_NE(oneAcross.find("Smithers, Al"), std::string::npos);
  EXPECT_EQ(oneAcross.find("Snow"), std::string::npos);

  const std::vector<std::string> twoAcross = PrintedLines('2', "", "Smith");
  ASSERT_EQ(twoAcross.size(), 13u);
  EXPECT_EQ(twoAcross[1], Across("Adams, Ann", "Smith, John"));
  EXPECT_EQ(twoAcross[7], Across("Smithers, Al", ""));

  const std::vector<std::string> fromTo = PrintedLines('2', "Smith", "Smith");
  ASSERT_EQ(fromTo.size(), 7u);
  EXPECT_EQ(fromTo[1], Across("Smith, John", "Smithers, Al"));
}

// "Moore, Max" is exactly ten characters, so "Moore, Maz" sorts after it and printing starts at
// Nash. "First" means the start of the table, not a name: compared as a name it would skip Adams
// and start at Lee.
TEST_F(PrintRangeTest, FromNameComparesTheFirstTenCharacters) {
  Store({Named("Adams", "Ann"), Named("Lee", "Li"), Named("Moore", "Max"),
         Named("Nash", "Ned")});
  struct Case {
    std::string from;
    std::string firstLine;
  } cases[] = {{"M", "Moore, Max"}, {"Moore, Max", "Moore, Max"}, {"Moore, Maz", "Nash, Ned"},
               {"", "Adams, Ann"}, {"First", "Adams, Ann"}, {"Mz", "Nash, Ned"}};
  for (const Case& c : cases) {
    const std::vector<std::string> lines = PrintedLines('1', c.from, "");
    ASSERT_FALSE(lines.empty()) << c.from;
    EXPECT_EQ(lines[0], c.firstLine) << c.from;
  }
  EXPECT_EQ(Print('1', "N", ""), Lines({"Nash, Ned", "1 Main St", "", "Springfield, IL 62701",
                                        "", ""}));
  EXPECT_EQ(Print('1', "Z", "Last"), "");
}

// Two across writes its empty first line before any name is found, so an empty range still gives
// one CR LF. The other kinds give no bytes. "0" sorts before every letter, so as a to name it
// shuts out Adams.
TEST_F(PrintRangeTest, RangeWithoutNamesPrintsOnlyTheEmptyLineOfTwoAcross) {
  Store({Named("Adams", "Ann")});
  EXPECT_EQ(Print('2', "B", ""), "\r\n");
  EXPECT_EQ(Print('1', "B", ""), "");
  EXPECT_EQ(Print('L', "", "0"), "");
}

// A number is three characters of area code and seven digits. A blank area code drops the
// parentheses, and an area code alone prints bare. The three spaces before the second number stay
// even when the first is empty.
TEST_F(PrintRangeTest, TelephoneForms) {
  struct Case {
    std::string phone1, phone2, line;
  } cases[] = {
      {"   5551234", "", "555-1234"},
      {"3125551234", "", "(312) 555-1234"},
      {"217       ", "", "217"},
      {"", "", ""},
      {"3125551234", "   5551234", "(312) 555-1234   555-1234"},
      {"", "3125551234", "   (312) 555-1234"},
  };
  for (const Case& c : cases) {
    TestProgram fresh;
    Contact contact = Named("Smith", "John");
    contact.phone1 = c.phone1;
    contact.phone2 = c.phone2;
    StoreContacts(fresh.ctx, fresh.directory.path, {contact});
    PrintRange(fresh.ctx.forPrinting, 'R', "", "");
    // name, street, suite, city, dashes, then the telephone line
    const std::string& out = fresh.printer.output;
    size_t start = 0;
    // Steps over the five lines before the telephone line, leaving start at its first character.
    for (int n = 0; n < 5; ++n) start = out.find("\r\n", start) + 2;
    EXPECT_EQ(out.substr(start, out.find("\r\n", start) - start), c.line) << c.phone1;
  }
}

// Only the first letter of the state is raised, so "il" becomes "Il". The hyphen appears with a
// full nine-digit zip; six digits print as they are. The comma and both spaces remain when state
// and zip are empty.
TEST_F(PrintRangeTest, StateAndZipForms) {
  struct Case {
    std::string state, zip, cityLine;
  } cases[] = {
      {"CA", "62701    ", "Springfield, CA 62701"},
      {"il", "627011234", "Springfield, Il 62701-1234"},
      {"ca", "62701", "Springfield, Ca 62701"},
      {"", "", "Springfield,  "},
      {"i", "", "Springfield, I "},
      {"IL", "627011", "Springfield, IL 627011"},
  };
  for (const Case& c : cases) {
    TestProgram fresh;
    Contact contact = Named("Smith", "John");
    contact.state = c.state;
    contact.zip = c.zip;
    StoreContacts(fresh.ctx, fresh.directory.path, {contact});
    PrintRange(fresh.ctx.forPrinting, '1', "", "");
    EXPECT_EQ(fresh.printer.output,
              Lines({"Smith, John", "1 Main St", "", c.cityLine, "", ""}))
        << c.state << "/" << c.zip;
  }
}

// An empty suite still takes up its line, which keeps each label at six lines: 3 * 6 = 18, with
// the suites at indexes 2, 8 and 14.
TEST_F(PrintRangeTest, EveryLabelHasTheSameNumberOfLines) {
  Contact withSuite = Named("Baker", "Bob");
  withSuite.suite = "Suite 5";
  Store({Named("Adams", "Ann"), withSuite, Named("Cole", "Cy")});
  const std::vector<std::string> lines = PrintedLines('1');
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[8], "Suite 5");
  EXPECT_EQ(lines[14], "");
}

// ", IL 62701" adds ten characters to the city. A city of 31 gives a line of 41, which still
// shares its line with the right column; a city of 32 gives 42 and pushes the right item to the
// next line.
TEST_F(PrintRangeTest, RightColumnFollowsALineThatStandsPastColumn41OnANewLine) {
  struct Case {
    int cityLength;
    bool wraps;
  } cases[] = {{30, false}, {31, false}, {32, true}, {40, true}};
  for (const Case& c : cases) {
    TestProgram fresh;
    Contact left = Named("Adams", "Ann");
    left.city = std::string(c.cityLength, 'C');
    StoreContacts(fresh.ctx, fresh.directory.path, {left, Named("Baker", "Bob")});
    PrintRange(fresh.ctx.forPrinting, '2', "", "");
    const std::string leftCity = left.city + ", IL 62701";
    const std::string rightCity = "Springfield, IL 62701";
    const std::string expected = c.wraps ? Lines({leftCity, Across("", rightCity)})
                                         : Lines({Across(leftCity, rightCity)});
    EXPECT_NE(fresh.printer.output.find(expected), std::string::npos) << c.cityLength;
  }
}

// Twenty names fill ten rows, exactly one page, and no form feed follows. It is sent only when
// another row comes, here the eleventh, for Name21.
TEST_F(PrintRangeTest, TwoAcrossPagesOfTenRowsWithoutAFormFeedAtTheEnd) {
  Store(NumberedNames(20));
  EXPECT_EQ(Print('2').find('\x0c'), std::string::npos);

  // A separate program, because p must keep its twenty names: the length of its output is the
  // expected position of the form feed below.
  TestProgram more;
  StoreContacts(more.ctx, more.directory.path, NumberedNames(21));
  PrintRange(more.ctx.forPrinting, '2', "", "");
  const std::string& output = more.printer.output;
  const size_t at = output.find("\x0c");
  ASSERT_NE(at, std::string::npos);
  // ten rows of six lines, after the one empty line at the start
  EXPECT_EQ(at, Print('2').size());
  EXPECT_EQ(output.substr(at), Lines({"\x0c", "", Across("Name21, Al", ""), Across("1 Main St", ""),
                                      Across("", ""), Across("Springfield, IL 62701", ",  "),
                                      "", ""}));
}

// Two labels of six lines make twelve calls, and Begin and Finish bring them to 14. The field is
// still blank at Begin, and the last name shown stays there through Finish. It covers columns 26
// to 51; column 52 checks that the colour does not run past it.
TEST_F(PrintRangeTest, ShowsTheFirstNameBeingPrinted) {
  Store({Smith(), Named("Young", "Yu")});
  std::vector<std::string> shown;  // at each printer call: Begin, the lines, Finish
  p.printer.beforeCall = [&](platform::RecordingPrinter&) { shown.push_back(p.Text(16, 26, 26)); };
  Print('1');
  ASSERT_EQ(shown.size(), 14u);
  EXPECT_EQ(shown[0], std::string(26, ' '));
  EXPECT_EQ(shown[1], PadRight("John", 26));  // the name before its title
  EXPECT_EQ(shown.back(), PadRight("Yu", 26));
  EXPECT_EQ(p.Attr(16, 26), AttributeOf(p.ctx.ui.colors.bright, p.ctx.ui.colors.back));
  EXPECT_EQ(p.Attr(16, 51), AttributeOf(p.ctx.ui.colors.bright, p.ctx.ui.colors.back));
  EXPECT_EQ(p.Attr(16, 52), 7);
}

// The added entry is a name padded to 30 characters followed by 700. Its label comes out with an
// empty name line, so the printed name is taken from the record and not from the key. The missing
// record must not put zero bytes into the output.
TEST_F(PrintRangeTest, RecordPastTheEndOfTheDataFilePrintsEmptyFields) {
  Store({Named("Adams", "Ann")});
  p.ctx.records.keys.SetEntry(3, PadRight("Ghost, Gus", 30) + "700");
  const std::string output = Print('1');
  EXPECT_EQ(output.find('\0'), std::string::npos);
  EXPECT_TRUE(output.ends_with(Lines({"", "", "", ",  ", "", ""})));
}

// The printer not ready: the error screen answers, typed after it appears.
TEST_F(PrintRangeTest, RetriedBeginPrintsEverythingOnce) {
  // The single failure hits the first printer call, Begin. Enter at the error screen repeats it,
  // and the output must equal that of the undisturbed run.
  Store({Smith(), Named("Young", "Yu")});
  const std::string clean = Print('2');
  p.printer.failuresLeft = 1;
  p.console.Type("\r", 10);
  EXPECT_EQ(Print('2'), clean);
  EXPECT_EQ(p.printer.refusals, 1);
  EXPECT_EQ(p.printer.abandons, 0);
}

// Once half of the listing is out, one write is refused twice, so two Enters are needed. The flag
// stops the hook from setting failures again on later calls, when the output is still past the
// half. Equal output shows that no line was lost or doubled.
TEST_F(PrintRangeTest, RetriedWriteInTheMiddleRepeatsOnlyThatWrite) {
  Store(NumberedNames(9));
  const std::string clean = Print('L');
  bool failed = false;
  p.printer.beforeCall = [&](platform::RecordingPrinter& printer) {
    if (!failed && printer.output.size() > clean.size() / 2) {
      failed = true;
      printer.failuresLeft = 2;  // the first retry fails too
    }
  };
  p.console.Type("\r", 10);
  p.console.Type("\r", 20);
  EXPECT_EQ(Print('L'), clean);
  EXPECT_EQ(p.printer.refusals, 2);
}

// The output is copied just before the refused call. It must be unchanged at the end, so nothing,
// not even a closing form feed, follows Esc. The printer is abandoned instead of finished.
TEST_F(PrintRangeTest, EscAtTheErrorScreenEndsThePrintingAtOnce) {
  Store(NumberedNames(9));
  const std::string clean = Print('L');
  std::string atFailure;
  p.printer.beforeCall = [&](platform::RecordingPrinter& printer) {
    if (atFailure.empty() && printer.output.size() > clean.size() / 2) {
      atFailure = printer.output;
      printer.notReady = true;
    }
  };
  p.console.Type("\x1b", 10);
  EXPECT_EQ(Print('L'), atFailure);
  EXPECT_EQ(p.printer.abandons, 1);
  EXPECT_EQ(p.printer.finishes, 1);  // only the clean run's
}

// Here Begin itself is refused. Esc still leads to one abandon, although the printing never
// started, and to no finish.
TEST_F(PrintRangeTest, EscWhenThePrinterIsOffLineFromTheStartSendsNothing) {
  Store({Smith()});
  p.printer.notReady = true;
  p.console.Type("\x1b", 10);
  EXPECT_EQ(Print('1'), "");
  EXPECT_EQ(p.printer.refusals, 1);
  EXPECT_EQ(p.printer.abandons, 1);
  EXPECT_EQ(p.printer.finishes, 0);
}

}  // namespace
