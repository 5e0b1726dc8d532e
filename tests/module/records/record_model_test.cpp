/*
 * Pins down the storage of names: the key file, the data file, the key table's operations and the
 * notice for a full table. One name lives in two places, a 33-byte table entry and a 295-byte
 * record in the data file, tied together by the record number in the entry's last three columns.
 * An addition picks both places with AllocateEntry, fills the buffer, derives the entry with
 * MakeKeyEntry, then stores the entry and writes the record. The failure tests catch error numbers
 * through ErrorOf and check that tables and files stand as before.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <optional>

#include "base/errors.h"
#include "records/record_model.h"
#include "support/test_program.h"

namespace {

std::string RightAligned(int number) {
  const std::string digits = std::to_string(number);
  // Taking the minimum keeps the subtraction from wrapping below zero: 7 becomes two blanks and 7,
  // while 1000 comes out as four digits with no padding.
  return std::string(3 - std::min<size_t>(3, digits.size()), ' ') + digits;
}

std::string EntryOf(std::string_view name, std::string_view phone, std::string_view number) {
  return PadRight(name, 20) + PadRight(phone, 10) + std::string(number);
}

void Put(KeyTable& table, int k, std::string_view name, int number) {
  table.SetEntry(k, EntryOf(name, "5551234567", RightAligned(number)));
}

// Names in entries 2 to n + 1, each carrying its own entry number.
KeyTable TableOfNames(int n, const char* stem = "Name") {
  KeyTable table;
  // Entry 1 stays blank, so the last entry filled is n + 1; 799 names take entries 2 to 800 and
  // leave no room.
  for (int k = 2; k <= n + 1; ++k) Put(table, k, stem + std::to_string(k), k);
  return table;
}

// Bytes 5 and 6 of the header hold the block length, low byte first: 26433 is 0x6741 and is stored
// as 41 67. The block itself is not shortened, so a test can make the two disagree.
std::string KeyFileWithLength(const KeyTable& table, int lengthWord) {
  std::string bytes = KeyFileBytes(table);
  bytes[5] = static_cast<char>(lengthWord & 0xFF);
  bytes[6] = static_cast<char>(lengthWord >> 8);
  return bytes;
}

unsigned ModeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

}  // namespace

// ---- the key file -------------------------------------------------------

TEST(KeyFile, SavingAnEmptyTableWritesTheGoldenBytes) {
  TestProgram p;
  const std::string path = p.directory.File("ADDRIBOX.KEY");
  SaveKeyTable(p.ctx.records, path);

  // Seven header bytes, 801 * 33 = 26433 blanks for entries 0 to 800, and one end byte make 26441.
  // The explicit length 7 is needed because the literal contains zero bytes, at which the string
  // would otherwise stop.
  const std::string expected = std::string("\xFD\0\0\0\0\x41\x67", 7) +
                               std::string(26433, ' ') + std::string(1, '\x1A');
  const std::string bytes = ReadWholeFile(path);
  ASSERT_EQ(bytes.size(), 26441u);
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(FileNamesIn(p.directory.path), std::vector<std::string>{"ADDRIBOX.KEY"});
}

TEST(KeyFile, SavingKeepsTheModeTheUserGaveTheFile) {
  for (unsigned mode : {0644u, 0640u}) {
    TestProgram p;
    const std::string path = p.directory.File("ADDRIBOX.KEY");
    WriteWholeFile(path, KeyFileBytes(KeyTable{}));
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    p.ctx.records.keys = TableOfNames(3);
    // The save puts a new file in place of the old one, so the old mode has to be carried over; a
    // fresh file would come out as 0600.
    SaveKeyTable(p.ctx.records, path);
    EXPECT_EQ(ModeOf(path), mode) << std::oct << mode;
    EXPECT_EQ(ReadWholeFile(path), KeyFileBytes(TableOfNames(3)));
  }
}

// A FIFO would hang the opening, a directory cannot be read or replaced:
// either is refused at once, and left as it stands.
TEST(KeyFile, ANameThatIsNoOrdinaryFileGivesErrorFiftyFourAtLoadAndSave) {
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "a FIFO" : "a directory");
    TestProgram p;
    const std::string path = p.directory.File("ADDRIBOX.KEY");
    ASSERT_EQ(fifo ? ::mkfifo(path.c_str(), 0600) : ::mkdir(path.c_str(), 0700), 0);
    p.ctx.records.keys = TableOfNames(3);
    EXPECT_EQ(ErrorOf([&] { LoadKeyTable(p.ctx.records, path); }), kErrorBadFileMode);
    EXPECT_EQ(p.ctx.records.keys.block, TableOfNames(3).block);
    EXPECT_EQ(ErrorOf([&] { SaveKeyTable(p.ctx.records, path); }), kErrorBadFileMode);
    EXPECT_EQ(FileNamesIn(p.directory.path), std::vector<std::string>{"ADDRIBOX.KEY"});
    struct stat st;
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(fifo ? S_ISFIFO(st.st_mode) : S_ISDIR(st.st_mode));
  }
}

TEST(KeyFile, SavedTableLoadsBackTheSame) {
  TestProgram p;
  const std::string path = p.directory.File("ADDRIBOX.KEY");
  p.ctx.records.keys = TableOfNames(3);
  SaveKeyTable(p.ctx.records, path);
  p.ctx.records.keys = KeyTable{};
  LoadKeyTable(p.ctx.records, path);
  EXPECT_EQ(p.ctx.records.keys.block, TableOfNames(3).block);
}

TEST(KeyFile, MissingFileKeepsTheTable) {
  TestProgram p;
  p.ctx.records.keys = TableOfNames(5);
  LoadKeyTable(p.ctx.records, p.directory.File("ADDRIBOX.KEY"));
  EXPECT_EQ(p.ctx.records.keys.block, TableOfNames(5).block);
  // Loading must not create the file as a side effect.
  EXPECT_FALSE(FileExists(p.directory.File("ADDRIBOX.KEY")));
}

TEST(KeyFile, LengthWordOfHundredReplacesOnlyTheFirstHundredBytes) {
  TestProgram p;
  const std::string path = p.directory.File("ADDRIBOX.KEY");
  KeyTable inMemory;
  Put(inMemory, 2, "Adams", 2);
  Put(inMemory, 3, "Baker", 3);
  Put(inMemory, 4, "Clark", 4);
  p.ctx.records.keys = inMemory;

  KeyTable onDisk;
  Put(onDisk, 2, "Zed", 9);
  Put(onDisk, 3, "Xavier", 3);  // its first byte (block byte 99) is the 100th
  Put(onDisk, 4, "Young", 12);  // beyond the length: never read
  WriteWholeFile(path, KeyFileWithLength(onDisk, 100));

  LoadKeyTable(p.ctx.records, path);
  const KeyTable& t = p.ctx.records.keys;
  EXPECT_EQ(t.EntryText(2), EntryOf("Zed", "5551234567", "  9"));
  // Entry 2 fills block bytes 66 to 98 and is replaced whole. Entry 3 starts at byte 99, so it
  // takes the X alone and Baker turns into Xaker.
  EXPECT_EQ(t.EntryText(3), EntryOf("Xaker", "5551234567", "  3"));
  EXPECT_EQ(t.EntryText(4), EntryOf("Clark", "5551234567", "  4"));
  EXPECT_TRUE(IsFreeEntry(t, 5));
}

// How much of the block a key file replaces: the length word, at most the
// block, at most what the file holds.
TEST(KeyFile, ReplacesAsManyBytesAsTheLengthWordAndTheFileAllow) {
  struct Case {
    int lengthWord;
    size_t fileBytes;  // 0: the whole file
    size_t replaced;
  };
  // The word 0xFFFF claims 65535 bytes; were it not capped at the block's 26433, the end byte and
  // the junk after it would be taken for table bytes.
  const Case cases[] = {
      {100, 0, 100},       {26433, 0, 26433}, {0xFFFF, 0, 26433},
      {26433, 7 + 200, 200}, {0, 0, 0},       {26433, 7, 0},
  };
  // Both tables use stems of five letters and the same record numbers, so wherever the load stops
  // the mixture is still a valid table. With 200 bytes the cut falls two bytes into entry 6, which
  // becomes Bbaaa6.
  const KeyTable before = TableOfNames(40, "Aaaaa");
  const KeyTable onDisk = TableOfNames(40, "Bbbbb");
  for (const Case& c : cases) {
    TestProgram p;
    const std::string path = p.directory.File("ADDRIBOX.KEY");
    std::string file = KeyFileWithLength(onDisk, c.lengthWord);
    if (c.fileBytes != 0) {
      file.resize(c.fileBytes);
    } else {
      file += std::string(500, 'Z');  // junk after the end byte is never read
    }
    WriteWholeFile(path, file);
    p.ctx.records.keys = before;
    LoadKeyTable(p.ctx.records, path);
    std::string expected(onDisk.block.data(), c.replaced);
    expected.append(before.block.data() + c.replaced, before.block.size() - c.replaced);
    EXPECT_EQ(std::string(p.ctx.records.keys.block.data(), p.ctx.records.keys.block.size()),
              expected)
        << "length word " << c.lengthWord << ", file bytes " << c.fileBytes;
  }
}

TEST(KeyFile, FileThatIsNoKeyTableGivesErrorFiftyFourAndChangesNothing) {
  // One entry is spoilt in a valid table with records 2, 3 and 4, so that a refusal has a single
  // cause. Record number 2 in entry 3, for instance, repeats that of entry 2.
  auto withEntry = [](int k, std::string_view entry) {
    KeyTable t = TableOfNames(3);
    t.SetEntry(k, entry);
    return KeyFileBytes(t);
  };
  const std::string good = KeyFileBytes(TableOfNames(3));
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"first byte not 253", "X" + good.substr(1)},
      {"empty file", ""},
      {"header cut short", good.substr(0, 5)},
      {"letters as record number", withEntry(3, EntryOf("Baker", "", "abc"))},
      {"record number 0", withEntry(3, EntryOf("Baker", "", "  0"))},
      {"record number 801", withEntry(3, EntryOf("Baker", "", "801"))},
      {"record number not right-aligned", withEntry(3, EntryOf("Baker", "", "7  "))},
      {"record number with leading zeros", withEntry(3, EntryOf("Baker", "", "007"))},
      {"name without record number", withEntry(3, EntryOf("Baker", "", "   "))},
      {"two names, one record", withEntry(3, EntryOf("Baker", "", "  2"))},
      {"a gap in the names", withEntry(3, "")},
      {"a name in entry 1", withEntry(1, EntryOf("Sentinel", "", " 99"))},
  };
  for (const Case& c : cases) {
    TestProgram p;
    const std::string path = p.directory.File("ADDRIBOX.KEY");
    WriteWholeFile(path, c.bytes);
    // The table in memory differs from the one in the file, so even a partial load would show.
    p.ctx.records.keys = TableOfNames(7, "Kept");
    EXPECT_EQ(ErrorOf([&] { LoadKeyTable(p.ctx.records, path); }), kErrorBadFileMode) << c.what;
    EXPECT_EQ(p.ctx.records.keys.block, TableOfNames(7, "Kept").block) << c.what;
    EXPECT_EQ(ReadWholeFile(path), c.bytes) << c.what;
  }
}

TEST(KeyFile, FreeEntriesMayHoldAnything) {
  // Only named entries are the index; a number left in a free entry is harmless.
  TestProgram p;
  const std::string path = p.directory.File("ADDRIBOX.KEY");
  KeyTable t = TableOfNames(2);
  // The name columns are blank, which is what makes the entry free; letters as the record number
  // of a named entry are refused.
  t.SetEntry(10, EntryOf("", "junk", "xyz"));
  WriteWholeFile(path, KeyFileBytes(t));
  LoadKeyTable(p.ctx.records, path);
  EXPECT_EQ(p.ctx.records.keys.block, t.block);
}

// The new file is made under a name of its own, never where something
// already stands: what lies beside the key file, under the name a save
// once used or any other, is left as it is.
TEST(KeyFile, SavingLeavesWhatStandsBesideTheKeyFileUntouched) {
  for (const bool directory : {true, false}) {
    SCOPED_TRACE(directory ? "a directory" : "a file");
    TestProgram p;
    const std::string path = p.directory.File("ADDRIBOX.KEY");
    const std::string planted = path + ".new";
    p.ctx.records.keys = TableOfNames(3);
    SaveKeyTable(p.ctx.records, path);
    if (directory) {
      ASSERT_EQ(::mkdir(planted.c_str(), 0700), 0);
    } else {
      WriteWholeFile(planted, "not the program's");
    }

    p.ctx.records.keys = TableOfNames(9);
    // The result 0 means no error: what stands under the other name must not make the save fail
    // either.
    EXPECT_EQ(ErrorOf([&] { SaveKeyTable(p.ctx.records, path); }), 0);
    EXPECT_EQ(ReadWholeFile(path), KeyFileBytes(TableOfNames(9)));
    EXPECT_EQ(FileNamesIn(p.directory.path),
              (std::vector<std::string>{"ADDRIBOX.KEY", "ADDRIBOX.KEY.new"}));
    if (directory) {
      EXPECT_TRUE(FileNamesIn(planted).empty());
    } else {
      EXPECT_EQ(ReadWholeFile(planted), "not the program's");
    }
  }
}

TEST(KeyFile, SaveOnAFullDiskLeavesTheOldFileWhole) {
  TestProgram p;
  const std::string path = p.directory.File("ADDRIBOX.KEY");
  p.ctx.records.keys = TableOfNames(3);
  SaveKeyTable(p.ctx.records, path);
  const std::string before = ReadWholeFile(path);

  // The child may write no file longer than 10,000 bytes: the disk is full.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default SIGXFSZ kills a process that writes past the limit. Ignored, it lets the write
    // fail with an error that the save can report.
    std::signal(SIGXFSZ, SIG_IGN);
    // The key file needs 26441 bytes, so the write has to break off partway.
    const rlimit limit{10000, 10000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    p.ctx.records.keys = TableOfNames(9);
    const int16_t number = ErrorOf([&] { SaveKeyTable(p.ctx.records, path); });
    // The child reports through its exit status: the error number, or 1 if the table in memory was
    // changed. _exit ends it without running destructors or exit handlers, which belong to the
    // parent's test run.
    const bool tableKept = p.ctx.records.keys.block == TableOfNames(9).block;
    ::_exit(tableKept ? number : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kErrorDiskFull);
  // The parent sees the same directory: the earlier file must be intact and the unfinished one
  // gone.
  EXPECT_EQ(ReadWholeFile(path), before);
  EXPECT_EQ(FileNamesIn(p.directory.path), std::vector<std::string>{"ADDRIBOX.KEY"});
}

// ---- the data file ------------------------------------------------------

TEST(DataFile, FirstNameGoesIntoEntryTwoWithRecordNumberTwoAtOffset295) {
  TestProgram p;
  const std::string dataPath = p.directory.File("ADDRIBOX.DAT");
  ASSERT_TRUE(OpenDataFile(p.ctx.records, dataPath));
  EXPECT_EQ(ModeOf(dataPath), 0600u);
  EXPECT_EQ(DataFileLength(p.ctx.records), 0);

  const std::optional<Allocation> place = AllocateEntry(p.ctx.records.keys);
  ASSERT_TRUE(place.has_value());
  EXPECT_EQ(place->entry, 2);
  EXPECT_EQ(place->recordNumber, 2);

  NameRecord& buffer = p.ctx.records.buffer;
  BlankRecordFields(buffer);
  SetField(buffer, name_field::kFirstName, "John");
  SetField(buffer, name_field::kLastName, "Smith");
  SetField(buffer, name_field::kPhone1, "5551234567");
  const std::optional<std::string> entry = MakeKeyEntry(buffer, place->recordNumber, 'L');
  ASSERT_TRUE(entry.has_value());
  p.ctx.records.keys.SetEntry(place->entry, *entry);
  WriteRecord(p.ctx.records, place->recordNumber);
  CloseDataFile(p.ctx.records);

  const std::string data = ReadWholeFile(dataPath);
  // Record 2 starts at (2 - 1) * 295, so the file is two records long. Record 1 was not written,
  // and the gap it leaves reads as zero bytes.
  ASSERT_EQ(data.size(), 590u);
  EXPECT_EQ(data.substr(0, 295), std::string(295, '\0'));
  EXPECT_EQ(data.substr(295), std::string(buffer.data(), buffer.size()));
  EXPECT_EQ(data.substr(295 + 20, 5), "Smith");

  const std::string keyPath = p.directory.File("ADDRIBOX.KEY");
  SaveKeyTable(p.ctx.records, keyPath);
  EXPECT_EQ(ReadWholeFile(keyPath).substr(7 + 33 * 2, 33),
            EntryOf("Smith, John", "5551234567", "  2"));
}

TEST(DataFile, ReadingPastTheEndGivesZeroBytes) {
  TestProgram p;
  const std::string path = p.directory.File("ADDRIBOX.DAT");
  WriteWholeFile(path, std::string(295, 'a') + "bcdef");  // one record and five bytes
  ASSERT_TRUE(OpenDataFile(p.ctx.records, path));

  // Filling with x beforehand shows that the zero bytes come from the read and not from what the
  // buffer held.
  p.ctx.records.buffer.fill('x');
  ReadRecord(p.ctx.records, 7);
  EXPECT_EQ(std::string(p.ctx.records.buffer.data(), 295), std::string(295, '\0'));

  ReadRecord(p.ctx.records, 2);
  // Record 2 starts at byte 295 and has five bytes in the file; the other 290 are filled up with
  // zeros.
  EXPECT_EQ(std::string(p.ctx.records.buffer.data(), 295), "bcdef" + std::string(290, '\0'));

  ReadRecord(p.ctx.records, 1);
  EXPECT_EQ(std::string(p.ctx.records.buffer.data(), 295), std::string(295, 'a'));
  EXPECT_EQ(DataFileLength(p.ctx.records), 300);
}

TEST(DataFile, WriteLengthensTheFileAndReadsBack) {
  TestProgram p;
  ASSERT_TRUE(OpenDataFile(p.ctx.records, p.directory.File("ADDRIBOX.DAT")));
  // Writing record 800 first brings the file to full length at once; 1 and 5 then go into the gap.
  // The fill letters are U, B and F, so a record in the wrong place would be noticed, and bytes 0
  // and 294 check both its ends.
  for (int n : {800, 1, 5}) {
    p.ctx.records.buffer.fill(static_cast<char>('A' + n % 26));
    WriteRecord(p.ctx.records, n);
  }
  EXPECT_EQ(DataFileLength(p.ctx.records), 800LL * 295);
  for (int n : {800, 1, 5}) {
    ReadRecord(p.ctx.records, n);
    EXPECT_EQ(p.ctx.records.buffer[0], 'A' + n % 26);
    EXPECT_EQ(p.ctx.records.buffer[294], 'A' + n % 26);
  }
}

TEST(DataFile, RecordNumbersOutsideOneToEightHundredAreRefused) {
  TestProgram p;
  const std::string path = p.directory.File("ADDRIBOX.DAT");
  ASSERT_TRUE(OpenDataFile(p.ctx.records, path));
  for (int n : {0, -1, 801, 30000}) {
    EXPECT_EQ(ErrorOf([&] { WriteRecord(p.ctx.records, n); }), kErrorBadRecordNumber) << n;
    EXPECT_EQ(ErrorOf([&] { ReadRecord(p.ctx.records, n); }), kErrorBadRecordNumber) << n;
  }
  // A refused write must leave the file empty, so the number has to be checked before anything is
  // written.
  EXPECT_EQ(DataFileLength(p.ctx.records), 0);
}

TEST(DataFile, ASecondOpeningFindsTheFileLocked) {
  TestProgram first;
  // Both programs live in one process, where classic fcntl record locks would not shut each other
  // out; the test calls for a lock that holds between two openings.
  TestProgram second;
  const std::string path = first.directory.File("ADDRIBOX.DAT");
  ASSERT_TRUE(OpenDataFile(first.ctx.records, path));
  EXPECT_TRUE(OpenDataFile(first.ctx.records, path));  // its own lock does not keep it out
  EXPECT_FALSE(OpenDataFile(second.ctx.records, path));
  // A refused opening leaves no descriptor behind. Closing the first program's file frees the
  // lock, so the later attempt works.
  EXPECT_EQ(second.ctx.records.dataFd.Get(), -1);
  CloseDataFile(first.ctx.records);
  EXPECT_EQ(first.ctx.records.dataFd.Get(), -1);
  EXPECT_TRUE(OpenDataFile(second.ctx.records, path));
}

// ---- the table ----------------------------------------------------------

TEST(KeyTableOps, RecordNumberOfReadsTheLastThreeColumns) {
  KeyTable t;
  t.SetEntry(3, EntryOf("Seven", "", "  7"));
  t.SetEntry(4, EntryOf("Forty-two", "", " 42"));
  t.SetEntry(5, EntryOf("Last", "", "800"));
  // Zero can stand for no number because record numbers start at 1.
  EXPECT_EQ(RecordNumberOf(t, 2), 0);  // blank
  EXPECT_EQ(RecordNumberOf(t, 3), 7);
  EXPECT_EQ(RecordNumberOf(t, 4), 42);
  EXPECT_EQ(RecordNumberOf(t, 5), 800);
}

TEST(KeyTableOps, FirstFreeEntryNeverGivesEntryOne) {
  EXPECT_EQ(FirstFreeEntry(KeyTable{}), 2);
  EXPECT_EQ(FirstFreeEntry(TableOfNames(3)), 5);
  EXPECT_EQ(FirstFreeEntry(TableOfNames(799)), 0);
}

TEST(KeyTableOps, AllocateEntryTriesTheCandidatesInOrder) {
  struct Case {
    const char* what;
    KeyTable table;
    int entry, recordNumber;
  };
  KeyTable numbers45;
  Put(numbers45, 2, "Adams", 4);
  Put(numbers45, 3, "Baker", 5);
  KeyTable numbers27;
  Put(numbers27, 2, "Adams", 2);
  Put(numbers27, 3, "Baker", 7);
  // Every number from the free entry on is carried (some by free entries):
  // the second pass finds 3.
  KeyTable wraps;
  Put(wraps, 2, "Adams", 2);
  Put(wraps, 3, "Baker", 4);
  // Entries 4 to 799 have blank names but carry numbers 5 to 800, and these count as taken. With 2
  // and 4 held by names, the search starts at 4, the free entry's own number, runs up to 800
  // without success and then finds 3 on the second pass.
  for (int k = 4; k <= 799; ++k) wraps.SetEntry(k, EntryOf("", "", RightAligned(k + 1)));

  const Case cases[] = {
      {"empty table", KeyTable{}, 2, 2},
      {"numbers follow entries", TableOfNames(2), 4, 4},
      {"entry's own number carried", numbers45, 4, 6},
      {"entry's own number free", numbers27, 4, 4},
      {"second pass", wraps, 4, 3},
  };
  for (const Case& c : cases) {
    const std::optional<Allocation> got = AllocateEntry(c.table);
    ASSERT_TRUE(got.has_value()) << c.what;
    EXPECT_EQ(got->entry, c.entry) << c.what;
    EXPECT_EQ(got->recordNumber, c.recordNumber) << c.what;
  }
}

TEST(KeyTableOps, SevenHundredNinetyNineNamesAreFull) {
  EXPECT_FALSE(AllocateEntry(TableOfNames(799)).has_value());
}

TEST(KeyTableOps, OnlyRecordNumberTwoUnusedCountsAsFull) {
  KeyTable t;
  // Entries 2 to 799 carry numbers 3 to 800, so entry 800 is free and 2 is the one unused number
  // from 2 up. The second pass does not offer 2, so the allocation gives nothing.
  for (int k = 2; k <= 799; ++k) Put(t, k, "Name" + std::to_string(k), k + 1);
  ASSERT_EQ(FirstFreeEntry(t), 800);
  EXPECT_FALSE(AllocateEntry(t).has_value());
}

TEST(KeyTableOps, RemoveEntryTwoOfThreeNames) {
  KeyTable t;
  Put(t, 2, "Adams", 2);
  Put(t, 3, "Baker", 3);
  Put(t, 4, "Clark", 4);
  // The entries behind move up by one, keeping their own record numbers, and the last place in use
  // turns blank.
  RemoveEntry(t, 2);
  EXPECT_EQ(t.EntryText(2), EntryOf("Baker", "5551234567", "  3"));
  EXPECT_EQ(t.EntryText(3), EntryOf("Clark", "5551234567", "  4"));
  EXPECT_EQ(t.EntryText(4), std::string(33, ' '));
  EXPECT_EQ(t.EntryText(1), std::string(33, ' '));
}

TEST(KeyTableOps, RemoveEntryOfAFullTableBlanksTheLast) {
  KeyTable t = TableOfNames(799);
  // Entry 800 is the last, with nothing behind it to move up, so it has to be blanked and not
  // overwritten from a following entry.
  RemoveEntry(t, 800);
  EXPECT_EQ(t.EntryText(800), std::string(33, ' '));
  EXPECT_EQ(t.EntryText(799), TableOfNames(799).EntryText(799));
  RemoveEntry(t, 2);
  EXPECT_EQ(t.EntryText(2), TableOfNames(799).EntryText(3));
  // Two removals leave 797 names in entries 2 to 798.
  EXPECT_EQ(FirstFreeEntry(t), 799);
}

TEST(KeyTableOps, MakeKeyEntryComposesTheListedName) {
  struct Case {
    const char* first;
    const char* last;
    char sortChoice;
    std::optional<std::string> name;
  };
  // Last name first keeps its comma even without a first name, but has none when the last name is
  // missing, and strips blanks around both names. First name first joins the two with one blank,
  // so an empty first name leaves that blank in front. Twenty columns cut Richardson-Whitfield off
  // before its comma.
  const Case cases[] = {
      {"John", "Smith", 'L', "Smith, John"},
      {"John", "Smith", 'F', "John Smith"},
      {"", "Smith", 'L', "Smith,"},
      {"Cher", "", 'L', "Cher"},
      {"Anne", "Richardson-Whitfield", 'L', "Richardson-Whitfield"},
      {"", "Smith", 'F', " Smith"},
      {"  John", "  Smith  ", 'L', "Smith, John"},
      {"John", "Smith", 'x', "Smith, John"},  // anything but F lists last name first
      {"", "", 'L', std::nullopt},
      {"", "", 'F', std::nullopt},
  };
  for (const Case& c : cases) {
    NameRecord record;
    record.fill(' ');
    SetField(record, name_field::kFirstName, c.first);
    SetField(record, name_field::kLastName, c.last);
    SetField(record, name_field::kPhone1, "   5551234");
    const std::optional<std::string> entry = MakeKeyEntry(record, 7, c.sortChoice);
    if (!c.name) {
      EXPECT_FALSE(entry.has_value()) << c.first << "/" << c.last;
      continue;
    }
    ASSERT_TRUE(entry.has_value()) << c.first << "/" << c.last;
    EXPECT_EQ(*entry, EntryOf(*c.name, "   5551234", "  7")) << c.first << "/" << c.last;
  }
}

TEST(KeyTableOps, FieldsArePaddedOrCut) {
  NameRecord record;
  // Zero bytes beforehand show that the third column of the title is really written as a blank.
  record.fill('\0');
  SetField(record, name_field::kState, "Texas");
  SetField(record, name_field::kTitle, "Dr");
  EXPECT_EQ(GetField(record, name_field::kState), "Te");
  EXPECT_EQ(GetField(record, name_field::kTitle), "Dr ");
  record[name_field::kReserved.offset] = 'R';
  // Blanking covers bytes 0 to 293 and stops short of the reserved byte 294.
  BlankRecordFields(record);
  EXPECT_EQ(std::string(record.data(), 294), std::string(294, ' '));
  EXPECT_EQ(record[294], 'R');
}

// ---- the table-full notice ---------------------------------------------

TEST(TableFullNotice, BlinksBeepsTwicePausesAndRestoresTheScreen) {
  TestProgram p;
  WriteTextAt(p.ctx.ui, 10, 24, "the list underneath");
  const ScreenImage before = p.ctx.ui.screen.cells;
  // The key arrives at second 4: the first pause runs its full three seconds, so the key falls
  // into the second.
  p.console.Type("q", 4.0);  // ends the second pause after one of its five seconds

  ShowTableFullNotice(p.ctx.ui);

  int beeps = 0;
  for (const auto& sound : p.console.sounds) beeps += sound.beep ? 1 : 0;
  EXPECT_EQ(beeps, 2);
  EXPECT_EQ(p.console.sounds.size(), 2u);
  ASSERT_EQ(p.console.pauses.size(), 2u);
  EXPECT_EQ(p.console.pauses[0].seconds, 3);
  EXPECT_FALSE(p.console.pauses[0].endedByKey);
  EXPECT_EQ(p.console.pauses[1].seconds, 5);
  EXPECT_TRUE(p.console.pauses[1].endedByKey);
  EXPECT_EQ(p.console.pauses[1].waited, 1);
  EXPECT_TRUE(p.console.KeyWaiting());  // the key that ended the pause stays

  // The notice is gone from the live screen by now, so it is checked on the picture the console
  // kept at the first pause.
  const ScreenImage& shown = p.console.pauses[0].shown;
  const uint8_t blinking = AttributeOf(15 + 16, 0), bright = AttributeOf(15, 0);
  // Codes 213 and 190 are the frame's upper left and lower right corners, which puts the window at
  // rows 9 to 12 and columns 15 to 70.
  EXPECT_EQ(shown[CellOffset(9, 15)], 213);
  EXPECT_EQ(shown[CellOffset(12, 70)], 190);
  EXPECT_EQ(TextOf(shown, 9, 16, 3), std::string(3, char(205)));  // no title
  EXPECT_EQ(AttrOf(shown, 9, 15), blinking);
  EXPECT_EQ(AttrOf(shown, 11, 70), blinking);
  EXPECT_EQ(TextOf(shown, 10, 24, 32), "MAXIMUM NUMBER OF NAMES REACHED.");
  EXPECT_EQ(TextOf(shown, 11, 20, 47), "You Must Delete Names Before Adding New Records");
  EXPECT_EQ(AttrOf(shown, 10, 24), bright);
  EXPECT_EQ(AttrOf(shown, 11, 66), bright);
  EXPECT_EQ(p.console.pauses[1].shown, shown);

  // The text written at the start lay under the first line of the message, so a window that was
  // not taken away cleanly would show here.
  EXPECT_EQ(p.ctx.ui.screen.cells, before);
}
