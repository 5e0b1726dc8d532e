/*
 * Checks the conversion between fixed-width name records in code page 437 and contacts whose texts
 * are UTF-8. Stored records are read with ContactOfRecord or RecordTextsOf, and contacts are
 * fitted into a record with RecordOfContact. The fitted result carries the record together with
 * three lists of messages: letters replaced, texts shortened, and contents not imported. Tests
 * compare those lists whole, so a message too many, a missing one or a changed order fails just as
 * a wrong byte does. Tables of cases drive much of it, with the input streamed into the
 * expectations so that a failure names its case.
 */
#include "contacts/contact_record.h"

#include <gtest/gtest.h>

#include "support/cards_fixture.h"

#include <array>
#include <utility>

#include "toolkit/screen.h"

namespace {

using Strings = std::vector<std::string>;
namespace nf = name_field;

// Trims the blanks at the end only, so a blank field compares as "" while blanks in front still
// count. A seven-digit number is therefore expected as "   5551234", with three blanks where the
// area code would stand.
std::string Field(const FittedRecord& fitted, FieldSpan field) {
  return TrimRight(GetField(fitted.record, field));
}

// The last name is plain ASCII and fits its field, so it adds nothing to the message lists. Tests
// about other fields can then expect exactly the messages their own input causes.
CardContact NamedContact() {
  CardContact contact;
  contact.lastName = "Smith";
  return contact;
}

// Records in code page 437, letters above 127 in the text fields, both
// telephone shapes and the zip code shapes.
const NameRecord kRecords[] = {
    RecordWith({{nf::kFirstName, "Jos\x82"},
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
    RecordWith({{nf::kFirstName, "  Fran\x87oise"},
              {nf::kLastName, "Ch\x83telet"},
              {nf::kStreet, "5 All\x82" "e des \x90rables"},
              {nf::kCity, "Montr\x82" "al"},
              {nf::kState, "QC"},
              {nf::kPhone1, "   5559876"},
              {nf::kNotes2, "\xA8Qu\x82?"}}),
    RecordWith({{nf::kFirstName, "\x8F" "ke"},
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
    RecordWith({{nf::kLastName, "\x9A" "bel"}}),
    // Blanks a text starts with and blanks inside it; a number in Phone 2 alone.
    RecordWith({{nf::kFirstName, " Al"},
              {nf::kLastName, "  Gore"},
              {nf::kStreet, "  12  Main St"},
              {nf::kSuite, " Apt  4"},
              {nf::kCity, "   Salem"},
              {nf::kZip, "97301    "},
              {nf::kPhone2, "5035550100"},
              {nf::kNotes1, "  one  two"}}),
    RecordWith({{nf::kLastName, "Lee"}, {nf::kPhone2, "   5550100"}, {nf::kNotes2, " two"}}),
};

// Goes from record to contact and back, so whatever the contact fails to carry shows up as a
// changed byte. That includes blanks in front of a text, an empty Notes 1 before a filled Notes 2,
// and a number that stands in Phone 2 while Phone 1 is blank.
TEST(ContactRecord, RecordsComeBackByteForByte) {
  for (const NameRecord& record : kRecords) {
    const FittedRecord fitted = RecordOfContact(ContactOfRecord(record));
    // Compares the full record rather than field by field, so the padding counts too.
    EXPECT_EQ(std::string(fitted.record.begin(), fitted.record.end()),
              std::string(record.begin(), record.end()));
    // Each record in the table has a last name, so a name must be found. The three lists stay
    // empty because a text that came out of a record has to fit back into it unchanged.
    EXPECT_TRUE(fitted.hasName);
    EXPECT_EQ(fitted.replaced, Strings{});
    EXPECT_EQ(fitted.shortened, Strings{});
    EXPECT_EQ(fitted.notImported, Strings{});
  }
}

TEST(ContactRecord, TextsAreUtf8WithNumbersAndZipWritten) {
  // The texts come in a fixed order: names, title, street, suite, city, state, zip, two
  // telephones, two notes lines. Stored digits gain their punctuation here: 123456789 becomes
  // 12345-6789, and 5551234 behind three blanks becomes 555-1234 without an empty area code.
  EXPECT_EQ(RecordTextsOf(kRecords[0]),
            (Strings{"José", "Müller", "Señ", "Hauptstraße 12", "Bâtiment C", "Zürich", "ÄÖ",
                     "12345-6789", "(212) 555-1234", "555-1234", "Café au lait à 9 ¢",
                     "Señor Peña ½"}));
  const CardContact contact = ContactOfRecord(kRecords[1]);
  // The stored first name starts with two blanks, which the formatted name must not show.
  EXPECT_EQ(contact.formattedName, "Françoise Châtelet");
  // The empty first entry keeps the text on the second line; without it the way back would put the
  // text in Notes 1. The parentheses are needed because the macro would otherwise split its
  // arguments at the comma inside the braces.
  EXPECT_EQ(contact.notes, (Strings{"", "¿Qué?"}));
  // ASSERT rather than EXPECT, since the next lines index the first element and must not run on an
  // empty vector.
  ASSERT_EQ(contact.phones.size(), 1u);
  EXPECT_EQ(contact.phones[0].number, "555-9876");
  EXPECT_EQ(contact.phones[0].preference, 1);
  ASSERT_EQ(contact.addresses.size(), 1u);
  EXPECT_EQ(contact.addresses[0].postalCode, "");
  // This record holds a last name alone. With all address fields blank, no address is made at all,
  // rather than one with empty texts.
  EXPECT_TRUE(ContactOfRecord(kRecords[3]).addresses.empty());
}

// Contents that don't have the expected shape of a number or zip code come back as plain text
// without punctuation. The telephone and zip cases lose their blanks at both ends, whereas a first
// name keeps those in front. A zero byte inside a name is dropped, so J, 0, o reads as "Jo".
TEST(ContactRecord, OddStoredContentsAsTheirText) {
  struct Case {
    FieldSpan field;
    // Index into both RecordTextsOf and kRecordTextNames, and it has to agree with the field
    // beside it: 7 is the zip code, 8 and 9 are the telephones.
    int text;
    // A view with an explicit length can hold a zero byte inside the text; built from the bare
    // literal it would end at that byte.
    std::string_view stored;
    std::string expected;
  };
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
    EXPECT_EQ(RecordTextsOf(RecordWith({{c.field, c.stored}}))[c.text], c.expected)
        << kRecordTextNames[c.text];
  }
}

// A number that fits goes to Phone 1 as bare digits, and any other goes to Notes 1 exactly as
// written. Either way it has found a place, so nothing may be listed as not imported.
TEST(ContactRecord, NorthAmericanNumbersInEveryShape) {
  struct Case {
    std::string written;
    std::string phone1;
    std::string notes1;
  };
  // A leading 1 before ten digits is dropped, and seven digits are set to the right behind three
  // blanks. Ten digits alone are not enough: 0412 345 678 has ten but starts with 0 and goes to
  // the notes. Letters become keypad digits, so FLOWERS gives 3569377 after 800. MATTRESS gives
  // 62887377, one digit too many, and only the first seven are kept: 8006288737.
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
      // Letters as a telephone's keys give them; other words are no number.
      {"1-800-FLOWERS", "8003569377", ""},
      {"(800) GO-FEDEX", "8004633339", ""},
      {"1-800-MATTRESS", "8006288737", ""},
      {"CALL-ME-NOW", "", "CALL-ME-NOW"},
  };
  for (const Case& c : cases) {
    CardContact contact = NamedContact();
    // The types are empty, so a number that lands in the notes has no label in front of it. The
    // preference of 0 means none was given.
    contact.phones = {{c.written, {}, 0}};
    const FittedRecord fitted = RecordOfContact(contact);
    EXPECT_EQ(Field(fitted, nf::kPhone1), c.phone1) << c.written;
    EXPECT_EQ(Field(fitted, nf::kNotes1), c.notes1) << c.written;
    EXPECT_EQ(fitted.notImported, Strings{}) << c.written;
  }
}

// The ten digits are stored and only the extension is reported. The message repeats the number as
// the card wrote it, so the reader can tell which telephone is meant.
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
  // The user's own notes keep their lines, and the number takes whichever line is empty, the first
  // or the second. With both lines taken it is reported instead, and neither note is overwritten
  // or lengthened.
  const Case cases[] = {
      {{"Met at the fair"}, "Met at the fair", "cell +44 20 7946 0958", {}},
      {{"", "Second line"}, "cell +44 20 7946 0958", "Second line", {}},
      {{"one", "two"}, "one", "two", {"telephone +44 20 7946 0958 (cell): no field left"}},
  };
  for (const Case& c : cases) {
    CardContact contact = NamedContact();
    contact.notes = c.notes;
    // Of the two types only "cell" appears, as the label in the notes line and in brackets in the
    // message; "voice" is left out.
    contact.phones = {{"+44 20 7946 0958", {"cell", "voice"}, 0}};
    const FittedRecord fitted = RecordOfContact(contact);
    EXPECT_EQ(Field(fitted, nf::kNotes1), c.notes1);
    EXPECT_EQ(Field(fitted, nf::kNotes2), c.notes2);
    EXPECT_EQ(fitted.notImported, c.notImported);
  }
}

// A lower preference ranks higher, except that 0 means no preference and comes last. The numbers
// with 0, 2 and 1 therefore go to Notes 1, Phone 2 and Phone 1. The second address wins in the
// same way, because the first one leaves its preference unset.
TEST(ContactRecord, PreferredAddressAndNumbersFirst) {
  CardContact contact = NamedContact();
  contact.addresses.resize(2);
  contact.addresses[0].street = "1 First St";
  contact.addresses[0].city = "Boston";
  contact.addresses[0].types = {"home"};
  contact.addresses[1].street = "2 Second St";
  contact.addresses[1].country = "Canada";
  contact.addresses[1].preference = 1;
  contact.phones = {{"212-555-0001", {}, 0}, {"212-555-0002", {}, 2}, {"212-555-0003", {}, 1}};
  const FittedRecord fitted = RecordOfContact(contact);
  EXPECT_EQ(Field(fitted, nf::kStreet), "2 Second St");
  EXPECT_EQ(Field(fitted, nf::kPhone1), "2125550003");
  EXPECT_EQ(Field(fitted, nf::kPhone2), "2125550002");
  EXPECT_EQ(Field(fitted, nf::kNotes1), "212-555-0001");
  // The country belongs to the address that was stored and is reported on its own, ahead of the
  // address passed over. That other address is given as one line, its parts joined by commas and
  // its type in brackets.
  EXPECT_EQ(fitted.notImported, (Strings{"country Canada: no field left",
                                         "address 1 First St, Boston (home): no field left"}));
}

TEST(ContactRecord, TextsCutToTheirFieldsAreSaid) {
  CardContact contact = NamedContact();
  contact.addresses.resize(1);
  // 41 characters for a field of 40. The last one differs from the rest, so a cut at the wrong end
  // would show.
  contact.addresses[0].street = std::string(40, 'a') + "b";
  // This country is dropped without a message, unlike Canada in the test above.
  contact.addresses[0].country = "United States";
  const FittedRecord fitted = RecordOfContact(contact);
  EXPECT_EQ(Field(fitted, nf::kStreet), std::string(40, 'a'));
  EXPECT_EQ(fitted.shortened, Strings{"street cut to 40 characters"});
  EXPECT_EQ(fitted.notImported, Strings{});
  // The reserved area must stay blank even when a text is too long for its own field.
  EXPECT_EQ(fitted.record[nf::kReserved.offset], ' ');
}

// One line for the field, whatever number of letters changed: the text as
// the card has it, as it is kept, and what a reader could not see.
TEST(ContactRecord, LettersCodePage437LacksAreReplacedAndSaidOncePerField) {
  struct Case {
    std::string text;
    std::string stored;
    Strings replaced;
  };
  // A letter and its combining mark are joined first, so e with U+0301 is stored as é and nothing
  // is reported. If the page lacks the result, the nearest form it has is taken: ễ loses one mark
  // and stays ê, while ã becomes a. Some letters grow, such as Œ to OE and Þ to Th. A letter with
  // no likeness becomes one question mark, and so does each broken UTF-8 sequence, even the two
  // bytes of a cut-off one. A tab turns into a blank without a message.
  const Case cases[] = {
      {"Głowacki", "Glowacki", {"last name Głowacki: kept as Glowacki"}},
      {"ŁŁł", "LLl", {"last name ŁŁł: kept as LLl"}},
      {"Jose\u0301", "Jos\x82", {}},
      {"Sa\u0303o", "Sao", {"last name Sa\u0303o: kept as Sao"}},
      {"Nguyễn", "Nguy\x88n", {"last name Nguyễn: kept as Nguyên"}},
      {"Ærø", "\x92ro", {"last name Ærø: kept as Æro"}},
      {"Œuvre Straße", "OEuvre Stra\xE1" "e", {"last name Œuvre Straße: kept as OEuvre Straße"}},
      {"Þór", "Th\xA2r", {"last name Þór: kept as Thór"}},
      {"“Bo” – …", "\"Bo\" - ...", {"last name “Bo” – …: kept as \"Bo\" - ..."}},
      {"No\u00A0break", "No break",
       {"last name No\u00A0break: kept as No break (U+00A0 as a space)"}},
      {"a\u200Bb\u0301", "ab",
       {"last name a\u200Bb\u0301: kept as ab (U+200B left out)"}},
      {"Snow☃man", "Snow?man",
       {"last name Snow☃man: kept as Snow?man (code page 437 has no such letters)"}},
      {"Иванова", "???????",
       {"last name Иванова: kept as ??????? (code page 437 has no such letters)"}},
      {"Bad\xFFUTF\xE2\x82", "Bad?UTF?",
       {"last name Bad\uFFFDUTF\uFFFD: kept as Bad?UTF? (not UTF-8 throughout)"}},
      {"Tab\tbed", "Tab bed", {}},
  };
  for (const Case& c : cases) {
    CardContact contact;
    contact.lastName = c.text;
    const FittedRecord fitted = RecordOfContact(contact);
    // The stored text is compared as code page bytes, whereas the messages compared next are
    // UTF-8, so é is \x82 here and é there.
    EXPECT_EQ(Field(fitted, nf::kLastName), c.stored) << c.text;
    EXPECT_EQ(fitted.replaced, c.replaced) << c.text;
  }
}

// A whole Russian contact: a line for each field changed, none for each
// letter, and the contact named in its own letters.
TEST(ContactRecord, AContactInAnotherAlphabetIsSaidFieldByField) {
  CardContact contact;
  contact.firstName = "Мария";
  contact.lastName = "Иванова";
  contact.addresses.resize(1);
  contact.addresses[0].street = "ул. Тверская, 7";
  contact.addresses[0].city = "Москва";
  contact.addresses[0].postalCode = "125009";
  contact.addresses[0].country = "Россия";
  contact.notes = {"Коллега по работе"};
  const FittedRecord fitted = RecordOfContact(contact);
  // The name to show comes from the card's own letters, not from the record, where it would be
  // only question marks.
  EXPECT_EQ(fitted.shownName, "Мария Иванова");
  const std::string why = " (code page 437 has no such letters)";
  // Messages follow the order of the fields. Digits, blanks and punctuation survive, so the street
  // keeps its dot, comma and 7 between the question marks.
  EXPECT_EQ(fitted.replaced, (Strings{"first name Мария: kept as ?????" + why,
                                      "last name Иванова: kept as ???????" + why,
                                      "street ул. Тверская, 7: kept as ??. ????????, 7" + why,
                                      "city Москва: kept as ??????" + why,
                                      "notes Коллега по работе: kept as ??????? ?? ??????" + why}));
  // The postal code has six digits, so it fits neither form of a zip code. The Russian country
  // name appears only here and not among the replaced texts, because it is never stored.
  EXPECT_EQ(fitted.notImported, (Strings{"postal code 125009: no field for it",
                                         "country Россия: no field left"}));
  EXPECT_EQ(Field(fitted, nf::kZip), "");
}

TEST(ContactRecord, NamesFromTheWholeNameElseTheOrganisation) {
  struct Case {
    std::string first, last, formatted, organization;
    std::string storedFirst, storedLast;
    bool hasName;
  };
  // With no first or last name, the whole name is split: at a comma if there is one, else before
  // the last word, so "Mary Ann Dyke" gives "Mary Ann" and "Dyke". A single word becomes the last
  // name, even if an organisation is given. A whole name equal to the organisation, apart from
  // case and blanks, is not split and is stored in the organisation's spelling. Names made only of
  // blanks or tabs count as empty.
  const Case cases[] = {
      {"", "", "John Smith", "", "John", "Smith", true},
      {"", "", "Smith, John", "", "John", "Smith", true},
      {"", "", "Mary Ann Dyke", "", "Mary Ann", "Dyke", true},
      {"", "", "Cher", "Acme", "", "Cher", true},
      {"", "", "", "Acme Widgets Inc.", "", "Acme Widgets Inc.", true},
      {"", "", "Joe's Pizza", "Joe's Pizza", "", "Joe's Pizza", true},
      {"", "", "joe's  pizza", "Joe's Pizza", "", "Joe's Pizza", true},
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
    // Set in every case, including the one without any name, to show that a title alone does not
    // count as a name.
    contact.title = "Dr.";
    const FittedRecord fitted = RecordOfContact(contact);
    EXPECT_EQ(Field(fitted, nf::kFirstName), c.storedFirst) << c.formatted;
    EXPECT_EQ(Field(fitted, nf::kLastName), c.storedLast) << c.formatted;
    EXPECT_EQ(Field(fitted, nf::kTitle), "Dr.");
    EXPECT_EQ(fitted.hasName, c.hasName) << c.formatted;
  }
}

// A firm's card (said so by the card) is listed by the firm's whole name,
// a person's firm and suffix are said to have no field.
TEST(ContactRecord, AFirmIsListedByItsWholeNameAPersonsFirmIsSaid) {
  struct Case {
    std::string first, last, suffix, formatted, organization;
    bool isCompany;
    std::string storedFirst, storedLast, shownName;
    Strings notImported;
  };
  // For a firm, the name stays whole in the last name field even when no organisation is given. A
  // person named on the firm's card is then the one reported as having no field. For Bob Jones it
  // is the other way round: his organisation and suffix are reported, in that order, and the shown
  // name omits the suffix.
  const Case cases[] = {
      {"", "", "", "Joe's Pizza", "Joe's Pizza", true, "", "Joe's Pizza", "Joe's Pizza", {}},
      {"", "", "", "Joe's Pizza", "", true, "", "Joe's Pizza", "Joe's Pizza", {}},
      {"Joe", "Russo", "", "Joe's Pizza", "Joe's Pizza", true, "", "Joe's Pizza", "Joe's Pizza",
       {"name Joe Russo: no field for it"}},
      {"Bob", "Jones", "Jr.", "", "Acme Corp", false, "Bob", "Jones", "Bob Jones",
       {"organisation Acme Corp: no field for it", "name suffix Jr.: no field for it"}},
      {"", "", "", "Cher", "", true, "", "Cher", "Cher", {}},
  };
  for (const Case& c : cases) {
    CardContact contact;
    contact.firstName = c.first;
    contact.lastName = c.last;
    contact.suffix = c.suffix;
    contact.formattedName = c.formatted;
    contact.organization = c.organization;
    // The flag decides it: a whole name like "Joe's Pizza" with no organisation would otherwise be
    // split before its last word, as "John Smith" is in the test above.
    contact.isCompany = c.isCompany;
    const FittedRecord fitted = RecordOfContact(contact);
    EXPECT_EQ(Field(fitted, nf::kFirstName), c.storedFirst) << c.formatted;
    EXPECT_EQ(Field(fitted, nf::kLastName), c.storedLast) << c.formatted;
    EXPECT_EQ(fitted.shownName, c.shownName) << c.formatted;
    EXPECT_EQ(fitted.notImported, c.notImported) << c.formatted;
  }
}

// A number that names its record field takes it; the others fill the rest.
TEST(ContactRecord, NumbersThatNameTheirFieldTakeIt) {
  struct Case {
    std::vector<CardPhone> phones;
    std::string phone1, phone2, notes1;
  };
  // The last value of a phone is the field it asks for, 1 or 2. That request outranks preference:
  // in the third case the preferred 555-0102 still goes to Phone 2 and the other number fills
  // Phone 1. When two ask for the same field, the first in the list gets it and the second takes
  // the free one. A number that doesn't fit a telephone field goes to the notes and leaves the
  // field it asked for blank.
  const Case cases[] = {
      {{{"555-0102", {}, 0, -1, 2}}, "", "   5550102", ""},
      {{{"555-0101", {}, 1, -1, 1}, {"555-0102", {}, 0, -1, 2}}, "   5550101", "   5550102", ""},
      {{{"555-0102", {}, 1, -1, 2}, {"555-0103", {}, 0}}, "   5550103", "   5550102", ""},
      {{{"555-0101", {}, 0, -1, 2}, {"555-0102", {}, 0, -1, 2}}, "   5550102", "   5550101", ""},
      {{{"+44 20 7946 0958", {}, 0, -1, 2}, {"555-0101", {}, 0}}, "   5550101", "",
       "+44 20 7946 0958"},
  };
  for (const Case& c : cases) {
    CardContact contact = NamedContact();
    contact.phones = c.phones;
    const FittedRecord fitted = RecordOfContact(contact);
    EXPECT_EQ(Field(fitted, nf::kPhone1), c.phone1) << c.phones[0].number;
    EXPECT_EQ(Field(fitted, nf::kPhone2), c.phone2) << c.phones[0].number;
    EXPECT_EQ(Field(fitted, nf::kNotes1), c.notes1) << c.phones[0].number;
  }
}

TEST(ContactRecord, TitleLosesItsDotBeforeItsLetters) {
  // The field holds three characters. "Mrs." fits once its dot is gone, but "Prof" is still too
  // long and loses its f as well. "Dr." fits as it is and keeps its dot, as an earlier test shows.
  const std::pair<std::string, std::string> cases[] = {{"Mrs.", "Mrs"}, {"Prof.", "Pro"}};
  for (const auto& [title, stored] : cases) {
    CardContact contact = NamedContact();
    contact.title = title;
    const FittedRecord fitted = RecordOfContact(contact);
    EXPECT_EQ(Field(fitted, nf::kTitle), stored);
    // Reported even where only the dot was lost, since the stored title still differs from the
    // card.
    EXPECT_EQ(fitted.shortened, Strings{"title cut to 3 characters"});
  }
}

// The zip field takes 5 digits or 5+4; another postal code leaves it blank
// and is said once.
TEST(ContactRecord, StatesAndZipCodes) {
  struct Case {
    std::string region, postalCode;
    std::string state, zip;
    Strings shortened, notImported;
  };
  // States and provinces are found by name or abbreviation, whatever their case, dots or
  // surrounding blanks; an unknown region is cut to two letters and reported. In a zip code a
  // hyphen or blank may stand only between the fifth and sixth digits. Counting digits would not
  // be enough: 00-590 has five, yet its hyphen is in the wrong place and it is refused.
  const Case cases[] = {
      {"New York", "12345-6789", "NY", "123456789", {}, {}},
      {"new york", "123456789", "NY", "123456789", {}, {}},
      {"N.Y.", "12345", "NY", "12345    ", {}, {}},
      {"NY", " 12345 6789 ", "NY", "123456789", {}, {}},
      {" Ontario ", "K1A 0B6", "ON", "", {}, {"postal code K1A 0B6: no field for it"}},
      {"Québec", "H2X 1Y4", "QC", "", {}, {"postal code H2X 1Y4: no field for it"}},
      {"", "SW1A 2AA", "", "", {}, {"postal code SW1A 2AA: no field for it"}},
      {"", "125009", "", "", {}, {"postal code 125009: no field for it"}},
      {"", "00-590", "", "", {}, {"postal code 00-590: no field for it"}},
      {"", "1165", "", "", {}, {"postal code 1165: no field for it"}},
      {"", "1234567890", "", "", {}, {"postal code 1234567890: no field for it"}},
      {"Bavaria", "1234-56789X", "Ba", "", {"state cut to 2 characters"},
       {"postal code 1234-56789X: no field for it"}},
  };
  for (const Case& c : cases) {
    CardContact contact = NamedContact();
    contact.addresses.resize(1);
    contact.addresses[0].street = "1 Main St";
    contact.addresses[0].region = c.region;
    contact.addresses[0].postalCode = c.postalCode;
    const FittedRecord fitted = RecordOfContact(contact);
    EXPECT_EQ(Field(fitted, nf::kState), c.state) << c.region;
    // Uses GetField instead of Field, so all nine bytes are checked: a five-digit code must be
    // followed by four blanks, and a refused one must leave nine blanks.
    EXPECT_EQ(GetField(fitted.record, nf::kZip), PadRight(c.zip, 9)) << c.postalCode;
    EXPECT_EQ(fitted.shortened, c.shortened) << c.region;
    EXPECT_EQ(fitted.notImported, c.notImported) << c.postalCode;
  }
}

TEST(ContactRecord, SuiteFromExtendedAndPostOfficeBox) {
  // Each row is the extended address, the box and the expected suite. A bare number gets "PO Box"
  // put before it, while a box that already says so is kept as written. When both are present the
  // extended address comes first, followed by a comma.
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
  // A single long note breaks at the last blank that fits: the first line ends after "lazy" at 39
  // characters, as "dog" would pass 40. A word longer than a line is cut at 40 and continues, and
  // since nothing is lost there is no message. If the second note already fills line two, the rest
  // of the first is dropped and reported. Empty lines at the end are dropped silently, but an
  // empty first line keeps its place.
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
    // Naming the case by its first note requires every row to have at least one, if only an empty
    // one.
    EXPECT_EQ(Field(fitted, nf::kNotes1), c.notes1) << c.notes[0];
    EXPECT_EQ(Field(fitted, nf::kNotes2), c.notes2) << c.notes[0];
    EXPECT_EQ(fitted.shortened, c.shortened) << c.notes[0];
  }
}

}  // namespace
