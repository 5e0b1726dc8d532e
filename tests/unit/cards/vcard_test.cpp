/*
 * Checks how vCard files become contacts, what is kept of oversized input, and how contacts and
 * cards are written in versions 2.1, 3.0 and 4.0. Most reading cases form a table of inputs, whose
 * results the Described functions turn into text for one comparison. Contacts written by VCardOf
 * are read back by our own reader. In the last part cards go as files in a temporary directory to
 * Python's vobject and to abook, and the output of those programs is compared; these tests are
 * skipped where the program is not installed.
 */
#include "formats/vcard.h"
#include "formats/vcard_contact.h"
#include "formats/vcard_reader.h"
#include "formats/vcard_writer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_program.h"

namespace {

// Preference 0 means none was given. Work with preference 1 gives "[work pref1]", no type with
// preference 2 gives "[pref2]", and with neither there are no brackets, so a plain number reads
// "tel=555-0100".
std::string TypesText(const std::vector<std::string>& types, int preference) {
  if (types.empty() && preference == 0) return "";
  std::string text = "[";
  for (size_t i = 0; i < types.size(); ++i) text += (i ? "," : "") + types[i];
  if (preference) text += (types.empty() ? "pref" : " pref") + std::to_string(preference);
  return text + "]";
}

// A contact as one line: the fields that are set, in a fixed order.
std::string Described(const CardContact& c) {
  std::string out = "@" + std::to_string(c.line);
  // An empty value leaves its field out, so an expected line names just what was set, and a field
  // filled by mistake shows as a difference.
  const auto field = [&](const std::string& name, const std::string& value) {
    if (!value.empty()) out += " | " + name + "=" + value;
  };
  field("first", c.firstName);
  field("last", c.lastName);
  field("title", c.title);
  field("suffix", c.suffix);
  field("fn", c.formattedName);
  field("org", c.organization);
  if (c.isCompany) out += " | company";
  for (const CardAddress& a : c.addresses) {
    // The semicolons keep this text from being empty, so an address shows even when all its parts
    // are blank.
    field("adr" + TypesText(a.types, a.preference), a.poBox + ";" + a.extended + ";" + a.street +
                                                        ";" + a.city + ";" + a.region + ";" +
                                                        a.postalCode + ";" + a.country);
  }
  for (const CardPhone& p : c.phones) {
    const std::string recordField = p.recordField ? "#" + std::to_string(p.recordField) : "";
    field("tel" + recordField + TypesText(p.types, p.preference), p.number);
  }
  // The notes share one field: "one" and "two" give "one/two", and an empty first note leaves a
  // leading "/". A single empty note gives no field.
  std::string notes;
  for (size_t i = 0; i < c.notes.size(); ++i) notes += (i ? "/" : "") + c.notes[i];
  field("note", notes);
  field("uid", c.uid);
  return out;
}

// What a reader made of a file: contacts, problems, ignored names, a line each.
std::string Described(const ContactsRead& read) {
  // Contacts come first, then problems, then the ignored names on one line, however they were
  // mixed in the file. One comparison with the expected text therefore also proves that no other
  // problem or ignored name was reported.
  std::string out;
  for (const CardContact& contact : read.contacts) out += Described(contact) + "\n";
  for (const ReadProblem& problem : read.problems) {
    out += "problem " + std::to_string(problem.line) + ": " + problem.message + "\n";
  }
  if (!read.ignored.empty()) {
    out += "ignored:";
    for (const std::string& name : read.ignored) out += " " + name;
    out += "\n";
  }
  return out;
}

struct ReaderCase {
  const char* what;
  std::string bytes;
  std::string expected;
};

const ReaderCase kReaderCases[] = {
    {"empty input", "", ""},
    {"folded lines, inside a UTF-8 character and with a tab, after a byte order mark",
     "\xEF\xBB\xBF"
     "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ren\xC3\r\n \xA9"
     "e Lef\r\n\tebvre\r\nN:Lef\r\n ebvre;Ren\xC3\xA9\r\n e;;;\r\nEND:VCARD\r\n",
     "@1 | first=Renée | last=Lefebvre | fn=Renée Lefebvre\n"},
    {"escaped commas, semicolons and newlines in N, ADR and NOTE",
     "BEGIN:VCARD\r\nVERSION:4.0\r\nN:O\\;Brien\\, Jr;Mary\\,Jo,Ann;Lee;Dr;\r\n"
     "ADR:;Apt 4\\;B;12 Main St\\, Rear,Back Door;Town;NY;10001;\r\n"
     "NOTE:first\\nsecond\\, with comma\\; semi\\\\ back\\Nthird\r\nEND:VCARD\r\n",
     "@1 | first=Mary,Jo Ann Lee | last=O;Brien, Jr | title=Dr | adr=;Apt 4;B;12 Main St, Rear, "
     "Back Door;Town;NY;10001; | note=first/second, with comma; semi\\ back/third\n"},
    {"2.1 quoted-printable with soft breaks, ISO-8859-1, UTF-8 and Windows-1252",
     "BEGIN:VCARD\r\nVERSION:2.1\r\nN;ENCODING=QUOTED-PRINTABLE;CHARSET=ISO-8859-1:M=FCller;J=\r\n"
     "=FCrgen;;;\r\nFN;CHARSET=UTF-8;QUOTED-PRINTABLE:J=C3=BCrgen M=C3=BC=\r\nller\r\n"
     "ORG;CHARSET=windows-1252:Caf\xE9 \x80\r\nNOTE;ENCODING=QUOTED-PRINTABLE:line one=0D=0A=\r\n"
     "line two=3D=\r\n =C3=A9\r\nEND:VCARD\r\n",
     "@1 | first=Jürgen | last=Müller | fn=Jürgen Müller | org=Café € "
     "| note=line one/line two= é\n"},
    {"bytes that are no UTF-8 and say no charset are Windows-1252",
     "BEGIN:VCARD\nVERSION:3.0\nFN:Ren\xE9\x65 \x93Q\x94\nEND:VCARD\n", "@1 | fn=Renée “Q”\n"},
    {"2.1 bare types and PREF",
     "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;Jane\r\nTEL;HOME;VOICE:555-1234\r\n"
     "TEL;WORK;PREF:+1 212 555 0100\r\nTEL;CELL:(212) 555-0199\r\nADR;HOME:;;1 Home St;Town;NY;"
     "10001;\r\nADR;WORK;PREF;ENCODING=QUOTED-PRINTABLE:;Suite 5;2 Work Ave;City;CA;90210-1234;"
     "USA\r\nEND:VCARD\r\n",
     "@1 | first=Jane | last=Doe | adr[home]=;;1 Home St;Town;NY;10001; | adr[work pref1]=;Suite "
     "5;2 Work Ave;City;CA;90210-1234;USA | tel[home,voice]=555-1234 | tel[work pref1]=+1 212 "
     "555 0100 | tel[cell]=(212) 555-0199\n"},
    {"3.0 types as lists, repeated, quoted, in any case and in a group",
     "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Jane Doe\r\ntel;type=HOME,voice:555-1234\r\n"
     "TEL;TYPE=\"work,pref\":555-0100\r\nitem1.TEL;type=CELL;type=pref:555-0199\r\n"
     "ADR;TYPE=work,pref:;;2 Work Ave;City;CA;90210;\r\nEND:VCARD\r\n",
     "@1 | fn=Jane Doe | adr[work pref1]=;;2 Work Ave;City;CA;90210; | tel[home,voice]=555-1234 | "
     "tel[work pref1]=555-0100 | tel[cell pref1]=555-0199\n"},
    {"4.0 PREF and tel: URIs",
     "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Jane Doe\r\n"
     "TEL;VALUE=uri;PREF=1;TYPE=\"voice,home\":tel:+1-555-555-5555;ext=5555\r\n"
     "TEL;VALUE=uri;TYPE=cell;PREF=2:tel:+1-212-555-0199\r\nTEL;PREF=x:555-0100\r\n"
     "ADR;TYPE=home;PREF=3:;;1 Home St;Town;NY;10001;\r\nEND:VCARD\r\n",
     "@1 | fn=Jane Doe | adr[home pref3]=;;1 Home St;Town;NY;10001; | tel[voice,home "
     "pref1]=+1-555-555-5555 ext. 5555 | tel[cell pref2]=+1-212-555-0199 | tel=555-0100\n"},
    {"FN only, lines ended with LF", "BEGIN:VCARD\nVERSION:4.0\nFN:Cher\nEND:VCARD\n",
     "@1 | fn=Cher\n"},
    {"ORG only, lines ended with CR", "BEGIN:VCARD\rVERSION:3.0\rORG:Acme\\, Inc.;Sales\rEND:VCARD",
     "@1 | org=Acme, Inc.\n"},
    {"a firm's card, by Apple and by 4.0; a name suffix; blanks a text starts with",
     "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\nFN:Joe's Pizza\r\nORG:Joe's Pizza;\r\n"
     "X-ABShowAs:COMPANY\r\nEND:VCARD\r\n"
     "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:Organization\r\nFN:Acme\r\nEND:VCARD\r\n"
     "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:org\r\nFN:Acme\r\nEND:VCARD\r\n"
     "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:individual\r\nN:Gore;  Al;;Dr;PhD,Jr.\r\n"
     "ADR:;;  12  Main St, Back ;  Salem;;;\r\nEND:VCARD\r\n",
     "@1 | fn=Joe's Pizza | org=Joe's Pizza | company\n@8 | fn=Acme | company\n"
     "@13 | fn=Acme | company\n@18 | first=  Al | last=Gore | title=Dr | suffix=PhD Jr. | "
     "adr=;;  12  Main St, Back;  Salem;;;\n"},
    {"the record field a number is for",
     "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:A\r\nTEL;TYPE=work;X-ADDRIBOX-PHONE=2:555-0102\r\n"
     "TEL;X-ADDRIBOX-PHONE=3:555-0103\r\nEND:VCARD\r\n",
     "@1 | fn=A | tel#2[work]=555-0102 | tel=555-0103\n"},
    {"a card without a name",
     "BEGIN:VCARD\r\nVERSION:3.0\r\nTEL:555-1234\r\nNOTE:\r\nEND:VCARD\r\n", "@1 | tel=555-1234\n"},
    {"several NOTE add their lines, UID",
     "BEGIN:VCARD\r\nVERSION:3.0\r\nNOTE:one\\ntwo\\n\r\nUID:urn:uuid:1234\r\nNOTE:three\r\n"
     "END:VCARD\r\n",
     "@1 | note=one/two/three | uid=urn:uuid:1234\n"},
    {"cards without END end at the next BEGIN or the end",
     "BEGIN:VCARD\r\nFN:One\r\nBEGIN:VCARD\r\nFN:Two\r\nEND:VCARD\r\nBEGIN:vcard\r\nFN:Three\r\n",
     "@1 | fn=One\n@3 | fn=Two\n@6 | fn=Three\nproblem 1: card without END:VCARD\n"
     "problem 6: card without END:VCARD\n"},
    {"garbage lines inside and outside cards",
     "hello\r\n\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\nthis is no property\r\n:no name\r\n"
     "a b:c\r\nEND:VCARD\r\nmore junk\r\n  folded junk\r\n",
     "@3 | fn=A\nproblem 1: text outside a card skipped (3 lines)\n"
     "problem 6: line without ':' skipped\nproblem 7: line without a property name skipped\n"
     "problem 8: line without a property name skipped\n"},
    {"properties without a field are named once; those about the card not at all",
     "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Apple Inc.//iPhone OS 17//EN\r\nFN:A\r\n"
     "item1.EMAIL;type=INTERNET:a@example.com\r\nitem1.X-ABLabel:_$!<Other>!$_\r\n"
     "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/"
     "2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkS\r\n"
     " Ew8UHRofHh0aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/wAALCAABAAEBAREA\r\n"
     "EMAIL:b@example.com\r\nREV:2024-01-01T00:00:00Z\r\nNOTE;ENCODING=b:bm90ZQ==\r\n"
     "END:VCARD\r\n",
     "@1 | fn=A\nignored: EMAIL X-ABLABEL PHOTO NOTE in BASE64\n"},
    {"a 2.1 photo in unindented BASE64 lines ends at its blank line",
     "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;John\r\nPHOTO;TYPE=JPEG;BASE64:\r\n/9j/4AAQSkZJRgAB\r\n"
     "AQAAAQABAAD==\r\n\r\nTEL:555-1234\r\nEND:VCARD\r\n",
     "@1 | first=John | last=Doe | tel=555-1234\nignored: PHOTO\n"},
};

TEST(VCardReader, ReadsWhatRealFilesHold) {
  // Some cases show what is not taken over: PREF=x counts as no preference, and X-ADDRIBOX-PHONE=3
  // leaves the number without a record field. Ignored names are given without their group, in
  // capitals and once, so item1.EMAIL and EMAIL are one entry. The unindented photo must stop at
  // its blank line, or the TEL after it would be lost.
  for (const ReaderCase& c : kReaderCases) {
    EXPECT_EQ(Described(ReadVCardContacts(c.bytes)), c.expected) << c.what;
  }
}

TEST(VCardReader, StructuredValuesSplitOnUnescapedSeparatorsOnly) {
  const std::vector<std::vector<std::string>> expected = {
      {"a;b"}, {"c", "d,e"}, {""}, {"\\", "f\ng"}};
  EXPECT_EQ(StructuredValue("a\\;b;c,d\\,e;;\\\\,f\\ng"), expected);
}

TEST(VCardReader, KeepsLittleOfHostileInput) {
  // Two hundred thousand parameters, four hundred thousand folds, a line
  // longer than any kept, a million lines without a colon, and more cards
  // than any file holds: read in one pass, kept within the limits.
  std::string bytes = "BEGIN:VCARD\r\nX-MANY";
  for (int i = 0; i < 200000; ++i) bytes += ";P=v";
  bytes += ":x\r\nNOTE:";
  // Each of the 400,000 folds carries two characters, which makes 800,000 bytes. That is under the
  // limit of 1 MiB, so this value is kept whole.
  for (int i = 0; i < 400000; ++i) bytes += "ab\r\n ";
  bytes += "\r\nX-LONG:" + std::string(2 * kVCardMaxLineBytes, 'y') + "\r\n";
  for (int i = 0; i < 1000000; ++i) bytes += "junk\r\n";
  bytes += "END:VCARD\r\n";
  const VCardsRead read = ParseVCards(bytes);
  ASSERT_EQ(read.cards.size(), 1u);
  const VCard& card = read.cards[0];
  ASSERT_EQ(card.properties.size(), 3u);
  // The parameters all have the name P and gather as values of a single parameter, so the limit
  // shows in the number of its values.
  ASSERT_EQ(card.properties[0].parameters.size(), 1u);
  EXPECT_EQ(card.properties[0].parameters[0].values.size(), size_t(kVCardMaxParameters));
  EXPECT_EQ(card.properties[1].value.size(), 800000u);
  // The limit holds for the line with its name: "X-LONG:" takes 7 bytes of it, and the value gets
  // the rest.
  EXPECT_EQ(card.properties[2].value.size(), kVCardMaxLineBytes - 7);
  // X-MANY, X-LONG and a million junk lines make 1,000,002 problems. kVCardMaxProblems of them are
  // kept and one closing entry counts the rest, hence 1000000 - kVCardMaxProblems + 2 in the last
  // message.
  ASSERT_EQ(read.problems.size(), size_t(kVCardMaxProblems) + 1);
  EXPECT_EQ(read.problems[0].line, 2);
  EXPECT_EQ(read.problems[0].message,
            "X-MANY has more than 100 parameters or values: the rest skipped");
  EXPECT_EQ(read.problems[1].message, "X-LONG longer than 1 MiB: cut");
  EXPECT_EQ(read.problems[2].message, "line without ':' skipped");
  EXPECT_EQ(read.problems.back().message,
            std::to_string(1000000 - kVCardMaxProblems + 2) + " more problems not listed");

  std::string cards;
  for (int i = 0; i <= kVCardMaxCards; ++i) cards += "BEGIN:VCARD\r\nEND:VCARD\r\n";
  const VCardsRead many = ParseVCards(cards);
  EXPECT_EQ(many.cards.size(), size_t(kVCardMaxCards));
  ASSERT_EQ(many.problems.size(), 1u);
  EXPECT_EQ(many.problems[0].line, 2 * kVCardMaxCards + 1);
  EXPECT_EQ(many.problems[0].message, "more than 100000 cards: the rest skipped");
}

// ---- Writing ----

CardContact ContactWithEverything() {
  CardContact contact;
  contact.firstName = "Mary, Jo";
  contact.lastName = "O'Brien; Smith\\";
  contact.title = "Dr";
  contact.formattedName = "Mary, Jo O'Brien";
  contact.organization = "Acme, Inc.";
  CardAddress address;
  address.extended = "Apt 4; rear";
  address.street = "12 Main St, Back";
  address.city = "Springfield";
  address.region = "NY";
  address.postalCode = "10001-1234";
  address.types = {"home"};
  contact.addresses = {address};
  contact.phones = {{"(212) 555-1234", {"home"}, 1}, {"555-0100", {"work"}, 0}};
  contact.notes = {
      "Long notes: é ł 日本語 😀, commas; semicolons \\ backslashes, and more text to fold "
      "日本語日本語日本語日本語日本語日本語 é é é é é é é é é é é é é é é é é é é é",
      "second line"};
  contact.uid = "urn:uuid:0b1e4c2a-7f3d-4e5b-9a8c-1d2e3f4a5b6c";
  contact.line = 1;
  return contact;
}

// Every line ends with CRLF, holds at most 75 octets, and a continuation
// never begins inside a UTF-8 character.
void ExpectFoldedLines(const std::string& card) {
  // getline takes off only the LF, so the CR must still end each line; it is removed before the
  // length is measured. The 75 bytes include the blank that begins a continuation.
  std::istringstream lines(card);
  std::string line;
  while (std::getline(lines, line)) {
    // back() and line[0] need at least one character. ASSERT leaves this function only, and the
    // calling test goes on.
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\r') << line;
    line.pop_back();
    EXPECT_LE(line.size(), 75u) << line;
    if (line[0] == ' ' && line.size() > 1) {
      // Bytes of the form 10xxxxxx continue a UTF-8 character. "é" is C3 A9, and A9 & C0 is 80, so
      // a continuation line that began with A9 would have cut it in two.
      EXPECT_NE(static_cast<uint8_t>(line[1]) & 0xC0, 0x80) << "split character: " << line;
    }
  }
}

TEST(VCardWriter, ContactsParseBackAsThemselves) {
  const CardContact contact = ContactWithEverything();
  for (VCardVersion version : {VCardVersion::k4, VCardVersion::k3}) {
    const std::string card = VCardOf(contact, version);
    ExpectFoldedLines(card);
    const ContactsRead read = ReadVCardContacts(card);
    // The description of what was read would also list problems and ignored names, so equality
    // says too that the reader found nothing to object to in our own card.
    EXPECT_EQ(Described(read), Described(contact) + "\n") << card;
  }
}

// A record's number is typed by its field; only one whose place among the
// numbers would not say its field names it.
TEST(VCardWriter, ANumberOfPhone2AloneSaysItsField) {
  // In the first case the lone number stands in the first place, which otherwise means Phone 1, so
  // the parameter must say 2. In the second, the order of the two numbers says it and the
  // parameter is left out.
  const struct {
    std::vector<CardPhone> phones;
    std::vector<std::string> lines;
  } cases[] = {
      {{{"555-0102", {}, 0, -1, 2}}, {"TEL;TYPE=work;X-ADDRIBOX-PHONE=2:555-0102\r\n"}},
      {{{"555-0101", {}, 1, -1, 1}, {"555-0102", {}, 0, -1, 2}},
       {"TEL;TYPE=home;PREF=1:555-0101\r\n", "TEL;TYPE=work:555-0102\r\n"}},
  };
  for (const auto& c : cases) {
    CardContact contact;
    contact.lastName = "Lee";
    contact.suffix = "Jr.";
    contact.phones = c.phones;
    const std::string card = VCardOf(contact, VCardVersion::k4);
    EXPECT_NE(card.find("\r\nN:Lee;;;;Jr.\r\n"), std::string::npos) << card;
    for (const std::string& line : c.lines) EXPECT_NE(card.find(line), std::string::npos) << card;
    if (c.lines.size() > 1) {
      EXPECT_EQ(card.find("X-ADDRIBOX"), std::string::npos) << card;
    }
    const ContactsRead read = ReadVCardContacts(card);
    ASSERT_EQ(read.contacts.size(), 1u);
    // The reader does not work the field out from a number's place: without the parameter it
    // reports 0, so 2 is expected only for the lone number.
    EXPECT_EQ(read.contacts[0].phones.back().recordField, c.lines.size() == 1 ? 2 : 0);
    EXPECT_EQ(read.contacts[0].suffix, "Jr.");
  }
}

// Numbers without types get theirs by place: the first is home, the second work. Preference 1 is a
// PREF parameter in 4.0 but the type "pref" in 3.0. The two notes go out as one NOTE with an
// escaped line end, the empty first one kept. The title fills the fourth part of N and does not
// enter FN.
TEST(VCardWriter, WritesTheVersionsWays) {
  CardContact contact;
  contact.firstName = "John";
  contact.lastName = "Smith";
  contact.title = "Dr";
  contact.phones = {{"(212) 555-1234", {}, 1}, {"555-0100", {}, 0}};
  contact.notes = {"", "second"};
  EXPECT_EQ(VCardOf(contact, VCardVersion::k4),
            "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:John Smith\r\nN:Smith;John;;Dr;\r\n"
            "TEL;TYPE=home;PREF=1:(212) 555-1234\r\nTEL;TYPE=work:555-0100\r\n"
            "NOTE:\\nsecond\r\nEND:VCARD\r\n");
  EXPECT_EQ(VCardOf(contact, VCardVersion::k3),
            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:John Smith\r\nN:Smith;John;;Dr;\r\n"
            "TEL;TYPE=home,pref:(212) 555-1234\r\nTEL;TYPE=work:555-0100\r\n"
            "NOTE:\\nsecond\r\nEND:VCARD\r\n");
}

// A card kept by a sync may hold bytes that begin no UTF-8 character (a
// 2.1 card's quoted-printable value decoded as it was): written in 2.1,
// each is one quoted byte, and the writing goes on past it.
TEST(VCardWriter, QuotedPrintableTakesBytesThatBeginNoCharacter) {
  VCard card;
  card.version = "2.1";
  VCardProperty note;
  note.name = "NOTE";
  // FF begins no character, and C3 needs a following byte of the form 10xxxxxx, which "(" is not.
  // So each becomes one =XX, while "(" and "b" stay as they are.
  note.value = "a\xff\xc3(b";
  note.edited = true;
  card.properties = {note};
  EXPECT_NE(SerializedVCard(card, VCardVersion::k21).find("ENCODING=QUOTED-PRINTABLE:a=FF=C3(b\r\n"),
            std::string::npos);
}

TEST(VCardWriter, FormattedNameIsNeverEmpty) {
  struct Case {
    CardContact contact;
    const char* formattedName;
  };
  // Each contact but the last sets one source alone, to show what FN falls back on: the name, the
  // organisation, the uid, and with nothing set the fixed text "(no name)".
  CardContact named, organization, uidOnly, nothing;
  named.firstName = "John";
  named.lastName = "Smith";
  organization.organization = "Acme";
  uidOnly.uid = "uid-1";
  const Case cases[] = {{named, "FN:John Smith\r\n"},
                        {organization, "FN:Acme\r\n"},
                        {uidOnly, "FN:uid-1\r\n"},
                        {nothing, "FN:(no name)\r\n"}};
  for (const Case& c : cases) {
    for (VCardVersion version : {VCardVersion::k4, VCardVersion::k3}) {
      const std::string card = VCardOf(c.contact, version);
      EXPECT_NE(card.find(c.formattedName), std::string::npos) << card;
      // N must be there even when it has no parts to hold, as version 3.0 requires the property.
      EXPECT_NE(card.find("\r\nN:"), std::string::npos) << card;
    }
  }
}

// ---- Against the real programs ----

struct RunResult {
  // -1 stays when the command could not be started, and is also given for an end by signal, so
  // neither passes for a good run.
  int status = -1;
  std::string output;
};

// The command goes through a shell, so quotes and redirections work in it; a caller that wants the
// error output as well adds 2>&1. The output is read to its end before pclose, because closing the
// pipe earlier could cut off a program that is still writing.
RunResult RunCommand(const std::string& command) {
  RunResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

constexpr char kPython[] = "/usr/bin/python3";
constexpr char kAbook[] = "/usr/bin/abook";

// The import is tried in a real run, since the library may be missing although Python is there.
// Its error output is dropped because a missing library only skips the tests. With no interpreter
// the && stops before a shell is started.
bool HaveVobject() {
  return ::access(kPython, X_OK) == 0 &&
         RunCommand(std::string(kPython) + " -c 'import vobject' 2>/dev/null").status == 0;
}

// The fields of every card as vobject reads them, a line each.
constexpr char kContactFieldsScript[] = R"(import json, sys, vobject
def text(value):
    return ','.join(value) if isinstance(value, list) else value
for card in vobject.readComponents(open(sys.argv[1], encoding='utf-8', newline='').read()):
    print('VERSION', card.version.value)
    print('UID', json.dumps(card.uid.value, ensure_ascii=False))
    print('FN', json.dumps(card.fn.value, ensure_ascii=False))
    n = card.n.value
    print('N', json.dumps([text(n.family), text(n.given), text(n.additional), text(n.prefix),
                           text(n.suffix)], ensure_ascii=False))
    for adr in card.contents.get('adr', []):
        a = adr.value
        print('ADR', json.dumps([text(a.box), text(a.extended), text(a.street), text(a.city),
                                 text(a.region), text(a.code), text(a.country)],
                                ensure_ascii=False), adr.params.get('TYPE'))
    for tel in card.contents.get('tel', []):
        print('TEL', json.dumps(tel.value), tel.params.get('TYPE'), tel.params.get('PREF'))
    print('NOTE', json.dumps(card.note.value, ensure_ascii=False))
)";

// Every property of every card as vobject reads it, a line each.
constexpr char kAllPropertiesScript[] = R"(import sys, vobject
for card in vobject.readComponents(open(sys.argv[1], encoding='utf-8', newline='').read()):
    for line in card.getChildren():
        if line.name == 'VERSION':
            continue
        value = line.value
        if hasattr(value, '__dict__'):
            value = sorted(vars(value).items())
        print(line.group, line.name, sorted(line.params.items()), repr(value))
)";

