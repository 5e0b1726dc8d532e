// Contact files in the character sets they come in: the charsets vCard
// values declare, decoded by the C library's iconv, and whole vCard and CSV
// files in UTF-16 or UTF-32 behind a byte order mark.
#include "formats/charset.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/csv.h"
#include "formats/vcard_contact.h"
#include "support/cards_fixture.h"
#include "support/run_command.h"
#include "support/test_program.h"

namespace {

enum class UnicodeForm { kUtf16Le, kUtf16Be, kUtf32Le, kUtf32Be };

// Writes the lowest `width` bytes of the unit in the byte order asked for. The mark 0xFEFF in two
// bytes becomes FE FF in big-endian order, with shifts 8 and 0, and FF FE in little-endian order,
// with shifts 0 and 8.
void AppendUnit(std::string& out, char32_t unit, int width, bool bigEndian) {
  for (int i = 0; i < width; ++i) {
    const int shift = 8 * (bigEndian ? width - 1 - i : i);
    out += static_cast<char>((unit >> shift) & 0xFF);
  }
}

// A file as Windows or a phone writes it in that form: the byte order mark,
// then the text.
std::string EncodedWithBom(std::u32string_view text, UnicodeForm form) {
  const bool bigEndian = form == UnicodeForm::kUtf16Be || form == UnicodeForm::kUtf32Be;
  const int width = form == UnicodeForm::kUtf16Le || form == UnicodeForm::kUtf16Be ? 2 : 4;
  std::string out;
  AppendUnit(out, 0xFEFF, width, bigEndian);
  for (char32_t c : text) {
    // UTF-16 needs two units for a character above U+FFFF. For 😀, U+1F600, the rest after
    // subtracting 0x10000 is 0xF600: its upper bits give 0xD83D and its lower ten give 0xDE00.
    // UTF-32 holds the character in one unit.
    if (width == 2 && c > 0xFFFF) {
      AppendUnit(out, 0xD800 + ((c - 0x10000) >> 10), 2, bigEndian);
      AppendUnit(out, 0xDC00 + ((c - 0x10000) & 0x3FF), 2, bigEndian);
    } else {
      AppendUnit(out, c, width, bigEndian);
    }
  }
  return out;
}

const struct {
  const char* name;
  UnicodeForm form;
} kUnicodeForms[] = {{"UTF-16LE", UnicodeForm::kUtf16Le},
                     {"UTF-16BE", UnicodeForm::kUtf16Be},
                     {"UTF-32LE", UnicodeForm::kUtf32Le},
                     {"UTF-32BE", UnicodeForm::kUtf32Be}};

TEST(CharsetTest, DeclaredCharsetsAreDecodedByIconv) {
  const struct {
    const char* what;
    // Some of these literals are split in two because a hex escape takes in every hex digit after
    // it: the d of Łódź would otherwise become part of \xF3.
    std::string bytes;
    const char* charset;
    std::string expected;
    // True unless a case says otherwise; the cases that say false are the names that must be
    // reported as unknown, among them a known name with an iconv option added to it.
    bool known = true;
  } cases[] = {
      {"ISO-8859-2", "\xA3ukasz Wa\xB3\xEAsa", "ISO-8859-2", "Łukasz Wałęsa"},
      {"a name in lower case, blanks around it",
       "\xA3\xF3"
       "d\xBC",
       " iso-8859-2 ", "Łódź"},
      {"windows-1251", "\xC8\xE2\xE0\xED \xCF\xE5\xF2\xF0\xEE\xE2", "windows-1251", "Иван Петров"},
      {"KOI8-R", "\xE9\xD7\xC1\xCE", "KOI8-R", "Иван"},
      {"SHIFT_JIS", "\x8E\x52\x93\x63", "SHIFT_JIS", "山田"},
      {"ISO-2022-JP, which shifts in and out", "\x1B$B;3ED\x1B(B san", "ISO-2022-JP", "山田 san"},
      {"more output than the first guess at its size", std::string(3000, '\xC1'), "KOI8-R",
       [] {
         // Each KOI8-R byte becomes a two-byte Cyrillic letter in UTF-8, so 3000 bytes of input
         // grow to 6000.
         std::string out;
         for (int i = 0; i < 3000; ++i) out += "а";
         return out;
       }()},
      {"a byte SHIFT_JIS has no character for", "a\x80z", "SHIFT_JIS", "a\xEF\xBF\xBDz"},
      {"a character cut off by the end", "ab\x93", "SHIFT_JIS", "ab\xEF\xBF\xBD"},
      {"ISO-8859-1 is windows-1252, its superset in practice", "\x80 caf\xE9", "ISO-8859-1",
       "€ café"},
      {"no charset: UTF-8", "Ren\xC3\xA9", "", "René"},
      {"UTF-8 that is not: windows-1252", "Ren\xE9", "UTF-8", "René"},
      {"an empty value", "", "KOI8-R", ""},
      {"a name iconv does not know: windows-1252", "Ren\xE9", "X-NO-SUCH-SET", "René", false},
      {"a name iconv does not know: UTF-8", "Ren\xC3\xA9", "X-NO-SUCH-SET", "René", false},
      {"no iconv options from a file", "Ren\xE9", "UTF-8//IGNORE", "René", false},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of what is expected, so that a call which leaves it unset fails the
    // test.
    bool known = !c.known;
    EXPECT_EQ(Utf8OfCharset(c.bytes, c.charset, known), c.expected) << c.what;
    EXPECT_EQ(known, c.known) << c.what;
  }
}

// Every byte invalid in a multi-byte charset, a megabyte of them: each is
// one U+FFFD, nothing is lost or looped over.
TEST(CharsetTest, InvalidBytesAreReplacementsEach) {
  const std::string bytes(1 << 20, '\x80');
  bool known = false;
  const std::string text = Utf8OfCharset(bytes, "SHIFT_JIS", known);
  EXPECT_TRUE(known);
  // U+FFFD takes three bytes in UTF-8, so 1,048,576 bad bytes must give 3,145,728 bytes of text.
  ASSERT_EQ(text.size(), bytes.size() * 3);
  EXPECT_EQ(text.substr(0, 6), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(CharsetTest, UnicodeFilesWithTheirByteOrderMark) {
  for (const auto& form : kUnicodeForms) {
    EXPECT_EQ(Utf8OfUnicodeWithBom(EncodedWithBom(U"Ł\r\n山田 😀", form.form)), "Ł\r\n山田 😀")
        << form.name;
  }
  // The strings with zero bytes give their length, since they would otherwise end at the first
  // zero. No value means that the bytes have no UTF-16 or UTF-32 mark, which differs from an empty
  // text. The unit 00 11 00 00 is 0x110000, one above the last Unicode character.
  const struct {
    const char* what;
    std::string bytes;
    std::optional<std::string> expected;
  } cases[] = {
      {"no mark", "abc", std::nullopt},
      {"a UTF-8 mark is not this",
       "\xEF\xBB\xBF"
       "abc",
       std::nullopt},
      {"a lone surrogate", std::string("\xFF\xFE\x00\xD8x\0", 6), "\xEF\xBF\xBDx"},
      {"an odd last byte", std::string("\xFE\xFF\0a\0", 5), "a\xEF\xBF\xBD"},
      {"above U+10FFFF", std::string("\0\0\xFE\xFF\0\x11\0\0\0\0\0b", 12),
       "\xEF\xBF\xBD"
       "b"},
      {"a cut-off UTF-32 unit", std::string("\xFF\xFE\0\0c\0\0\0d\0", 10), "c\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8OfUnicodeWithBom(c.bytes), c.expected) << c.what;
}

// A contact's names and notes, and the problems, a line each.
std::string Described(const ContactsRead& read) {
  std::string out;
  for (const CardContact& c : read.contacts) {
    // Empty fields keep their bars, so a name read into the wrong field shows as a difference: a
    // card with nothing but the formatted name 山田 gives "@1 ||山田|".
    out += "@" + std::to_string(c.line) + " " + c.firstName + "|" + c.lastName + "|" +
           c.formattedName + "|" + c.organization;
    for (const std::string& note : c.notes) out += "|" + note;
    out += "\n";
  }
  for (const ReadProblem& problem : read.problems) {
    out += "problem " + std::to_string(problem.line) + ": " + problem.message + "\n";
  }
  return out;
}

TEST(CharsetTest, CardsInTheCharsetsTheyDeclare) {
  const struct {
    const char* what;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"2.1, ISO-8859-2 in quoted-printable",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-2;ENCODING=QUOTED-PRINTABLE:Wa=B3=EAsa;"
       "=A3ukasz;;;\r\nFN;ENCODING=QUOTED-PRINTABLE;CHARSET=ISO-8859-2:=A3ukasz Wa=B3=\r\n=EAsa\r\n"
       "END:VCARD\r\n",
       "@1 Łukasz|Wałęsa|Łukasz Wałęsa|\n"},
      {"3.0, windows-1251 and KOI8-R in 8 bits",
       "BEGIN:VCARD\nVERSION:3.0\nN;CHARSET=windows-1251:\xCF\xE5\xF2\xF0\xEE\xE2;"
       "\xC8\xE2\xE0\xED\n"
       "ORG;CHARSET=KOI8-R:\xE9\xD7\xC1\xCE\nEND:VCARD\n",
       "@1 Иван|Петров||Иван\n"},
      {"SHIFT_JIS, a byte of it invalid",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=SHIFT_JIS;QUOTED-PRINTABLE:=8E=52=93=63\r\n"
       "NOTE;CHARSET=Shift_JIS:\x8E\x52\x80\r\nEND:VCARD\r\n",
       "@1 ||山田||山\xEF\xBF\xBD\n"},
      {"unknown charsets: said once for each name and what it was read as",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=X-MAC-FOO:Ren\xE9\r\nNOTE;CHARSET=x-mac-foo:"
       "\x93q\x94"
       "\r\nORG;CHARSET=X-MAC-FOO:Acme\r\nN;CHARSET=X-\x1B[2J:Lee;Ann\r\nEND:VCARD\r\n",
       "@1 Ann|Lee|René|Acme|“q”\n"
       "problem 3: unknown character set X-MAC-FOO; read as windows-1252\n"
       "problem 5: unknown character set X-MAC-FOO; read as UTF-8\n"
       "problem 6: unknown character set X-?[2J; read as UTF-8\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Described(ReadVCardContacts(c.bytes)), c.expected) << c.what;
}

// The card has a bad line 4, so that its problem shows the lines are counted
// as in the file.
const std::u32string kUnicodeCard =
    U"BEGIN:VCARD\r\nVERSION:2.1\r\nN:Müller;Jürgen;;;\r\nno colon here\r\n"
    U"ORG;CHARSET=ISO-8859-2:Łódź 山田 😀\r\n"
    U"NOTE;CHARSET=ISO-8859-2;ENCODING=QUOTED-PRINTABLE:=A3=F3d=BC\r\nEND:VCARD\r\n"
    U"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Second\r\nEND:VCARD\r\n";

TEST(CharsetTest, UnicodeCardsAndTablesAreReadInEveryForm) {
  for (const auto& form : kUnicodeForms) {
    SCOPED_TRACE(form.name);
    EXPECT_EQ(Described(ReadVCardContacts(EncodedWithBom(kUnicodeCard, form.form))),
              "@1 Jürgen|Müller||Łódź 山田 😀|Łódź\n@8 ||Second|\n"
              "problem 4: line without ':' skipped\n");
    const CsvTable table =
        ParseCsv(EncodedWithBom(U"Name,Phone\r\n\"Łódź\r\n山田\",1\n\"open,2\r\n", form.form));
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(table.rows[1], (std::vector<std::string>{"Łódź\r\n山田", "1"}));
    EXPECT_EQ(table.rowLines, (std::vector<int>{1, 2}));
    ASSERT_EQ(table.problems.size(), 1u);
    EXPECT_EQ(table.problems[0].line, 4);
  }
}

// What python3-vobject makes of a 2.1 card in ISO-8859-2 is what we make of it.
TEST(CharsetTest, Iso88592CardReadsAsVobjectReadsIt) {
  if (RunCommand({kDebianPython, "-c", "import vobject"}).exitStatus != 0) {
    GTEST_SKIP() << "python3-vobject is not installed";
  }
  // Quoted-printable keeps the card pure ASCII, so Python can open it as such and leave the
  // declared charset to vobject.
  const std::string card =
      "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-2;ENCODING=QUOTED-PRINTABLE:Wa=B3=EAsa;"
      "=A3ukasz;;;\r\nFN;CHARSET=ISO-8859-2;ENCODING=QUOTED-PRINTABLE:=A3ukasz Wa=B3=EAsa z "
      "=A3odzi\r\nEND:VCARD\r\n";
  TempDirectory directory;
  const std::string file = directory.File("card.vcf");
  WriteWholeFile(file, card);
  // The script writes UTF-8 bytes straight to the output, so the result does not depend on the
  // locale Python runs in.
  const CommandResult vobject = RunCommand(
      {kDebianPython, "-c",
       "import sys, vobject\n"
       "c = vobject.readOne(open(sys.argv[1], encoding='ascii', newline='').read())\n"
       "sys.stdout.buffer.write('|'.join([c.n.value.given, c.n.value.family, c.fn.value])"
       ".encode('utf-8'))\n",
       file});
  ASSERT_EQ(vobject.exitStatus, 0) << vobject.err;
  const ContactsRead read = ReadVCardContacts(card);
  ASSERT_EQ(read.contacts.size(), 1u);
  const CardContact& ours = read.contacts[0];
  EXPECT_EQ(ours.firstName + "|" + ours.lastName + "|" + ours.formattedName, vobject.out);
  // Checked against the names themselves too, so that the two readers cannot pass by agreeing on
  // the same wrong text.
  EXPECT_EQ(vobject.out, "Łukasz|Wałęsa|Łukasz Wałęsa z Łodzi");
}

// `addribox-cards import` knows a UTF-16 or UTF-32 file for cards, not a
// table, and says its problems at the file's own lines.
TEST(CharsetTest, TheCommandImportsUnicodeCards) {
  for (const auto& form : kUnicodeForms) {
    SCOPED_TRACE(form.name);
    // A new home for each form, so that the two records found below come from this import alone.
    TempDirectory home;
    const std::string file = home.File("cards.vcf");
    WriteWholeFile(file, EncodedWithBom(kUnicodeCard, form.form));
    const CommandResult imported = Cards({"import", "--home", home.path, file});
    // The bad line is number 4 in every form, which shows that lines are counted in the decoded
    // text and not in the file's bytes.
    EXPECT_NE(imported.err.find(file + ":4: line without ':' skipped"), std::string::npos)
        << imported.err;
    EXPECT_NE(imported.err.find("imported 2"), std::string::npos) << imported.err;
    const std::vector<std::string> records = TableRecords(home.path);
    ASSERT_EQ(records.size(), 2u);
    // The record holds code page 437, where ü is the byte 0x81. The comparison covers the first 60
    // bytes of the record.
    const NameRecord expected = RecordOf(Fields{"J\x81rgen", "M\x81ller"});
    EXPECT_EQ(records[0].substr(0, 60), std::string(expected.data(), 60));
  }
}

}  // namespace
