/*
 * Checks the conversion between fixed-width name records and CardContact, in both directions.
 * RecordOf builds records from chosen fields, ContactOfRecord and RecordTextsOf read them as
 * UTF-8, and RecordOfContact fits a contact back into a FittedRecord. Besides the record itself,
 * that result lists the letters replaced, the texts shortened and the details not imported. The
 * tests compare these lists whole, so a loss that goes unsaid fails just as a wrong byte does.
 */
#include "cards/contact_record.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>

#include "toolkit/screen.h"

namespace {

using Strings = std::vector<std::string>;
namespace nf = name_field;

// The record is blanked before the fields are set, so the fields not named, and the bytes that
// belong to none, have a known value. The byte-for-byte comparison depends on that.
NameRecord RecordOf(std::initializer_list<std::pair<FieldSpan, std::string_view>> fields) {
  NameRecord record;
  record.fill(' ');
  for (const auto& [field, text] : fields) SetField(record, field, text);
  return record;
}

// Drops the padding on the right only. A telephone without area code therefore still shows its
// three leading blanks, as in "   5551234".
std::string Field(const FittedRecord& fitted, FieldSpan field) {
  return TrimRight(GetField(fitted.record, field));
}

// The last name is plain and short, so it adds nothing to the replaced, shortened and notImported
// lists, and a test can compare them with only what it set itself.
CardContact NamedContact() {
  CardContact contact;
  contact.lastName = "Smith";
  return contact;
}

// Records in code page 437, letters above 127 in the text fields, both
// telephone shapes and the zip code shapes.
const NameRecord kRecords[] = {
    RecordOf({{nf::kFirstName, "Jos\x82"},
              {nf::kLastName, "M\x81ller"},
              {nf::kTitle, "Se\xA4"},
              {nf::kStreet, "Hauptstra\xE1" "e 12"},
              {nf::kSuite, "B\x83timent C"},
              {nf::kCity, "Z\x81rich"},
              {nf::kState, "\x8E\x99"},
              {nf::kZip, "123456789"},
              {nf::kPhone1, "2125551234"},
              {nf::kPhone2, "   5551234"},
              {nf::kNotes1, "Caf\x82 au lait \x85 9 \x9B"},
              {nf::kNotes2, "Se\xA4or Pe\xA4" "a \xAB"}}),
    RecordOf({{nf::kFirstName, "  Fran\x87oise"},
              {nf::kLastName, "Ch\x83telet"},
              {nf::kStreet, "5 All\x82" "e des \x90rables"},
              {nf::kCity, "Montr\x82" "al"},
              {nf::kState, "QC"},
              {nf::kZip, "H2X 1Y4"},
              {nf::kPhone1, "   5559876"},
              {nf::kNotes2, "\xA8Qu\x82?"}}),
    RecordOf({{nf::kFirstName, "\x8F" "ke"},
              {nf::kLastName, "Str\x94m"},
              {nf::kTitle, "Dr."},
              {nf::kStreet, "1 Main St"},
              {nf::kSuite, "Suite 100"},
              {nf::kCity, "Springfield"},
              {nf::kState, "IL"},
              {nf::kZip, "62701    "},
              {nf::kPhone1, "2175550100"},
              {nf::kPhone2, "2175550199"},
              {nf::kNotes1, "Gr\x81\xE1" "e"}}),
    RecordOf({{nf::kLastName, "\x9A" "bel"}}),
};

// The way through CardContact changes the shape of some fields and has to undo it: zip "123456789"
// becomes "12345-6789" and must return as nine digits, and "   5551234" becomes "555-1234" and
// must get its three blanks back.
TEST(ContactRecord, RecordsComeBackByteForByte) {
  for (const NameRecord& record : kRecords) {
    const FittedRecord fitted = RecordOfContact(ContactOfRecord(record));
    // Compares the whole array and not field by field, so bytes outside the named fields count as
    // well.
    EXPECT_EQ(std::string(fitted.record.begin(), fitted.record.end()),
              std::string(record.begin(), record.end()));
    EXPECT_TRUE(fitted.hasName);
    EXPECT_EQ(fitted.replaced, Strings{});
    EXPECT_EQ(fitted.shortened, Strings{});
    EXPECT_EQ(fitted.notImported, Strings{});
  }
}

TEST(ContactRecord, TextsAreUtf8WithNumbersAndZipWritten) {
  EXPECT_EQ(RecordTextsOf(kRecords[0]),
            (Strings{"José", "Müller", "Señ", "Hauptstraße 12", "Bâtiment C", "Zürich", "ÄÖ",
                     "12345-6789", "(212) 555-1234", "555-1234", "Café au lait à 9 ¢",
                     "Señor Peña ½"}));
  const CardContact contact = ContactOfRecord(kRecords[1]);
  EXPECT_EQ(contact.formattedName, "Françoise Châtelet");
  // The blank first line stays as an empty string. Without it the second line would move up to
  // Notes 1 when the contact is written back.
  EXPECT_EQ(contact.notes, (Strings{"", "¿Qué?"}));
  ASSERT_EQ(contact.phones.size(), 1u);
  EXPECT_EQ(contact.phones[0].number, "555-9876");
  EXPECT_EQ(contact.phones[0].preference, 1);
  ASSERT_EQ(contact.addresses.size(), 1u);
  EXPECT_EQ(contact.addresses[0].postalCode, "H2X 1Y4");
  // This record holds only a last name. Blank address fields give no address at all, not an empty
  // one.
  EXPECT_TRUE(ContactOfRecord(kRecords[3]).addresses.empty());
}

TEST(ContactRecord, OddStoredContentsAsTheirText) {
  struct Case {
    FieldSpan field;
    // Index into the twelve texts of RecordTextsOf and into kRecordTextNames, which share one
    // order: 0 first name, 1 last name, 7 zip, 8 and 9 the telephones.
    int text;
    std::string_view stored;
    std::string expected;
  };
  // Telephones that are neither ten digits nor three blanks and seven digits come back as trimmed
  // text. Names keep their leading blanks, and a zero byte inside a name is dropped; that case
  // needs its explicit length of 3, as the literal would otherwise end at the zero.
  const Case cases[] = {
      {nf::kPhone1, 8, "  abc     ", "abc"},
      {nf::kPhone2, 9, "555       ", "555"},
      {nf::kZip, 7, "K1A 0B6  ", "K1A 0B6"},
      {nf::kZip, 7, "  12", "12"},
      {nf::kFirstName, 0, "  Jo", "  Jo"},
      {nf::kFirstName, 0, std::string_view("J\0o", 3), "Jo"},
      {nf::kLastName, 1, "\xE1\xFF", "ß\u00A0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RecordTextsOf(RecordOf({{c.field, c.stored}}))[c.text], c.expected)
        << kRecordTextNames[c.text];
  }
}

TEST(ContactRecord, NorthAmericanNumbersInEveryShape) {
  struct Case {
    std::string written;
    std::string phone1;
    std::string notes1;
  };
  // Ten digits, or eleven with a leading 1, go into the field as bare digits, and seven digits go
  // behind three blanks in place of the area code. The rest goes to the notes as written. The
  // count of digits alone does not decide: 0412 345 678 has ten and still goes to the notes, and
  // letters are not turned into digits.
  const Case cases[] = {
      {"+1 (212) 555-1234", "2125551234", ""},
      {"1-212-555-1234", "2125551234", ""},
      {"212.555.1234", "2125551234", ""},
      {"555 1234", "   5551234", ""},
      {"(212)5551234", "2125551234", ""},
      {"tel:+1-212-555-1234", "2125551234", ""},
      {"+12125551234", "2125551234", ""},
      {"+44 20 7946 0958", "", "+44 20 7946 0958"},
      {"0412 345 678", "", "0412 345 678"},
      {"911", "", "911"},
      {"1-800-FLOWERS", "", "1-800-FLOWERS"},
  };
  for (const Case& c : cases) {
    CardContact contact = NamedContact();
    contact.phones = {{c.written, {}, 0}};
    const FittedRecord fitted = RecordOfContact(contact);
    EXPECT_EQ(Field(fitted, nf::kPhone1), c.phone1) << c.written;
    EXPECT_EQ(Field(fitted, nf::kNotes1), c.notes1) << c.written;
    // A number that found room in the notes is kept, so it must not be reported as lost.
    EXPECT_EQ(fitted.notImported, Strings{}) << c.written;
  }
}

// The ten digits fit the field but the extension does not, so only the extension is reported, with
// the number as it was written, although both notes lines are empty.
TEST(ContactRecord, ExtensionIsSaidNotKept) {
  CardContact contact = NamedContact();
  contact.phones = {{"212-555-1234 x12", {"work"}, 0}};
  const FittedRecord fitted = RecordOfContact(contact);
  EXPECT_EQ(Field(fitted, nf::kPhone1), "2125551234");
  EXPECT_EQ(fitted.notImported,
            Strings{"extension 12 of telephone 212-555-1234 x12: no field left"});
}

TEST(ContactRecord, OtherNumbersInAnEmptyNotesLineElseNotImported) {
  struct Case {
    Strings notes;
    std::string notes1, notes2;
    Strings notImported;
  };
  // The number takes the first empty line and the notes already there keep their places: with ""
  // and "Second line" it goes into Notes 1. When both lines are taken it is reported, its kind in
  // brackets.
  const Case cases[] = {
      {{"Met at the fair"}, "Met at the fair", "cell +44 20 7946 0958", {}},
      {{"", "Second line"}, "cell +44 20 7946 0958", "Second line", {}},
      {{"one", "two"}, "one", "two", {"telephone +44 20 7946 0958 (cell): no field left"}},
  };
  for (const Case& c : cases) {
    CardContact contact = NamedContact();
    contact.notes = c.notes;
    // Of the two types only "cell" is expected in the text; "voice" is left out.
    contact.phones = {{"+44 20 7946 0958", {"cell", "voice"}, 0}};
    const FittedRecord fitted = RecordOfContact(contact);
    EXPECT_EQ(Field(fitted, nf::kNotes1), c.notes1);
    EXPECT_EQ(Field(fitted, nf::kNotes2), c.notes2);
    EXPECT_EQ(fitted.notImported, c.notImported);
  }
}

TEST(ContactRecord, PreferredAddressAndNumbersFirst) {
  CardContact contact = NamedContact();
  contact.addresses.resize(2);
  contact.addresses[0].street = "1 First St";
  contact.addresses[0].city = "Boston";
  contact.addresses[0].types = {"home"};
  contact.addresses[1].street = "2 Second St";
  contact.addresses[1].country = "Canada";
  contact.addresses[1].preference = 1;
  // Preference 1 comes first, then 2, and 0 means none given and comes last. The order is thus
  // 0003, 0002, 0001, and the third number, with both telephone fields full, goes to the notes as
  // written.
  contact.phones = {{"212-555-0001", {}, 0}, {"212-555-0002", {}, 2}, {"212-555-0003", {}, 1}};
  const FittedRecord fitted = RecordOfContact(contact);
  EXPECT_EQ(Field(fitted, nf::kStreet), "2 Second St");
  EXPECT_EQ(Field(fitted, nf::kPhone1), "2125550003");
  EXPECT_EQ(Field(fitted, nf::kPhone2), "2125550002");
  EXPECT_EQ(Field(fitted, nf::kNotes1), "212-555-0001");
  // The chosen address loses only its country, while the other one is reported whole in a single
  // entry.
  EXPECT_EQ(fitted.notImported, (Strings{"country Canada: no field left",
                                         "address 1 First St, Boston (home): no field left"}));
}

TEST(ContactRecord, TextsCutToTheirFieldsAreSaid) {
  CardContact contact = NamedContact();
  contact.addresses.resize(1);
  // 41 characters for a field of 40, so exactly the "b" is lost.
  contact.addresses[0].street = std::string(40, 'a') + "b";
  contact.addresses[0].country = "United States";
  const FittedRecord fitted = RecordOfContact(contact);
  EXPECT_EQ(Field(fitted, nf::kStreet), std::string(40, 'a'));
  EXPECT_EQ(fitted.shortened, Strings{"street cut to 40 characters"});
  // The country "United States" is dropped without a word, unlike "Canada" in the test before.
  EXPECT_EQ(fitted.notImported, Strings{});
  // The reserved byte is still blank, so the cut text did not spill into it.
  EXPECT_EQ(fitted.record[nf::kReserved.offset], ' ');
}

TEST(ContactRecord, LettersCodePage437LacksAreReplacedAndSaid) {
  struct Case {
    std::string text;
    std::string stored;
    Strings replaced;
  };
  // Each letter is reported once per field, in order of appearance: "ŁŁł" gives two entries.
  // Combining marks are joined first, so e with U+0301 is stored as \x82 and nothing is said,
  // while a with U+0303 has no such letter and falls back to a. A broken UTF-8 sequence gives one
  // question mark, however many bytes it has. A literal is split after a hex escape when the next
  // letter is itself a hex digit, which the escape would swallow.
  const Case cases[] = {
      {"Głowacki", "Glowacki", {"ł in last name replaced by l"}},
      {"ŁŁł", "LLl", {"Ł in last name replaced by L", "ł in last name replaced by l"}},
      {"Jose\u0301", "Jos\x82", {}},
      {"Sa\u0303o", "Sao", {"a\u0303 in last name replaced by a"}},
      {"Nguyễn", "Nguy\x88n", {"ễ in last name replaced by ê"}},
      {"Ærø", "\x92ro", {"ø in last name replaced by o"}},
      {"Œuvre Straße", "OEuvre Stra\xE1" "e", {"Œ in last name replaced by OE"}},
      {"Þór", "Th\xA2r", {"Þ in last name replaced by Th"}},
      {"“Bo” – …", "\"Bo\" - ...",
       {"“ in last name replaced by \"", "” in last name replaced by \"",
        "– in last name replaced by -", "… in last name replaced by ..."}},
      {"No\u00A0break", "No break", {"U+00A0 in last name replaced by a space"}},
      {"Snow☃man", "Snow?man", {"☃ in last name replaced by ?"}},
      {"Bad\xFFUTF\xE2\x82", "Bad?UTF?", {"invalid UTF-8 in last name replaced by ?"}},
      {"Tab\tbed", "Tab bed", {}},
  };
  for (const Case& c : cases) {
    CardContact contact;
    contact.lastName = c.text;
    const FittedRecord fitted = RecordOfContact(contact);
    EXPECT_EQ(Field(fitted, nf::kLastName), c.stored) << c.text;
    EXPECT_EQ(fitted.replaced, c.replaced) << c.text;
  }
}

TEST(ContactRecord, NamesFromTheWholeNameElseTheOrganisation) {
  struct Case {
    std::string first, last, formatted, organization;
    std::string storedFirst, storedLast;
    bool hasName;
  };
  // First and last name win when either holds more than blanks. Otherwise the whole name is split,
  // at a comma or before its last word, and a single word becomes the last name. The organisation
  // is used only when there is no name at all. In the last row the title is stored, yet a title
  // alone does not count as a name.
  const Case cases[] = {
      {"", "", "John Smith", "", "John", "Smith", true},
      {"", "", "Smith, John", "", "John", "Smith", true},
      {"", "", "Mary Ann Dyke", "", "Mary Ann", "Dyke", true},
      {"", "", "Cher", "Acme", "", "Cher", true},
      {"", "", "", "Acme Widgets Inc.", "", "Acme Widgets Inc.", true},
      {"Jane", "Doe", "Janie D", "Acme", "Jane", "Doe", true},
      {" ", "\t", "Bob Lee", "", "Bob", "Lee", true},
      {"", "", "", "", "", "", false},
  };
  for (const Case& c : cases) {
    CardContact contact;
    contact.firstName = c.first;
    contact.lastName = c.last;
    contact.formattedName = c.formatted;
    contact.organization = c.organization;
    contact.title = "Dr.";
    const FittedRecord fitted = RecordOfContact(contact);
    EXPECT_EQ(Field(fitted, nf::kFirstName), c.storedFirst) << c.formatted;
    EXPECT_EQ(Field(fitted, nf::kLastName), c.storedLast) << c.formatted;
    EXPECT_EQ(Field(fitted, nf::kTitle), "Dr.");
    EXPECT_EQ(fitted.hasName, c.hasName) << c.formatted;
  }
}

TEST(ContactRecord, TitleLosesItsDotBeforeItsLetters) {
  // "Mrs." loses its dot and then fits in three characters. "Prof." still has four without the dot
  // and is cut to "Pro". Both are reported as cut.
  const std::pair<std::string, std::string> cases[] = {{"Mrs.", "Mrs"}, {"Prof.", "Pro"}};
  for (const auto& [title, stored] : cases) {
    CardContact contact = NamedContact();
    contact.title = title;
    const FittedRecord fitted = RecordOfContact(contact);
    EXPECT_EQ(Field(fitted, nf::kTitle), stored);
    EXPECT_EQ(fitted.shortened, Strings{"title cut to 3 characters"});
  }
}

TEST(ContactRecord, StatesAndZipCodes) {
  struct Case {
    std::string region, postalCode;
    std::string state, zip;
    Strings shortened;
  };
  // State names are matched without regard to case, outer blanks or accents, and dots are dropped;
  // an unknown one is cut to two letters. The hyphen leaves a zip code only in the five and four
  // digit form, so "1234-56789X" keeps it and is cut after nine characters.
  const Case cases[] = {
      {"New York", "12345-6789", "NY", "123456789", {}},
      {"new york", "123456789", "NY", "123456789", {}},
      {" Ontario ", "K1A 0B6", "ON", "K1A 0B6", {}},
      {"Québec", "H2X 1Y4", "QC", "H2X 1Y4", {}},
      {"N.Y.", "12345", "NY", "12345    ", {}},
      {"NY", "SW1A 1AA", "NY", "SW1A 1AA", {}},
      {"Bavaria", "1234-56789X", "Ba", "1234-5678",
       {"state cut to 2 characters", "zip cut to 9 characters"}},
  };
  for (const Case& c : cases) {
    CardContact contact = NamedContact();
    contact.addresses.resize(1);
    contact.addresses[0].region = c.region;
    contact.addresses[0].postalCode = c.postalCode;
    const FittedRecord fitted = RecordOfContact(contact);
    EXPECT_EQ(Field(fitted, nf::kState), c.state) << c.region;
    // Reads the field untrimmed, so the padding to nine characters is checked too.
    EXPECT_EQ(GetField(fitted.record, nf::kZip), PadRight(c.zip, 9)) << c.postalCode;
    EXPECT_EQ(fitted.shortened, c.shortened) << c.region;
  }
}

TEST(ContactRecord, SuiteFromExtendedAndPostOfficeBox) {
  // A bare box number gets "PO Box" in front, while a text that already says so is kept. The
  // extended address goes first when both are present.
  const std::array<std::string, 3> cases[] = {
      {"Apt 4", "", "Apt 4"},
      {"", "12", "PO Box 12"},
      {"Apt 4", "P.O. Box 7", "Apt 4, P.O. Box 7"},
  };
  for (const auto& [extended, box, suite] : cases) {
    CardContact contact = NamedContact();
    contact.addresses.resize(1);
    contact.addresses[0].extended = extended;
    contact.addresses[0].poBox = box;
    EXPECT_EQ(Field(RecordOfContact(contact), nf::kSuite), suite);
  }
}

TEST(ContactRecord, NotesWrapAtAWordElseAreCut) {
  const std::string words = "The quick brown fox jumps over the lazy dog again";  // 49
  struct Case {
    Strings notes;
    std::string notes1, notes2;
    Strings shortened;
  };
  // The first 39 characters of the 49 fit, as "dog" would reach 43, so the line breaks before it.
  // A text without blanks breaks at 40, which loses nothing and is not reported. A long first note
  // may run on only if no second note needs that line: with "two" there, "dog again" is lost and
  // reported. Empty notes at the end do not count as lost.
  const Case cases[] = {
      {{words}, "The quick brown fox jumps over the lazy", "dog again", {}},
      {{std::string(45, 'x')}, std::string(40, 'x'), "xxxxx", {}},
      {{words + " " + words}, "The quick brown fox jumps over the lazy",
       "dog again The quick brown fox jumps over", {"notes cut to two lines of 40 characters"}},
      {{words, "two"}, "The quick brown fox jumps over the lazy", "two",
       {"notes cut to two lines of 40 characters"}},
      {{"one", "two", "three"}, "one", "two", {"notes cut to two lines of 40 characters"}},
      {{"", "two", "", ""}, "", "two", {}},
  };
  for (const Case& c : cases) {
    CardContact contact = NamedContact();
    contact.notes = c.notes;
    const FittedRecord fitted = RecordOfContact(contact);
    EXPECT_EQ(Field(fitted, nf::kNotes1), c.notes1) << c.notes[0];
    EXPECT_EQ(Field(fitted, nf::kNotes2), c.notes2) << c.notes[0];
    EXPECT_EQ(fitted.shortened, c.shortened) << c.notes[0];
  }
}

}  // namespace