// Script and card are written anew at each call, and errors come back mixed with the output.
// EXPECT is used because ASSERT cannot stand in a function that returns a value; after a failed
// run the caller gets the traceback in place of the fields.
std::string Vobject(const TempDirectory& directory, const char* script, const std::string& card,
                    const std::string& name) {
  WriteWholeFile(directory.File("script.py"), script);
  WriteWholeFile(directory.File(name), card);
  const RunResult run = RunCommand(std::string(kPython) + " " + directory.File("script.py") + " " +
                                   directory.File(name) + " 2>&1");
  EXPECT_EQ(run.status, 0) << run.output;
  return run.output;
}

TEST(VCardInterop, VobjectReadsOurCardsAsWeWroteThem) {
  if (!HaveVobject()) GTEST_SKIP() << kPython << " with vobject is not installed";
  TempDirectory directory;
  const CardContact contact = ContactWithEverything();
  // The script prints JSON, so the one backslash of the note appears as two and its line break as
  // \n. In a C++ literal each of these backslashes is doubled once more.
  const std::string noteLine =
      "NOTE \"Long notes: é ł 日本語 😀, commas; semicolons \\\\ backslashes, and more text to "
      "fold 日本語日本語日本語日本語日本語日本語 é é é é é é é é é é é é é é é é é é é é\\n"
      "second line\"\n";
  const std::string common =
      "UID \"urn:uuid:0b1e4c2a-7f3d-4e5b-9a8c-1d2e3f4a5b6c\"\n"
      "FN \"Mary, Jo O'Brien\"\n"
      "N [\"O'Brien; Smith\\\\\", \"Mary, Jo\", \"\", \"Dr\", \"\"]\n"
      "ADR [\"\", \"Apt 4; rear\", \"12 Main St, Back\", \"Springfield\", \"NY\", \"10001-1234\", "
      "\"\"] ['home']\n";
  // The versions differ only in the version line and in how the preferred number is marked: a PREF
  // of '1' here, the type 'pref' below. None stands for an absent parameter.
  EXPECT_EQ(Vobject(directory, kContactFieldsScript, VCardOf(contact, VCardVersion::k4), "4.vcf"),
            "VERSION 4.0\n" + common +
                "TEL \"(212) 555-1234\" ['home'] ['1']\nTEL \"555-0100\" ['work'] None\n" +
                noteLine);
  EXPECT_EQ(Vobject(directory, kContactFieldsScript, VCardOf(contact, VCardVersion::k3), "3.vcf"),
            "VERSION 3.0\n" + common +
                "TEL \"(212) 555-1234\" ['home', 'pref'] None\nTEL \"555-0100\" ['work'] None\n" +
                noteLine);
}

