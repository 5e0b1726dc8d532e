// The names as last saved, read while another copy writes: every pair of
// key file and records read is one that was saved, never a key file with
// records of another state.
#include "records/saved_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>


#include "base/text.h"
#include "support/test_program.h"

namespace {

NameRecord Named(const std::string& last) {
  NameRecord record;
  record.fill(' ');
  SetField(record, name_field::kLastName, last);
  return record;
}

// One state of a table: names at record numbers, as a sync commits it.
struct State {
  std::vector<std::pair<int, std::string>> names;
};

void SaveTable(RecordStore& store, const std::string& keyFile, const State& state) {
  store.keys = KeyTable{};
  int k = 2;
  for (const auto& [number, last] : state.names) {
    store.keys.SetEntry(k++, *MakeKeyEntry(Named(last), number, 'L'));
  }
  SaveKeyTable(store, keyFile);
}

// Another copy commits between the key file and the data file, once, twice
// or at every reading: what is read is one saved state, or, when the key
// file never stays, each file whole.
TEST(SavedNames, ACommitBetweenTheTwoFilesIsReadAgain) {
  TempDirectory home;
  const std::string keyFile = home.File("ADDRIBOX.KEY");
  const std::string dataFile = home.File("ADDRIBOX.DAT");
  // Two states in places of their own, as a sync writes them: the new
  // records first, then the key file, then the old places blanked.
  const State states[2] = {{{{2, "Ames"}, {3, "Baker"}}}, {{{4, "Cole"}, {5, "Drew"}}}};
  RecordStore writer;
  ASSERT_TRUE(OpenDataFile(writer, dataFile));
  int committed = 0;
  const auto commit = [&] {
    const State& next = states[committed % 2];
    const State& before = states[(committed + 1) % 2];
    for (const auto& [number, last] : next.names) {
      writer.buffer = Named(last);
      WriteRecord(writer, number);
    }
    SaveTable(writer, keyFile, next);
    for (const auto& [number, last] : before.names) {
      BlankRecordFields(writer.buffer);
      WriteRecord(writer, number);
    }
    ++committed;
  };
  commit();
  const auto listed = [&](const SavedNames& saved) {
    std::vector<std::string> names;
    for (int k = 2; k <= kTableEntries && !IsFreeEntry(saved.keys, k); ++k) {
      const NameRecord record = SavedRecord(saved, RecordNumberOf(saved.keys, k));
      names.push_back(TrimBoth(GetField(record, name_field::kLastName)));
    }
    return names;
  };
  using Names = std::vector<std::string>;
  for (const int commits : {1, 2, 3}) {
    int readings = 0;
    const SavedNames saved = ReadSavedNames(keyFile, dataFile, [&] {
      if (readings++ < commits) commit();
    });
    EXPECT_EQ(readings, commits + 1);
    EXPECT_EQ(listed(saved), committed % 2 ? (Names{"Ames", "Baker"}) : (Names{"Cole", "Drew"}));
    EXPECT_TRUE(saved.heldByAnother);
  }
  // A writer that never stops: the reading ends all the same.
  int readings = 0;
  const SavedNames saved = ReadSavedNames(keyFile, dataFile, [&] {
    ++readings;
    commit();
  });
  EXPECT_LT(readings, 10);
  EXPECT_EQ(listed(saved).size(), 2u);
  CloseDataFile(writer);
}

TEST(SavedNames, NobodyHoldingTheFilesIsToldFromTheWindowHoldingThem) {
  TempDirectory home;
  RecordStore store;
  ASSERT_TRUE(OpenDataFile(store, home.File("ADDRIBOX.DAT")));
  store.buffer = Named("Ames");
  WriteRecord(store, 2);
  store.keys.SetEntry(2, *MakeKeyEntry(store.buffer, 2, 'L'));
  SaveKeyTable(store, home.File("ADDRIBOX.KEY"));
  SavedNames saved = ReadSavedNames(home.File("ADDRIBOX.KEY"), home.File("ADDRIBOX.DAT"));
  EXPECT_TRUE(saved.heldByAnother);
  EXPECT_EQ(TrimBoth(GetField(SavedRecord(saved, 2), name_field::kLastName)), "Ames");
  EXPECT_EQ(SavedRecord(saved, 9)[0], '\0');  // past the end
  CloseDataFile(store);
  saved = ReadSavedNames(home.File("ADDRIBOX.KEY"), home.File("ADDRIBOX.DAT"));
  EXPECT_FALSE(saved.heldByAnother);
  // The probe let its lock go: the window opens at once.
  ASSERT_TRUE(OpenDataFile(store, home.File("ADDRIBOX.DAT")));
  CloseDataFile(store);
}

}  // namespace
