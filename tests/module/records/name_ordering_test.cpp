/*
 * Checks the sort of the key table, whose 33-byte entries begin with a 20-column name. Helpers
 * build a table from plain names, starting at entry 2 because entry 1 is a blank sentinel, and
 * read the names back after SortNames has rearranged it in place. The parameterised cases fix how
 * two names compare; the later tests fix which entries take part, and that SortKeyTable sorts the
 * program's own table unless the noSort option is set.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "records/name_ordering.h"
#include "records/record_model.h"
#include "support/test_program.h"

namespace {

// A 33-byte entry: the listed name, a telephone number and a record number.
std::string Entry(const std::string& name, int recordNumber) {
  // Twenty name columns, ten of telephone and three of record number make 33. The number may have
  // three digits at most: with four, 3 - size wraps round to a huge unsigned count and the string
  // constructor throws.
  std::string entry = name;
  entry.resize(20, ' ');
  entry += "3125551234";
  std::string number = std::to_string(recordNumber);
  entry += std::string(3 - number.size(), ' ') + number;
  return entry;
}

void Put(KeyTable& table, int k, const std::string& entry) {
  // A failed ASSERT leaves just this helper, not the calling test, but it does so before memcpy
  // could read past a short entry.
  ASSERT_EQ(entry.size(), static_cast<size_t>(kKeyEntrySize));
  std::memcpy(table.Entry(k), entry.data(), kKeyEntrySize);
}

// Names into entries 2, 3, ... with record numbers 1, 2, ...
KeyTable TableOf(const std::vector<std::string>& names) {
  KeyTable table;
  for (size_t i = 0; i < names.size(); ++i) {
    Put(table, static_cast<int>(i) + 2, Entry(names[i], static_cast<int>(i) + 1));
  }
  return table;
}

std::string NameAt(const KeyTable& table, int k) {
  std::string name(table.Entry(k), 20);
  // For a blank name find_last_not_of gives npos, and npos + 1 is 0, so the result is empty.
  return name.substr(0, name.find_last_not_of(' ') + 1);
}

std::vector<std::string> NamesFrom2(const KeyTable& table, int count) {
  std::vector<std::string> names;
  for (int k = 2; k < 2 + count; ++k) names.push_back(NameAt(table, k));
  return names;
}

struct OrderCase {
  const char* what;
  std::vector<std::string> input;
  std::vector<std::string> sorted;
};

class NameOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(NameOrder, SortsOnTheFoldedListedName) {
  const OrderCase& c = GetParam();
  KeyTable table = TableOf(c.input);
  SortNames(table);
  EXPECT_EQ(NamesFrom2(table, static_cast<int>(c.sorted.size())), c.sorted) << c.what;
  EXPECT_EQ(table.EntryText(1), std::string(33, ' ')) << "the sentinel stays first";
}

// The cases pin down the comparison: a to z count as capitals and bytes compare unsigned, so \x90
// (144) follows Z (90). The last case turns on leaving \x82 unfolded: 130 sorts before 144, but
// folded to \x90 the first bytes would tie and MILE would come before TIENNE. A hex escape stands
// in a literal of its own, since a following c would be read as one more hex digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, NameOrder,
    ::testing::Values(
        OrderCase{"comma below letters", {"Smithers, Al", "Smith, John"}, {"Smith, John", "Smithers, Al"}},
        OrderCase{"case of a-z ignored", {"Zeta", "apple"}, {"apple", "Zeta"}},
        OrderCase{"code page letters after plain ones",
                  {"\x90" "clair", "Zeta", "apple", "zulu"},
                  {"apple", "Zeta", "zulu", "\x90" "clair"}},
        OrderCase{"digits before letters", {"Baker", "3M Company", "adams"}, {"3M Company", "adams", "Baker"}},
        OrderCase{"an empty first name sorts first", {"Adams", " Jones"}, {" Jones", "Adams"}},
        OrderCase{"de la Cruz among the D's", {"Evans", "de la Cruz", "Dale"}, {"Dale", "de la Cruz", "Evans"}},
        OrderCase{"small letters of code page 437 are not folded",
                  {"\x82" "tienne", "\x90" "mile"},  // é and É
                  {"\x82" "tienne", "\x90" "mile"}}));

TEST(NameOrdering, KeysEqualWhenFoldedStayTogether) {
  KeyTable table = TableOf({"Smithers", "smith, anne", "Adams", "SMITH, ANNE", "Smith, Anne",
                            "Richardson-Whitfield, Bob", "Richardson-Whitfield, Anne"});
  SortNames(table);
  EXPECT_EQ(NameAt(table, 2), "Adams");
  EXPECT_EQ(NameAt(table, 3), "Richardson-Whitfield");
  EXPECT_EQ(NameAt(table, 4), "Richardson-Whitfield");
  // Entries 2 to 7 are taken and the first three dropped, leaving the smiths of entries 5 to 7.
  // Their order among themselves is left open, so they are sorted by raw bytes, capitals first,
  // before the comparison.
  std::vector<std::string> smiths = NamesFrom2(table, 6);
  smiths.erase(smiths.begin(), smiths.begin() + 3);
  std::sort(smiths.begin(), smiths.end());
  EXPECT_EQ(smiths, (std::vector<std::string>{"SMITH, ANNE", "Smith, Anne", "smith, anne"}));
  EXPECT_EQ(NameAt(table, 8), "Smithers");
}

TEST(NameOrdering, WholeEntriesMoveWithTheirRecordNumbers) {
  KeyTable table;
  Put(table, 2, "Zeta                5551234567 42");
  Put(table, 3, "Able                212555000 799");
  SortNames(table);
  EXPECT_EQ(table.EntryText(2), "Able                212555000 799");
  EXPECT_EQ(table.EntryText(3), "Zeta                5551234567 42");
}

TEST(NameOrdering, AnEmptyTableStaysAsItIs) {
  KeyTable table;
  Put(table, 5, Entry("Adams", 3));  // beyond the first blank entry
  const KeyTable before = table;
  SortNames(table);
  EXPECT_EQ(table.block, before.block);
}

TEST(NameOrdering, TheFirstEntryBlankInColumnsOneToFiveEndsTheRange) {
  KeyTable table = TableOf({"Zeta", "Moss"});
  Put(table, 4, Entry("     Zz", 9));   // columns 1-5 spaces: the range ends here
  // Adams would sort first if it took part, so its staying in entry 5 shows that the range ended
  // before it.
  Put(table, 5, Entry("Adams", 10));
  SortNames(table);
  EXPECT_EQ(NamesFrom2(table, 4),
            (std::vector<std::string>{"Moss", "Zeta", "     Zz", "Adams"}));
}

TEST(NameOrdering, AFullTableIsSortedWhole) {
  KeyTable table;
  for (int k = 2; k <= kTableEntries; ++k) {
    char name[21];
    // Three digits with leading zeros make byte order agree with number order. Name 800 starts in
    // entry 2 with record 1, so after the sort entry 800 must carry record 800 + 1 - 800 = 1.
    std::snprintf(name, sizeof name, "Name %03d", kTableEntries + 2 - k);  // 800 down to 2
    Put(table, k, Entry(name, k - 1));
  }
  SortNames(table);
  EXPECT_EQ(table.EntryText(1), std::string(33, ' '));
  for (int k = 2; k <= kTableEntries; ++k) {
    char name[21];
    std::snprintf(name, sizeof name, "Name %03d", k);
    ASSERT_EQ(NameAt(table, k), name) << "entry " << k;
    ASSERT_EQ(RecordNumberOf(table, k), kTableEntries + 1 - k) << "entry " << k;
  }
}

TEST(NameOrdering, ANameOfControlBytesNeverTakesTheSentinelsPlace) {
  // Byte 1 is below the space, so this name compares less than the blank sentinel; the sort has to
  // start at entry 2 to keep it out of entry 1.
  KeyTable table = TableOf({"Baker", "\x01" "bc"});
  SortNames(table);
  EXPECT_EQ(table.EntryText(1), std::string(33, ' '));
  EXPECT_EQ(NamesFrom2(table, 2), (std::vector<std::string>{"\x01" "bc", "Baker"}));
}

TEST(NameOrdering, SortKeyTableSortsTheProgramsTable) {
  TestProgram program;
  program.ctx.records.keys = TableOf({"Smith", "Adams"});
  SortKeyTable(program.ctx.forRecords);
  EXPECT_EQ(NamesFrom2(program.ctx.records.keys, 2), (std::vector<std::string>{"Adams", "Smith"}));
}

TEST(NameOrdering, NoSortKeepsTheEntryOrder) {
  TestProgram program;
  program.ctx.options.noSort = true;
  program.ctx.records.keys = TableOf({"Smith", "Adams"});
  SortKeyTable(program.ctx.forRecords);
  EXPECT_EQ(NamesFrom2(program.ctx.records.keys, 2), (std::vector<std::string>{"Smith", "Adams"}));
}

}  // namespace