// Cards as phones and other programs write them, with what we have no
// field for.
const char kAppleCard[] =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Apple Inc.//iPhone OS 17.2//EN\r\n"
    "N:Appleseed;Johnny;;;\r\nFN:Johnny Appleseed\r\nORG:Apple Inc.;\r\n"
    "item1.EMAIL;type=INTERNET;type=pref:johnny@example.com\r\n"
    "item1.X-ABLabel:_$!<Other>!$_\r\nTEL;type=CELL;type=VOICE;type=pref:+1 (408) 555-0100\r\n"
    "item2.ADR;type=HOME;type=pref:;;1 Infinite Loop;Cupertino;CA;95014;United States\r\n"
    "item2.X-ABADR:us\r\nNOTE:A note\\, with a comma\\nand a line\r\n"
    "X-SOCIALPROFILE;type=twitter;x-user=johnny:https://twitter.com/johnny\r\n"
    "CATEGORIES:Friends,Work\r\nBDAY:1970-01-01\r\nX-CUSTOM;X-PARAM=\"a:b;c\":value\r\n"
    "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/"
    "2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkS\r\n"
    " Ew8UHRofHh0aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/wAALCAABAAEBAREA\r\n"
    "END:VCARD\r\n";
const char kVersion4Card[] =
    "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:urn:uuid:4fbe8971-0bc3-424c-9c26-36c3e1eff6b1\r\n"
    "FN:Jane Doe\r\nN:Doe;Jane;;;\r\nEMAIL;TYPE=work;PREF=1:jane@example.com\r\n"
    "TEL;VALUE=uri;PREF=1;TYPE=\"voice,home\":tel:+1-555-555-5555;ext=5555\r\n"
    "NOTE:Ünïcödé\\, escapes\\; and\\nlines\r\nX-FOO;X-BAR=1,2:baz\r\n"
    "PHOTO:data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkY"
    "PhfDwAChwGA60e6kgAAAABJRU5ErkJggg==\r\nEND:VCARD\r\n";

