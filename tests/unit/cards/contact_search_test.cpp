#include "contacts/contact_search.h"

#include <gtest/gtest.h>

#include "support/cards_fixture.h"

#include <string>
#include <utility>
#include <vector>

namespace {

namespace nf = name_field;

// Code page 437 letters above 127 in both cases, letters it has only in
// one case, a seven-digit number beside a ten-digit one, a zip code.
const NameRecord kMueller = RecordWith({{nf::kFirstName, "J\x81rgen"},           // Jürgen
                                      {nf::kLastName, "M\x81ller-\x8f" "ngstr\x94m"},  // Müller-Ångström
                                      {nf::kStreet, "12 Stra\xe1" "e \xa0lvarez"},     // Straße álvarez
                                      {nf::kCity, "Chicago"},
                                      {nf::kZip, "60614"},
                                      {nf::kPhone1, "3125550117"},
                                      {nf::kPhone2, "   5550199"},
                                      {nf::kNotes1, "\x91sop, Se\xa4or"}});  // æsop, Señor

struct Case {
  std::vector<std::string> arguments;
  bool matches;
};

TEST(ContactSearch, EveryWordInSomeFieldInEitherCase) {
  const Case cases[] = {
      {{"müller"}, true},
      {{"MÜLLER"}, true},
      {{"Mu\xcc\x88ller"}, true},  // ü as u and its combining mark
      {{"ångström"}, true},
      {{"ÅNGSTRÖM"}, true},
      {{"jürgen", "chicago"}, true},          // words in two fields
      {{"Jürgen Chicago"}, true},             // one argument, two words
      {{"jürgen", "boston"}, false},          // all words, not any
      {{"jürgenmüller"}, false},              // never across two fields
      {{"STRASSE"}, false},                   // ß is its own letter here
      {{"straße"}, true},
      {{"ÁLVAREZ"}, true},                    // Á is kept in 437 only as á
      {{"ÆSOP"}, true},
      {{"SEÑOR"}, true},
      {{"Lodz"}, false},
      {{""}, true},                           // an empty word: everybody
      {{"  "}, true},
      {{"60614"}, true},                      // digits as text too
      {{"614"}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RecordMatches(kMueller, SearchWordsOf(c.arguments)), c.matches)
        << ::testing::PrintToString(c.arguments);
  }
}

TEST(ContactSearch, ALetterThePageLacksIsLookedForAsTheImportKeepsIt) {
  // An imported Łódź is kept as L, ó (162), d, z.
  const NameRecord lodz = RecordWith({{nf::kCity, "L\xa2" "dz"}});
  EXPECT_TRUE(RecordMatches(lodz, SearchWordsOf({"Łódź"})));
  EXPECT_TRUE(RecordMatches(lodz, SearchWordsOf({"ŁÓDŹ"})));
  EXPECT_FALSE(RecordMatches(lodz, SearchWordsOf({"Łódźa"})));
  EXPECT_FALSE(RecordMatches(lodz, SearchWordsOf({"Lodz"})));  // ó is a letter of its own
}

TEST(ContactSearch, ANumberFindsTheTelephoneNumbersByTheirDigits) {
  const Case cases[] = {
      {{"3125550117"}, true},
      {{"(312) 555-0117"}, true},
      {{"+1 312 555 0117"}, true},
      {{"+1 (312) 555-0117"}, true},
      {{"1-312-555-0117"}, true},
      {{"13125550117"}, true},
      {{"312.555.0117"}, true},
      {{"555-0117"}, true},
      {{"555-0199"}, true},                   // the number without an area code
      {{"(312) 555-0199"}, false},            // not one number across the two
      {{"312", "555", "0117"}, true},         // each word a part of a number
      {{"+44 20 7946 0958"}, false},          // another country
      {{"(312) 555-0118"}, false},
      {{"5550117 jürgen"}, true},             // not all a number: split at its blanks
      {{"5550117 boston"}, false},
      {{"5550117", "jürgen"}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RecordMatches(kMueller, SearchWordsOf(c.arguments)), c.matches)
        << ::testing::PrintToString(c.arguments);
  }
}

TEST(ContactSearch, EachCaseOfTheCodePageFoldsToOne) {
  const std::pair<uint8_t, uint8_t> pairs[] = {{'a', 'A'}, {'z', 'Z'}, {132, 142}, {148, 153},
                                               {129, 154}, {130, 144}, {164, 165}, {134, 143},
                                               {135, 128}, {145, 146}};
  for (const auto& [small, capital] : pairs) {
    EXPECT_EQ(Folded437(static_cast<char>(small)), Folded437(static_cast<char>(capital))) << +small;
  }
  EXPECT_NE(Folded437('\xe1'), Folded437('S'));  // ß
  EXPECT_NE(Folded437('\xa0'), Folded437('A'));  // á has no capital to fold to: only Á is made á
}

}  // namespace
