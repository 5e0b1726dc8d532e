/*
 * Checks how the 64-byte configuration record is reset, read, changed and written back.
 * OpenedConfig runs the steps in their needed order: write the file if the test gives contents,
 * open it, reset the record, then read, so that file bytes overlay the defaults. The tests compare
 * the record in memory and the file on disk byte for byte.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "records/config_file.h"
#include "support/test_program.h"

namespace {

std::string Bytes(const ConfigRecord& record) {
  return std::string(record.bytes.data(), record.bytes.size());
}

// Forty bytes of city, two of state, nine of zip code and three of area code make the 54 blanks;
// then come the confirm byte Y, the sort byte L and eight spare bytes, 64 in all.
std::string Defaults() { return std::string(54, ' ') + "YL" + std::string(8, ' '); }

// A configuration file holding `contents`, opened, reset and read.
struct OpenedConfig {
  explicit OpenedConfig(std::optional<std::string> contents) {
    // With nullopt nothing is written here, so the opening meets a missing file; an empty string
    // gives an existing file of no bytes.
    if (contents) WriteWholeFile(Path(), *contents);
    OpenConfigFile(p.ctx.config, Path());
    p.ctx.config.record.bytes.fill('?');  // the reset must cover every field
    ResetConfigRecord(p.ctx.config.record);
    // The read has to follow the reset, because a short file replaces just its own bytes and the
    // rest must already be defaults.
    ReadConfigRecord(p.ctx.config);
  }
  std::string Path() const { return p.directory.File("ADDRIBOX.CFG"); }
  TestProgram p;
};

}  // namespace

TEST(ConfigRecord, NewUserGetsBlankDefaultsYesAndLastName) {
  OpenedConfig config(std::nullopt);
  const ConfigRecord& record = config.p.ctx.config.record;
  EXPECT_EQ(Bytes(record), Defaults());
  EXPECT_EQ(record.ConfirmDelete(), 'Y');
  EXPECT_EQ(record.SortOn(), 'L');
  EXPECT_EQ(record.Get(config_field::kCity), std::string(40, ' '));

  // The file is made empty, for its owner only, and stays empty.
  ASSERT_TRUE(FileExists(config.Path()));
  struct stat st;
  ASSERT_EQ(::stat(config.Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ConfigRecord, WritingTwiceLeavesExactlyOneRecord) {
  OpenedConfig config(std::nullopt);
  ConfigRecord& record = config.p.ctx.config.record;
  record.Set(config_field::kCity, "Springfield");
  WriteConfigRecord(config.p.ctx.config);
  record.Set(config_field::kState, "IL");
  record.Set(config_field::kSortOn, "F");
  // The second write has to land on the first: appending would give 128 bytes instead of the 64
  // checked below.
  WriteConfigRecord(config.p.ctx.config);
  CloseConfigFile(config.p.ctx.config);
  EXPECT_EQ(config.p.ctx.config.fd.Get(), -1);

  const std::string file = ReadWholeFile(config.Path());
  ASSERT_EQ(file.size(), 64u);
  EXPECT_EQ(file, PadRight("Springfield", 40) + "IL" + std::string(12, ' ') + "YF" +
                      std::string(8, ' '));
}

TEST(ConfigRecord, FileValuesReplaceTheDefaults) {
  const std::string stored = PadRight("Boston", 40) + "MA" + "021081234" + "617" + "NF" + "spare123";
  OpenedConfig config(stored);
  const ConfigRecord& record = config.p.ctx.config.record;
  EXPECT_EQ(Bytes(record), stored);
  EXPECT_EQ(record.ConfirmDelete(), 'N');
  EXPECT_EQ(record.SortOn(), 'F');
  EXPECT_EQ(record.Get(config_field::kZip), "021081234");
  EXPECT_EQ(record.Get(config_field::kAreaCode), "617");
}

TEST(ConfigRecord, ShortOrLongFilesReplaceOnlyWhatRecordOneHolds) {
  struct Case {
    const char* what;
    std::string file;
    std::string record;
  };
  const std::string full = PadRight("Boston", 40) + "MA" + "02108    " + "617" + "NF" + "12345678";
  // The confirm byte is byte 54 and the sort byte 55, so 55 bytes bring in N but leave the default
  // L, and 56 bring in both. In the last case the bytes after the first 64 must not reach the
  // record.
  const Case cases[] = {
      {"empty file", "", Defaults()},
      {"one byte", "X", "X" + Defaults().substr(1)},
      {"up to the confirm byte", full.substr(0, 55), full.substr(0, 55) + "L" + std::string(8, ' ')},
      {"up to the sort byte", full.substr(0, 56), full.substr(0, 56) + std::string(8, ' ')},
      {"63 bytes", full.substr(0, 63), full.substr(0, 63) + " "},
      {"a second record", full + std::string(64, 'Z') + "tail", full},
  };
  for (const Case& c : cases) {
    OpenedConfig config(c.file);
    EXPECT_EQ(Bytes(config.p.ctx.config.record), c.record) << c.what;
    EXPECT_EQ(ReadWholeFile(config.Path()), c.file) << c.what << ": reading changes nothing";
  }
}

TEST(ConfigRecord, SetPadsOrCutsToTheFieldWidth) {
  ConfigRecord record;
  ResetConfigRecord(record);
  record.Set(config_field::kState, "Texas");
  record.Set(config_field::kZip, "123");
  EXPECT_EQ(record.Get(config_field::kState), "Te");
  EXPECT_EQ(record.Get(config_field::kZip), "123      ");
  EXPECT_EQ(record.ConfirmDelete(), 'Y');  // its neighbours untouched
  EXPECT_EQ(record.Get(config_field::kAreaCode), "   ");
}