TEST(VCardInterop, CardsWrittenBackReadInVobjectAsTheyDid) {
  if (!HaveVobject()) GTEST_SKIP() << kPython << " with vobject is not installed";
  TempDirectory directory;
  const std::pair<const char*, VCardVersion> cards[] = {{kAppleCard, VCardVersion::k3},
                                                        {kVersion4Card, VCardVersion::k4}};
  // Each card goes back in the version it came in. The script sorts parameters but prints
  // properties as they stand, so a changed order of properties counts as a difference and one of
  // parameters does not.
  for (const auto& [bytes, version] : cards) {
    const VCardsRead read = ParseVCards(bytes);
    ASSERT_EQ(read.cards.size(), 1u);
    EXPECT_TRUE(read.problems.empty());
    const std::string original = Vobject(directory, kAllPropertiesScript, bytes, "original.vcf");
    EXPECT_EQ(Vobject(directory, kAllPropertiesScript, SerializedVCard(read.cards[0], version),
                      "ours.vcf"),
              original);
    // Two empty outputs would be equal as well; this shows that the script did print the card.
    EXPECT_NE(original.find("PHOTO"), std::string::npos) << original;
  }
}

TEST(VCardInterop, OtherVersionsAreSaidTheirWay) {
  // 2.1 to 3.0 and 4.0, 3.0 to 4.0, 4.0 to 3.0: vobject reads the values
  // and the preferred number.
  if (!HaveVobject()) GTEST_SKIP() << kPython << " with vobject is not installed";
  TempDirectory directory;
  // The "=" after the J is a soft break: it goes together with the line end, and =FC follows
  // directly, giving "Jürgen" in ISO-8859-1. The pair =0D=0A in the note must come out as one line
  // break.
  const char version21[] =
      "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=\r\n"
      "=FCrgen\r\nTEL;WORK;PREF:555-0100\r\nNOTE;QUOTED-PRINTABLE:one=0D=0Atwo, three\r\n"
      "PHOTO;ENCODING=BASE64;TYPE=JPEG:\r\n /9j/4AAQSkZJRgAB\r\n AQAAAQABAAD=\r\n\r\nEND:VCARD\r\n";
  struct Case {
    const char* bytes;
    VCardVersion version;
    const char* expected;
    // An empty text is found at the start of every string, so the check binds only the case that
    // names a line.
    const char* line = "";  // and a line of ours
  };
  const Case cases[] = {
      {version21, VCardVersion::k3,
       "None N [] [('additional', ''), ('family', 'Müller'), ('given', 'Jürgen'), ('prefix', ''), "
       "('suffix', '')]\n"
       "None TEL [('TYPE', ['WORK', 'PREF'])] '555-0100'\n"
       "None NOTE [] 'one\\ntwo, three'\n"
       "None PHOTO [('ENCODING', ['b']), ('TYPE', ['JPEG'])] "
       "b'\\xff\\xd8\\xff\\xe0\\x00\\x10JFIF\\x00\\x01\\x01\\x00\\x00\\x01\\x00\\x01\\x00\\x00'\n"},
      {version21, VCardVersion::k4,
       "None N [] [('additional', ''), ('family', 'Müller'), ('given', 'Jürgen'), ('prefix', ''), "
       "('suffix', '')]\n"
       "None TEL [('PREF', ['1']), ('TYPE', ['WORK'])] '555-0100'\n"
       "None NOTE [] 'one\\ntwo, three'\n"
       // vobject reads 4.0 as 3.0 and so takes the data URI's comma for the end of its value
       "None PHOTO [] 'data:image/jpeg;base64'\n",
       "PHOTO:data:image/jpeg;base64,/9j/4AAQSkZJRgABAQAAAQABAAD=\r\n"},
      {kVersion4Card, VCardVersion::k3, nullptr},
  };
  for (const Case& c : cases) {
    const VCardsRead read = ParseVCards(c.bytes);
    ASSERT_EQ(read.cards.size(), 1u);
    const std::string card = SerializedVCard(read.cards[0], c.version);
    EXPECT_NE(card.find(c.line), std::string::npos) << card;
    const std::string ours = Vobject(directory, kAllPropertiesScript, card, "o.vcf");
    // The 4.0 card turned into 3.0 has no full text to match, and two properties are checked
    // instead: the preference of the mail address has joined its types, and the photo has become
    // bytes that begin with the PNG mark.
    if (c.expected != nullptr) {
      EXPECT_EQ(ours, c.expected);
    } else {
      EXPECT_NE(ours.find("None EMAIL [('TYPE', ['work', 'pref'])] 'jane@example.com'"),
                std::string::npos)
          << ours;
      EXPECT_NE(ours.find("None PHOTO [('ENCODING', ['b']), ('TYPE', ['PNG'])] b'\\x89PNG"),
                std::string::npos)
          << ours;
    }
  }
}

