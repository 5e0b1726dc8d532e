// Name records, key entries, the key table and the data file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

constexpr int kRecordSize = 295;
constexpr int kKeyEntrySize = 33;
constexpr int kTableEntries = 800;
constexpr int kKeyBlockSize = (kTableEntries + 1) * kKeyEntrySize;  // 26,433
constexpr int kKeyFileHeaderSize = 7;
constexpr int kKeyFileLengthOffset = 5;  // the 16-bit length of the block
constexpr int kKeyFileSize = kKeyFileHeaderSize + kKeyBlockSize + 1;  // 26,441
constexpr uint8_t kKeyFileMarker = 253;
constexpr uint8_t kKeyFileEnd = 26;

// A field of a fixed-layout record: byte offset and width.
struct FieldSpan {
  int offset;
  int width;
};

// The NameRecord, in file order.
namespace name_field {
constexpr FieldSpan kFirstName{0, 20};
constexpr FieldSpan kLastName{20, 40};
constexpr FieldSpan kTitle{60, 3};
constexpr FieldSpan kStreet{63, 40};
constexpr FieldSpan kSuite{103, 40};
constexpr FieldSpan kCity{143, 40};
constexpr FieldSpan kState{183, 2};
constexpr FieldSpan kZip{185, 9};
constexpr FieldSpan kPhone1{194, 10};
constexpr FieldSpan kPhone2{204, 10};
constexpr FieldSpan kNotes1{214, 40};
constexpr FieldSpan kNotes2{254, 40};
constexpr FieldSpan kReserved{294, 1};
// The twelve text fields (everything but the reserved byte) are bytes 0-293.
constexpr int kTextBytes = 294;
}  // namespace name_field

// Columns of a key entry (0-based offsets within its 33 bytes).
namespace key_column {
constexpr FieldSpan kName{0, 20};
constexpr FieldSpan kPhone{20, 10};
constexpr FieldSpan kAreaCode{20, 3};
constexpr FieldSpan kExchange{23, 3};
constexpr FieldSpan kLine{26, 4};
constexpr FieldSpan kRecordNumber{30, 3};
}  // namespace key_column

using NameRecord = std::array<char, kRecordSize>;

// The key table: one block of 801 entries of 33 bytes; entry k (1-800)
// lies at offset 33 * k, the first 33 bytes are unused spaces. This block
// is exactly what the key file holds after its header.
struct KeyTable {
  std::array<char, kKeyBlockSize> block;
  KeyTable() { block.fill(' '); }
  char* Entry(int k) { return block.data() + kKeyEntrySize * k; }
  const char* Entry(int k) const { return block.data() + kKeyEntrySize * k; }
  std::string_view EntryText(int k) const { return {Entry(k), kKeyEntrySize}; }
  void SetEntry(int k, std::string_view entry);  // padded or cut to 33
};

// The records subsystem's data: the table, the one record buffer and the
// open data file (with the lock that keeps a second copy out).
struct RecordStore {
  KeyTable keys;
  NameRecord buffer;
  platform::UniqueFd dataFd;
  RecordStore() { buffer.fill(' '); }
};

std::string GetField(const NameRecord& record, FieldSpan field);
void SetField(NameRecord& record, FieldSpan field, std::string_view text);  // padded or cut
// The twelve text fields to spaces; the reserved byte is left alone.
void BlankRecordFields(NameRecord& record);

// Whether an entry is free: its name columns are all spaces.
bool IsFreeEntry(const KeyTable& table, int k);

// The key file.
void LoadKeyTable(RecordStore& records, const std::string& path);
// The table of a key file's bytes, into `table`; bytes that are no key
// table raise the bad-file-mode error and leave `table` as it was.
void LoadKeyTableFrom(KeyTable& table, std::string_view bytes);
// Where record n begins in the data file.
long long RecordOffset(int recordNumber);
void SaveKeyTable(RecordStore& records, const std::string& path);
// The bytes SaveKeyTable writes for a table.
std::string KeyFileBytes(const KeyTable& table);

// The data file. OpenDataFile returns false when another copy of the
// program holds the files (the data file is locked).
bool OpenDataFile(RecordStore& records, const std::string& path);
void CloseDataFile(RecordStore& records);
void ReadRecord(RecordStore& records, int recordNumber);
void WriteRecord(RecordStore& records, int recordNumber);
// Flushes the records written to the disk: a key table that points to them
// is saved only after this.
void FlushDataFile(RecordStore& records);
// The data file's length in bytes.
long long DataFileLength(RecordStore& records);

int RecordNumberOf(const KeyTable& table, int k);  // 0 for a blank entry
int FirstFreeEntry(const KeyTable& table);         // 0 when none
struct Allocation {
  int entry;
  int recordNumber;
};
std::optional<Allocation> AllocateEntry(const KeyTable& table);
// The name as the list shows it, before its columns cut it: "Last, First"
// (or "First Last" for the sort choice F); "" for a record without a name.
std::string ListedForm(const NameRecord& record, char sortChoice);
std::optional<std::string> MakeKeyEntry(const NameRecord& record, int recordNumber,
                                        char sortChoice);
void RemoveEntry(KeyTable& table, int k);
