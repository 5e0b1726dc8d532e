// An import takes bounded memory whatever its input holds: the real binary
// under an address-space limit imports files of millions of contacts; and
// the readers read alike whatever chunks the file comes in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "formats/csv.h"
#include "formats/csv_contacts.h"
#include "formats/vcard_contact.h"
#include "formats/vcard_reader.h"
#include "support/cards_fixture.h"
#include "support/run_command.h"
#include "support/test_program.h"

namespace {

// The input written to a file a block at a time, not built whole.
void WriteRepeated(const std::string& path, const std::string& head,
                   const std::function<std::string(int)>& item, int count) {
  // A failed ASSERT in a helper returns from the helper alone; the calling test goes on without
  // the file.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(head.data(), 1, head.size(), file);
  std::string block;
  for (int i = 0; i < count; ++i) {
    block += item(i);
    // A block goes out once it has grown past 1 MiB, and on the last item whatever its size, so
    // the tail is not lost. With a count of 0 only the head is written.
    if (block.size() > (1 << 20) || i + 1 == count) {
      std::fwrite(block.data(), 1, block.size(), file);
      block.clear();
    }
  }
  std::fclose(file);
}

// What one run left behind, counted rather than kept, since the messages can run to millions of
// lines. The status stays -1 until the shell's answer is read.
struct LimitedImport {
  int status = -1;
  size_t messageLines = 0;
  size_t tableFullLines = 0;
  std::string lastLine;
};

// The command under a limit of its address space, its messages into a
// file of the test's own folder.
LimitedImport ImportUnderLimit(const std::string& home, const std::string& input,
                               const std::string& messages) {
  // The shell takes the words after its script as $0 to $3: the binary, the home, the input and
  // the message file. The limit works out to 160 MiB and binds the import, not this test. Messages
  // leave by the file, so the echoed exit status is what standard output is read for.
  const CommandResult run = RunCommand(
      {"sh", "-c", "prlimit --as=$((160 << 20)) \"$0\" import --home \"$1\" \"$2\" 2>\"$3\"; echo $?",
       kCards, home, input, messages});
  LimitedImport result;
  result.status = std::stoi(run.out);
  std::ifstream in(messages);
  // Read a line at a time, so the test holds one message and not the whole file.
  for (std::string line; std::getline(in, line);) {
    ++result.messageLines;
    // Matched by its ending, as the start of the line differs from one contact to the next.
    if (line.ends_with(": not imported, the table is full (799 names)")) ++result.tableFullLines;
    result.lastLine = line;
  }
  std::remove(messages.c_str());
  return result;
}

TEST(ImportMemory, MillionsOfContactsImportInBoundedMemory) {
  if (!HasProgram("prlimit")) GTEST_SKIP() << "needs prlimit";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's shadow memory does not fit in the address-space limit";
#endif
  // Each item carries its number in the last name, so no two contacts of a case are alike.
  const struct {
    const char* what;
    const char* file;
    std::string head;
    std::function<std::string(int)> item;
    int count;
  } cases[] = {
      {"2,000,000 CSV rows", "rows.csv", "First Name,Last Name,Phone\r\n",
       [](int i) { return "Ann,Lee " + std::to_string(i) + ",212 555 1234\r\n"; }, 2000000},
      {"200,000 small cards", "cards.vcf", "",
       [](int i) {
         return "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee " + std::to_string(i) +
                ";Ann;;;\r\nTEL:212 555 1234\r\nEND:VCARD\r\n";
       },
       200000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory files;
    TempDirectory home;
    const std::string input = files.File(c.file);
    WriteRepeated(input, c.head, c.item, c.count);
    const LimitedImport result = ImportUnderLimit(home.path, input, files.File("messages.txt"));
    // Status 1 although 799 contacts went in, because the others were left out.
    EXPECT_EQ(result.status, 1) << result.lastLine;
    EXPECT_EQ(TableRecords(home.path).size(), 799u);
    // For the rows 2,000,000 - 799 = 1,999,201 are left, for the cards 199,201; each must have a
    // message of its own.
    const size_t left = static_cast<size_t>(c.count) - 799;
    EXPECT_EQ(result.tableFullLines, left);
    EXPECT_EQ(result.messageLines, left + 1);  // and the summary
    EXPECT_EQ(result.lastLine, "addribox-cards: imported 799, " + std::to_string(left) +
                                   " not imported (the table is full)");
  }
}

// A reader that gives the bytes a few at a time, as a pipe may.
ReadBytes Trickle(const std::string& bytes, size_t most) {
  // The bytes are held by reference and must outlive the reader; the position and turn belong to
  // the closure. Sizes go round from 1 to `most`: with 3 they are 1, 2, 3, 1 and so on, cut to the
  // room and to what remains. At the end it returns 0. `most` must not be 0, as it divides.
  return [&bytes, most, at = size_t{0}, turn = size_t{0}](char* into, size_t room) mutable {
    const size_t taken = std::min({room, bytes.size() - at, 1 + turn++ % most});
    std::copy_n(bytes.data() + at, taken, into);
    at += taken;
    return taken;
  };
}

std::string Utf16Le(const std::u32string& text) {
  std::string out = "\xFF\xFE";
  auto unit = [&](char32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  for (char32_t c : text) {
    if (c < 0x10000) {
      unit(c);
    } else {
      // Above U+FFFF a character takes two units. For U+1D11E the rest is 0xD11E: its upper ten
      // bits give 0xD834, its lower ten 0xDD1E, written as 34 D8 1E DD.
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return out;
}

// Flattens a result to text, so that two can be compared at once and a mismatch is readable. Line
// numbers are included, so a miscount at a chunk's edge shows; of the phones only the first is
// compared.
std::string Described(const std::vector<CardContact>& contacts,
                      const std::vector<ReadProblem>& problems) {
  std::string text;
  for (const CardContact& contact : contacts) {
    text += std::to_string(contact.line) + " " + contact.formattedName + "|" + contact.firstName +
            "|" + contact.lastName + "|" + (contact.phones.empty() ? "" : contact.phones[0].number) +
            "\n";
  }
  for (const ReadProblem& problem : problems) {
    text += std::to_string(problem.line) + ": " + problem.message + "\n";
  }
  return text;
}

TEST(ImportMemory, ChunksReadAsTheWholeFile) {
  // Places where a chunk may cut badly: the byte order mark, CRLF pairs, a soft line break, a
  // folded number, a two-byte letter, a lone CR. The literal is split after the mark because the B
  // of BEGIN would be read as another hex digit.
  const std::string cards =
      "\xEF\xBB\xBF" "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1:M\xFCller;J\r\n"
      "NOTE;ENCODING=QUOTED-PRINTABLE:one=\r\ntwo\r\nTEL:12\r\n 34\r\nBAD LINE\r\nEND:VCARD\r"
      "BEGIN:VCARD\nFN:No End\n\nBEGIN:VCARD\nVERSION:4.0\nFN:Zoë\nEND:VCARD\nafter\n";
  // Line breaks inside quotes, a doubled quote, an empty line, mixed line ends and a last row
  // without one.
  const std::string rows =
      "Name;Phone\r\n\"Lee, Ann\";\"1\r\n2\"\r\n\r\nM\xFCller;3\n\"open;4\nBob;5\r\n\"a\"\"b\";6";
  // Odd chunk sizes also split the two-byte units here, and the clef is a surrogate pair.
  const std::string unicodeRows = Utf16Le(U"Name,Phone\r\n\"Łódź\r\n山田\",1\n𝄞 Clef,2\r\n");
  for (size_t most : {1, 2, 3, 7, 64}) {
    SCOPED_TRACE(most);
    for (const std::string* csv : {&rows, &unicodeRows}) {
      const ContactsRead whole = ReadCsvContacts(*csv);
      ContactsRead chunked;
      TextInput input = TextInputOf(Trickle(*csv, most));
      ReadCsvContactsFrom(input, {[&](CardContact&& c) { chunked.contacts.push_back(c); },
                                  [&](ReadProblem&& p) { chunked.problems.push_back(p); }});
      EXPECT_EQ(Described(chunked.contacts, chunked.problems),
                Described(whole.contacts, whole.problems));
      // Two empty results would compare equal and prove nothing.
      EXPECT_FALSE(whole.contacts.empty());
    }
    const ContactsRead whole = ReadVCardContacts(cards);
    ContactsRead chunked;
    TextInput input = TextInputOf(Trickle(cards, most));
    ReadVCardContactsFrom(input,
                          {[&](CardContact&& c) { chunked.contacts.push_back(c); },
                           [&](ReadProblem&& p) { chunked.problems.push_back(p); }},
                          kVCardMaxCards);
    // Problems may be handed over out of line order. The sort is stable, so those of one line keep
    // their order; the whole-file list is not sorted and must come in line order itself.
    std::stable_sort(chunked.problems.begin(), chunked.problems.end(),
                     [](const ReadProblem& a, const ReadProblem& b) { return a.line < b.line; });
    EXPECT_EQ(Described(chunked.contacts, chunked.problems),
              Described(whole.contacts, whole.problems));
    // The card without an END still counts as a contact.
    EXPECT_EQ(whole.contacts.size(), 3u);
  }
}

// A card or a row too large to hold is said and skipped; what follows is read.
TEST(ImportMemory, ATooLargeCardOrRowIsSaidAndSkipped) {
  // One text serves both halves, so it has to exceed the row limit as well as the card limit.
  const std::string big(kVCardMaxCardBytes + 100, 'x');
  const VCardsRead cards = ParseVCards("BEGIN:VCARD\r\nFN:Big\r\nNOTE:" + big +
                                       "\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:Small\r\nEND:VCARD\r\n");
  ASSERT_EQ(cards.cards.size(), 1u);
  EXPECT_EQ(cards.cards[0].properties[0].value, "Small");
  ASSERT_FALSE(cards.problems.empty());
  // The problem names the line where the card begins, not the one where it grew too large.
  EXPECT_EQ(cards.problems[0].line, 1);
  EXPECT_EQ(cards.problems[0].message, "card larger than 16 MiB: skipped");

  const CsvTable table = ParseCsv("Name,Phone\r\nBig," + big + "\r\nSmall,1\r\n");
  // The header is row 0, so the skipped row leaves no empty row in its place.
  ASSERT_EQ(table.rows.size(), 2u);
  EXPECT_EQ(table.rows[1], (std::vector<std::string>{"Small", "1"}));
  ASSERT_EQ(table.problems.size(), 1u);
  EXPECT_EQ(table.problems[0].line, 2);
  EXPECT_EQ(table.problems[0].message, "row larger than 16 MiB: left out");
}

}  // namespace
