// A record changed in the program, merged into the card it came from: the
// card changes in the properties of that field only, everything else stays
// byte for byte, and the card read back fits into the changed record.
#include "sync/card_merge.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "contacts/contact_record.h"
#include "formats/vcard.h"
#include "formats/vcard_contact.h"
#include "formats/vcard_reader.h"
#include "formats/vcard_writer.h"
#include "support/cards_fixture.h"

namespace {

// A constant time, so that the merged bytes do not depend on when the test runs.
const char kStamp[] = "20240501T120000Z";

// The text in `what` names the shape in failure messages. `bytes` is the whole card with its own
// line ends, because it is compared byte for byte.
struct CardShape {
  const char* what;
  const char* bytes;
};

// Other tests pick these by index, so a new shape belongs at the end: 0 is the 2.1 card, 1 the
// phone's 3.0 card, 2 the 4.0 card, 3 the card with LF line ends.
const CardShape kShapes[] = {
    {"2.1 with quoted-printable UTF-8, bare types, three notes lines and a photo",
     "BEGIN:VCARD\r\nVERSION:2.1\r\n"
     "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Wi=C5=9Bniewska;Gosia;;;\r\n"
     "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Gosia Wi=C5=9Bniewska\r\n"
     "TEL;HOME;VOICE:212-555-0101\r\nTEL;WORK:+44 20 7946 0958\r\n"
     "ADR;HOME:;;12 Main St, Rear;Town;NY;10001;\r\n"
     "NOTE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Za=C5=BC=C3=B3=C5=82=C4=87 g=C4=99=C5=9Bl=\r\n"
     "=C4=85 ja=C5=BA=C5=84=0D=0Adrugi wiersz=0D=0Atrzeci wiersz\r\n"
     "EMAIL;INTERNET:gosia@example.com\r\n"
     "PHOTO;ENCODING=BASE64;TYPE=JPEG:\r\n /9j/4AAQSkZJRgAB\r\n AQAAAQABAAD=\r\n\r\n"
     "END:VCARD\r\n"},
    {"3.0 of a phone: groups, X-ABLabel, parameters in lower case, two addresses",
     "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Apple Inc.//iPhone OS 17.2//EN\r\n"
     "N:Diaz;Dee;Maria;Dr;PhD\r\nFN:Dr Dee Maria Diaz PhD\r\nORG:Acme Inc.;\r\n"
     "item1.EMAIL;type=INTERNET;type=HOME;type=pref:dee@example.com\r\n"
     "item1.X-ABLabel:_$!<Other>!$_\r\nBDAY;value=date:1980-02-03\r\n"
     "TEL;type=CELL;type=VOICE;type=pref:(212) 555-0101\r\n"
     "TEL;type=WORK;type=VOICE:212.555.0102\r\nTEL;type=HOME:+44 20 7946 0958\r\n"
     "item2.ADR;type=WORK;type=pref:PO Box 7;Floor 3;5 Park Ave;New York;New York;10001;USA\r\n"
     "item2.X-ABADR:us\r\n"
     "ADR;type=HOME:;;10 Downing St;London;;SW1A 2AA;United Kingdom\r\n"
     "NOTE:A first line that is longer than forty characters\\nsecond line\\nthird line\r\n"
     "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/"
     "2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkS\r\n"
     " Ew8UHRofHh0aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/wAALCAABAAEBAREA\r\n"
     "X-CUSTOM;X-PARAM=\"a:b;c\":value\r\nEND:VCARD\r\n"},
    {"4.0 with tel: URIs, a Cyrillic name and notes, a data URI photo",
     "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:urn:uuid:4fbe8971-0bc3-424c-9c26-36c3e1eff6b1\r\n"
     "FN:Мария Иванова\r\nN:Иванова;Мария;;;\r\n"
     "TEL;VALUE=uri;PREF=1;TYPE=\"voice,home\":tel:+1-212-555-0101\r\n"
     "TEL;VALUE=uri;TYPE=cell:tel:+1-212-555-0199\r\nTEL;VALUE=uri;TYPE=work:tel:+7-495-123-45-67\r\n"
     "ADR;TYPE=home:;;ул. Тверская 1;Москва;;125009;Россия\r\n"
     "ADR;TYPE=work;PREF=1:;;5 Park Ave;New York;NY;10001;\r\n"
     "NOTE:first\\nвторая строка\r\n"
     "PHOTO:data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkY"
     "PhfDwAChwGA60e6kgAAAABJRU5ErkJggg==\r\nEND:VCARD\r\n"},
    {"3.0 ended with LF: a Greek whole name without N, one notes line filling both fields",
     "BEGIN:VCARD\nVERSION:3.0\nFN:Νίκος Παπαδόπουλος\nTEL:5550100\n"
     "NOTE:One single long notes line that the record breaks into its two fields\n"
     "CATEGORIES:Friends,Work\nEND:VCARD\n"},
    {"3.0 with notes in two NOTE properties and no address or numbers",
     "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Smith;John;;;\r\nFN:Smith\\, John\r\n"
     "NOTE:one\r\nEMAIL:john@example.com\r\nNOTE:two\r\nEND:VCARD\r\n"},
};

// The properties that hold a field of the record.
std::set<std::string> PropertiesOfField(FieldSpan field) {
  // The first test that fits wins, so the group starts must be tried in rising order of offset.
  // The suite, for example, lies past the street and before the first phone, which makes it part
  // of ADR. A name field answers for both N and FN, since a changed name is rewritten in both.
  if (field.offset < name_field::kStreet.offset) return {"N", "FN"};
  if (field.offset < name_field::kPhone1.offset) return {"ADR"};
  if (field.offset < name_field::kNotes1.offset) return {"TEL"};
  return {"NOTE"};
}

// The card's bytes without the properties named.
std::string BytesWithout(const VCard& card, const std::set<std::string>& names) {
  std::string bytes = card.rawBegin;
  // The loop goes one step past the last property so that a VERSION line standing after all of
  // them is still added. With versionAt 0 it comes directly after BEGIN. Keeping the original
  // order means that a merge which moved an untouched property would show up as a difference.
  for (size_t i = 0; i <= card.properties.size(); ++i) {
    if (i == card.versionAt) bytes += card.rawVersion;
    if (i < card.properties.size() && names.count(card.properties[i].name) == 0) {
      bytes += card.properties[i].raw;
    }
  }
  return bytes + card.rawEnd;
}

bool IsBlankField(const std::string& text) {
  // An empty text counts as blank too, because the search finds nothing in it.
  return text.find_first_not_of(' ') == std::string::npos;
}

// The card's lines unfolded, quoted-printable soft breaks joined.
std::string Unfolded(std::string bytes) {
  for (const char* fold : {"\r\n ", "=\r\n"}) {
    // Both patterns are three bytes long, which is why three are erased. Every pass shortens the
    // text, so the search ends; "g=\r\n=C4" becomes "g=C4".
    for (size_t at; (at = bytes.find(fold)) != std::string::npos;) bytes.erase(at, 3);
  }
  return bytes;
}

VCard OnlyCard(const std::string& bytes) {
  const VCardsRead read = ParseVCards(bytes);
  // These are EXPECTs because an ASSERT cannot be used in a function that returns a value. An
  // empty card is returned when none was read, so the caller goes on without reaching into an
  // empty list.
  EXPECT_TRUE(read.problems.empty()) << bytes;
  EXPECT_EQ(read.cards.size(), 1u) << bytes;
  return read.cards.empty() ? VCard() : read.cards[0];
}

// The record as the program would hold it, cut to the field widths and to code page 437. The merge
// tests use it as the base, so what was lost in fitting does not count as a change by the user.
NameRecord FittedRecordOf(const VCard& card) {
  std::vector<std::string> ignored;
  return RecordOfContact(ContactOfCard(card, ignored)).record;
}

std::string MergedBytes(const VCard& card, const NameRecord& base, const NameRecord& record) {
  // The base is what the card gave and the record is what the user made of it; the difference
  // between the two is the change to merge. The result is written in the card's own version.
  return SerializedVCard(MergedCard(card, base, record, kStamp), VersionOfCard(card));
}

struct FieldChange {
  FieldSpan field;
  const char* value;  // code page 437
};

// The values replace a field, fill an empty one or clear it, and the ZIP code comes in nine and in
// five digits. In a value such as "caf\x82 notes" the blank also ends the hex escape, which would
// otherwise take in any hex digit that follows.
const FieldChange kChanges[] = {
    {name_field::kFirstName, "Zo\x89"},  // Zoë
    {name_field::kLastName, "Newname"},
    {name_field::kTitle, "Ms"},
    {name_field::kTitle, ""},
    {name_field::kStreet, "9 Elm Rd"},
    {name_field::kSuite, "Apt 7"},
    {name_field::kSuite, ""},
    {name_field::kCity, "Springfield"},
    {name_field::kState, "IL"},
    {name_field::kZip, "627011234"},
    {name_field::kZip, "62701"},
    {name_field::kPhone1, "6465550111"},
    {name_field::kPhone2, "7185550122"},
    {name_field::kPhone2, ""},
    {name_field::kNotes1, "caf\x82 notes"},  // café
    {name_field::kNotes2, "changed second line"},
};

TEST(CardMerge, AChangedFieldChangesItsPropertiesOnlyAndReadsBackAsTheRecord) {
  for (const CardShape& shape : kShapes) {
    const VCard card = OnlyCard(shape.bytes);
    const NameRecord base = FittedRecordOf(card);
    // Nothing changed but the time: the card is as it was.
    EXPECT_EQ(MergedBytes(card, base, base), shape.bytes) << shape.what;
    for (const FieldChange& change : kChanges) {
      // A fresh copy for every change, so that changes do not add up and a failure points to one
      // field.
      NameRecord record = base;
      SetField(record, change.field, change.value);
      if (record == base) continue;  // blank already
      // The record's second number comes after its first.
      if (change.field.offset == name_field::kPhone2.offset &&
          IsBlankField(GetField(base, name_field::kPhone1))) {
        // With no first number in the card, the number written would be read back as the first,
        // and the records could not match. The last shape, which has no TEL, is such a card.
        continue;
      }
      const std::string what = std::string(shape.what) + ", field at " +
                               std::to_string(change.field.offset) + " set to \"" + change.value +
                               "\"";
      const std::string merged = MergedBytes(card, base, record);
      const VCard again = OnlyCard(merged);
      EXPECT_EQ(again.version, card.version) << what;
      const std::set<std::string> names = PropertiesOfField(change.field);
      // Comparing what is left after taking out the field's own properties shows that the others
      // kept their bytes and their order, and that BEGIN, VERSION and END did too.
      EXPECT_EQ(BytesWithout(again, names), BytesWithout(card, names)) << what << "\n" << merged;
      // What the program wrote ends in CRLF.
      for (const VCardProperty& property : again.properties) {
        if (names.count(property.name) == 0) continue;
        for (size_t at = property.raw.find('\n'); at != std::string::npos;
             at = property.raw.find('\n', at + 1)) {
          // A property with the right name may still be one the merge left alone: adding a second
          // number to the LF card leaves "TEL:5550100\n" as it was. Text found in the original
          // card may therefore keep its bare LF; in anything else a CR must come before each LF.
          const bool untouched = std::string(shape.bytes).find(property.raw) != std::string::npos;
          EXPECT_TRUE(untouched || (at > 0 && property.raw[at - 1] == '\r')) << what << merged;
        }
      }
      const NameRecord fitted = FittedRecordOf(again);
      // Only the text part of the record is compared; the bytes after it are left out.
      EXPECT_EQ(std::string(fitted.data(), name_field::kTextBytes),
                std::string(record.data(), name_field::kTextBytes))
          << what << "\n"
          << merged;
    }
  }
}

// What the record holds in code page 437 and in 40 characters is not what
// the card keeps of what the user did not change.
TEST(CardMerge, WhatTheUserDidNotChangeStaysInItsOwnLetters) {
  struct Case {
    const char* what;
    // An index into kShapes.
    int shape;
    FieldChange change;
    std::vector<std::string> lines;  // lines the merged card holds
  };
  const Case cases[] = {
      {"notes line 2 changed: line 1 stays whole", 1,
       {name_field::kNotes2, "new second"},
       {"NOTE:A first line that is longer than forty characters\\nnew second\\nthird line\r\n"}},
      {"notes line 1 changed: the Cyrillic line 2 stays", 2,
       {name_field::kNotes1, "new first"},
       {"NOTE:new first\\nвторая строка\r\n"}},
      {"first name changed: FN from N's own letters, in quoted-printable UTF-8 in 2.1", 0,
       {name_field::kFirstName, "Ma\x88gorzata"},  // ê: a letter code page 437 has
       {"N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Wi=C5=9Bniewska;Ma=C3=AAgorzata;;;\r\n",
        "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Ma=C3=AAgorzata Wi=C5=9Bniewska\r\n"}},
      {"first name changed: FN keeps the title and suffix it showed", 1,
       {name_field::kFirstName, "Dolores Maria"},
       {"N:Diaz;Dolores;Maria;Dr;PhD\r\n", "FN:Dr Dolores Maria Diaz PhD\r\n"}},
      {"last name changed, no N: N written with the first name FN showed", 3,
       {name_field::kLastName, "Pappas"},
       {"FN:Νίκος Pappas\r\n", "N:Pappas;Νίκος;;;\r\n"}},
      {"a 2.1 number changed keeps its bare types; a new one is written 2.1's way", 0,
       {name_field::kPhone1, "6465550111"},
       {"TEL;HOME;VOICE:(646) 555-0111\r\n"}},
      {"a new 2.1 number", 0,
       {name_field::kPhone2, "7185550122"},
       {"TEL;WORK:(718) 555-0122\r\n"}},
      {"a 2.1 street with a comma kept as text", 0,
       {name_field::kCity, "Troy"},
       {"ADR;HOME:;;12 Main St, Rear;Troy;NY;10001;\r\n"}},
      {"a tel: URI stays one", 2,
       {name_field::kPhone2, "7185550122"},
       {"TEL;VALUE=uri;TYPE=cell:tel:+1-718-555-0122\r\n"}},
      {"notes of an LF card: the line written ends in CRLF, the others keep LF", 3,
       {name_field::kNotes2, "other half"},
       {"\nNOTE:One single long notes line that the\\nother half\r\nCATEGORIES:Friends,Work\n"}},
  };
  for (const Case& c : cases) {
    const VCard card = OnlyCard(kShapes[c.shape].bytes);
    const NameRecord base = FittedRecordOf(card);
    NameRecord record = base;
    SetField(record, c.change.field, c.change.value);
    // The expected lines are written whole, so folds have to go first. The new N line of the 2.1
    // card is 76 octets long: 42 up to the colon, 15 for each name and 4 semicolons.
    const std::string merged = Unfolded(MergedBytes(card, base, record));
    for (const std::string& line : c.lines) {
      EXPECT_NE(merged.find(line), std::string::npos) << c.what << ": " << line << "\n" << merged;
    }
  }
}

TEST(CardMerge, NewCardsAreWrittenInEachVersion) {
  CardContact contact;
  contact.firstName = "Jürgen";
  contact.lastName = "Müller, Jr";
  // The last number in each entry is the preference: 1 adds PREF and 0 adds nothing. Neither phone
  // names a type, so the first is written as HOME and the second as WORK.
  contact.phones = {{"(212) 555-1234", {}, 1}, {"555-0100", {}, 0}};
  contact.notes = {"first", "second"};
  // A line break is enough to make the NOTE quoted-printable, as =0D=0A, but it names no CHARSET
  // because its text is plain ASCII. The ü in the names calls for both.
  EXPECT_EQ(VCardOf(contact, VCardVersion::k21),
            "BEGIN:VCARD\r\nVERSION:2.1\r\n"
            "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:J=C3=BCrgen M=C3=BCller, Jr\r\n"
            "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller, Jr;J=C3=BCrgen;;;\r\n"
            "TEL;HOME;PREF:(212) 555-1234\r\nTEL;WORK:555-0100\r\n"
            "NOTE;ENCODING=QUOTED-PRINTABLE:first=0D=0Asecond\r\nEND:VCARD\r\n");
  const VCard card = OnlyCard(VCardOf(contact, VCardVersion::k21));
  EXPECT_EQ(VersionOfCard(card), VCardVersion::k21);
  // Lines of 75 octets at most, a character's codes on one line.
  contact.notes = {std::string(30, 'a') + "ééééééééééééééééééééééé"};
  const std::string folded = VCardOf(contact, VCardVersion::k21);
  EXPECT_NE(folded.find("NOTE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n"
                        " =C3=A9"),
            std::string::npos)
      << folded;
  // Goes from one CRLF to the next; the length compared leaves out the CRLF itself, and start
  // moves two bytes on to skip it.
  for (size_t start = 0, end; (end = folded.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    EXPECT_LE(end - start, 75u) << folded;
  }
  std::vector<std::string> ignored;
  // Reading the card back shows that the blank which starts a folded line does not end up in the
  // notes.
  EXPECT_EQ(ContactOfCard(OnlyCard(folded), ignored).notes, contact.notes);
}

}  // namespace

// python3-vobject reads a merged 2.1 card and a merged 3.0 card with the
// changed name, and what the merge left alone as before.
TEST(CardMergeInterop, VobjectReadsMergedCardsWithTheChangedValue) {
  // Trying the import first tells a missing Python module, which skips the test, from a card that
  // vobject cannot read, which fails it.
  if (RunCommand({kDebianPython, "-c", "import vobject"}).exitStatus != 0) {
    GTEST_SKIP() << "python3-vobject is not installed";
  }
  TempDirectory directory;
  // Prints three lines: the version and names, the numbers, and the note with the photo's size.
  // newline='' keeps Python from changing the card's CRLFs, and repr shows line breaks inside the
  // note as escapes, so the note stays on one line of output.
  const char script[] =
      "import sys, vobject\n"
      "card = vobject.readOne(open(sys.argv[1], encoding='utf-8', newline='').read())\n"
      "print(card.version.value, card.n.value.family, card.n.value.given, card.fn.value, sep='|')\n"
      "print('|'.join(t.value for t in card.contents['tel']))\n"
      "print(repr(card.note.value), len(card.photo.value))\n";
  // vobject reads no quoted-printable soft breaks: a card of a phone that
  // writes none.
  const char version21[] =
      "BEGIN:VCARD\r\nVERSION:2.1\r\n"
      "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Wi=C5=9Bniewska;Gosia;;;\r\n"
      "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Gosia Wi=C5=9Bniewska\r\n"
      "TEL;HOME;VOICE:212-555-0101\r\nTEL;WORK:+44 20 7946 0958\r\n"
      "NOTE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Za=C5=BC=C3=B3=C5=82=C4=87=0D=0Adrugi\r\n"
      "PHOTO;ENCODING=BASE64;TYPE=JPEG:\r\n /9j/4AAQSkZJRgAB\r\n AQAAAQABAAD=\r\n\r\n"
      "END:VCARD\r\n";
  struct Case {
    const char* card;
    FieldChange change;
    const char* expected;
  };
  // The photo sizes show that the merge kept the data whole: the 28 base64 characters in the 2.1
  // card end in one '=', which makes 21 - 1 = 20 bytes. The first name "Dolores Maria" reads back
  // as just "Dolores" because that card's N has a place for the middle name, while the 2.1 card
  // has none and keeps both words as the given name. In the last case the second number is
  // replaced where it stood, between the other two.
  const Case cases[] = {
      {version21, {name_field::kFirstName, "Ma\x88gorzata Katarzyna"},
       "2.1|Wiśniewska|Maêgorzata Katarzyna|Maêgorzata Katarzyna Wiśniewska\n"
       "212-555-0101|+44 20 7946 0958\n"
       "'Zażółć\\r\\ndrugi' 20\n"},
      {version21, {name_field::kPhone1, "6465550111"},
       "2.1|Wiśniewska|Gosia|Gosia Wiśniewska\n"
       "(646) 555-0111|+44 20 7946 0958\n"
       "'Zażółć\\r\\ndrugi' 20\n"},
      {kShapes[1].bytes, {name_field::kFirstName, "Dolores Maria"},
       "3.0|Diaz|Dolores|Dr Dolores Maria Diaz PhD\n"
       "(212) 555-0101|212.555.0102|+44 20 7946 0958\n"
       "'A first line that is longer than forty characters\\nsecond line\\nthird line' 102\n"},
      {kShapes[1].bytes, {name_field::kPhone2, "7185550122"},
       "3.0|Diaz|Dee|Dr Dee Maria Diaz PhD\n"
       "(212) 555-0101|(718) 555-0122|+44 20 7946 0958\n"
       "'A first line that is longer than forty characters\\nsecond line\\nthird line' 102\n"},
  };
  int file = 0;
  for (const Case& c : cases) {
    const VCard card = OnlyCard(c.card);
    const NameRecord base = FittedRecordOf(card);
    NameRecord record = base;
    SetField(record, c.change.field, c.change.value);
    // A file of its own for each case, so that no case reads what an earlier one wrote.
    const std::string path = directory.File("merged" + std::to_string(file++) + ".vcf");
    WriteWholeFile(path, MergedBytes(card, base, record));
    const CommandResult read = RunCommand({kDebianPython, "-c", script, path});
    EXPECT_EQ(read.exitStatus, 0) << read.err;
    EXPECT_EQ(read.out, c.expected) << ReadWholeFile(path);
  }
}