TEST(VCardInterop, AbookShowsTheNamesAndBothNumbers) {
  if (::access(kAbook, X_OK) != 0) GTEST_SKIP() << kAbook << " is not installed";
  TempDirectory directory;
  CardContact contact;
  contact.firstName = "John";
  contact.lastName = "Smith";
  contact.title = "Dr";
  // Neither number has a type, and the writer makes them home and work by their place. That is why
  // the palm row below has 555-0100 in its work column and (212) 555-1234 in the home column after
  // it.
  contact.phones = {{"(212) 555-1234", {}, 1}, {"555-0100", {}, 0}};
  CardAddress address;
  address.street = "12 High Street";
  address.extended = "Suite 5";
  address.city = "Springfield";
  address.region = "IL";
  address.postalCode = "62701-1234";
  contact.addresses = {address};
  contact.notes = {"met at the fair"};
  // The counter moves on with each output and not with each card: the files are card0, out0, out1,
  // then card2, out2, out3, so no name is used twice.
  int file = 0;
  for (VCardVersion version : {VCardVersion::k4, VCardVersion::k3}) {
    const std::string card = directory.File("card" + std::to_string(file) + ".vcf");
    WriteWholeFile(card, VCardOf(contact, version));
    // Its palm layout has a column for each number; the plain one the name whole.
    for (const char* format : {"palmcsv", "csv"}) {
      const std::string out = directory.File("out" + std::to_string(file++) + ".csv");
      const RunResult run =
          RunCommand(std::string(kAbook) + " --convert --informat vcard --outformat " + format +
                     " --infile " + card + " --outfile " + out + " 2>&1");
      ASSERT_EQ(run.status, 0) << run.output;
      const std::string csv = ReadWholeFile(out);
      // Made a std::string so that the text is compared; a bare pointer against a literal would
      // compare addresses.
      if (std::string(format) == "palmcsv") {
        // last, first, title, company, work, home, ... the address, the notes
        EXPECT_TRUE(csv.starts_with(
            "\"Smith\",\"John\",\"\",\"\",\"555-0100\",\"(212) 555-1234\",\"\",\"\",\"\","
            "\"12 High Street\",\"Springfield\",\"IL\",\"62701-1234\",\"\""))
            << csv;
        EXPECT_NE(csv.find("\"met at the fair\""), std::string::npos) << csv;
      } else {
        // The plain layout has one telephone column, where the home number is expected; the work
        // number and the title do not appear in it.
        EXPECT_EQ(csv, "\"John Smith\",\"\",\"(212) 555-1234\",\"met at the fair\",\"\"\n");
      }
    }
  }
}

}  // namespace
