#include "records/record_model.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "base/errors.h"
#include "base/text.h"
#include "files/files.h"

namespace {

constexpr int kFirstNameEntry = 2;  // entry 1 is the blank sentinel
constexpr int kHighestRecordNumber = kTableEntries;

std::string_view NameColumns(const KeyTable& table, int k) {
  return table.EntryText(k).substr(key_column::kName.offset, key_column::kName.width);
}

std::string_view RecordNumberColumns(const KeyTable& table, int k) {
  return table.EntryText(k).substr(key_column::kRecordNumber.offset,
                                   key_column::kRecordNumber.width);
}

// The record number exactly as a key entry carries it: '  5', ' 42', '800'.
std::string RecordNumberText(int recordNumber) {
  std::string digits = std::to_string(recordNumber);
  // At most three digits may come in: the subtraction is unsigned, so a fourth digit would make
  // the count of spaces wrap to a huge number.
  return std::string(key_column::kRecordNumber.width - digits.size(), ' ') + digits;
}

// The number that columns 31-33 carry in their right-aligned form, else 0.
// Only this form counts: '007' and '7  ' carry no number.
int CarriedNumber(std::string_view columns) {
  size_t start = 0;
  while (start < columns.size() && columns[start] == ' ') ++start;
  if (start == columns.size()) return 0;
  int value = 0;
  for (size_t i = start; i < columns.size(); ++i) {
    if (columns[i] < '0' || columns[i] > '9') return 0;
    value = value * 10 + (columns[i] - '0');
  }
  // Writing the value back and comparing catches leading zeros: '042' gives 42, whose text is '
  // 42', so the result is 0.
  return RecordNumberText(value) == columns ? value : 0;
}

bool IsBlankEntry(const KeyTable& table, int k) { return IsAllSpaces(table.EntryText(k)); }

// A table that the program itself could have saved: entry 1 without a name,
// the names in one run from entry 2, each with its own record number 1-800.
bool IsSavedKeyTable(const KeyTable& table) {
  if (!IsFreeEntry(table, 1)) return false;
  std::array<bool, kHighestRecordNumber + 1> carried{};
  bool runEnded = false;
  for (int k = kFirstNameEntry; k <= kTableEntries; ++k) {
    if (IsFreeEntry(table, k)) {
      runEnded = true;
      continue;
    }
    if (runEnded) return false;
    const int number = CarriedNumber(RecordNumberColumns(table, k));
    if (number < 1 || number > kHighestRecordNumber || carried[static_cast<size_t>(number)])
      return false;
    carried[static_cast<size_t>(number)] = true;
  }
  return true;
}

// Number 0, which RecordNumberOf gives for a blank entry, is refused here before it can turn into
// a negative file offset.
void CheckRecordNumber(int recordNumber, int16_t place) {
  if (recordNumber < 1 || recordNumber > kHighestRecordNumber) {
    RaiseError(kErrorBadRecordNumber, place);
  }
}

}  // namespace

// Records lie back to back with number 1 at offset 0, so record 3 begins at byte 590.
long long RecordOffset(int recordNumber) {
  return static_cast<long long>(recordNumber - 1) * kRecordSize;
}

// A k outside 1-800 is ignored, which also keeps the unused first 33 bytes of the block as they
// are. RemoveEntry blanks an entry by passing empty text.
void KeyTable::SetEntry(int k, std::string_view entry) {
  if (k < 1 || k > kTableEntries) return;
  const std::string padded = PadRight(entry, kKeyEntrySize);
  std::memcpy(Entry(k), padded.data(), kKeyEntrySize);
}

// The text comes back at full width with its padding; MakeKeyEntry trims the names itself.
std::string GetField(const NameRecord& record, FieldSpan field) {
  return std::string(record.data() + field.offset, static_cast<size_t>(field.width));
}

// Padding to the full width overwrites whatever a longer earlier value left in the field.
void SetField(NameRecord& record, FieldSpan field, std::string_view text) {
  const std::string padded = PadRight(text, field.width);
  std::memcpy(record.data() + field.offset, padded.data(), static_cast<size_t>(field.width));
}

void BlankRecordFields(NameRecord& record) {
  std::fill(record.begin(), record.begin() + name_field::kTextBytes, ' ');
}

bool IsFreeEntry(const KeyTable& table, int k) { return IsAllSpaces(NameColumns(table, k)); }

void LoadKeyTable(RecordStore& records, const std::string& path) {
  const std::optional<std::string> file =
      platform::ReadFileIfPresent(path, kKeyFileHeaderSize + kKeyBlockSize, kPlaceLoadKeyTable);
  if (!file) return;  // a first pop-up: the table stays as it is
  LoadKeyTableFrom(records.keys, *file);
}

void LoadKeyTableFrom(KeyTable& table, std::string_view bytes) {
  if (bytes.size() < static_cast<size_t>(kKeyFileHeaderSize) ||
      static_cast<uint8_t>(bytes[0]) != kKeyFileMarker) {
    RaiseError(kErrorBadFileMode, kPlaceLoadKeyTable);
  }
  const int lengthWord = static_cast<uint8_t>(bytes[kKeyFileLengthOffset]) |
                         (static_cast<uint8_t>(bytes[kKeyFileLengthOffset + 1]) << 8);
  const size_t present = bytes.size() - kKeyFileHeaderSize;
  const size_t count = std::min({static_cast<size_t>(lengthWord),
                                 static_cast<size_t>(kKeyBlockSize), present});
  // Loaded into a copy first, so that a file that is no key table leaves
  // the table in memory as it was.
  KeyTable loaded = table;
  std::memcpy(loaded.block.data(), bytes.data() + kKeyFileHeaderSize, count);
  if (!IsSavedKeyTable(loaded)) RaiseError(kErrorBadFileMode, kPlaceLoadKeyTable);
  table = loaded;
}

std::string KeyFileBytes(const KeyTable& table) {
  std::string bytes;
  bytes.reserve(kKeyFileSize);
  bytes += static_cast<char>(kKeyFileMarker);
  bytes.append(4, '\0');  // the two words that readers ignore
  // Low byte first, the order in which LoadKeyTable puts the length together.
  bytes += static_cast<char>(kKeyBlockSize & 0xFF);
  bytes += static_cast<char>(kKeyBlockSize >> 8);
  bytes.append(table.block.data(), table.block.size());
  bytes += static_cast<char>(kKeyFileEnd);
  return bytes;
}

void SaveKeyTable(RecordStore& records, const std::string& path) {
  platform::ReplaceFile(path, KeyFileBytes(records.keys), kPlaceSaveKeyTable);
}

bool OpenDataFile(RecordStore& records, const std::string& path) {
  CloseDataFile(records);  // a lock this copy still held would lock it out
  int fd = platform::OpenRecordFile(path, kPlaceOpenDataFile);
  if (!platform::TryLockExclusive(fd)) {
    platform::CloseFile(fd);
    return false;
  }
  records.dataFd.Reset(fd);
  return true;
}

void FlushDataFile(RecordStore& records) {
  platform::FlushToDisk(records.dataFd.Get(), kPlaceWriteRecord);
}

void CloseDataFile(RecordStore& records) { records.dataFd.Close(); }

void ReadRecord(RecordStore& records, int recordNumber) {
  CheckRecordNumber(recordNumber, kPlaceReadRecord);
  NameRecord record;
  record.fill('\0');  // what lies past the end of the file reads as zero bytes
  platform::ReadAt(records.dataFd.Get(), RecordOffset(recordNumber), record.data(), record.size(),
                   kPlaceReadRecord);
  records.buffer = record;
}

void WriteRecord(RecordStore& records, int recordNumber) {
  CheckRecordNumber(recordNumber, kPlaceWriteRecord);
  platform::WriteAt(records.dataFd.Get(), RecordOffset(recordNumber), records.buffer.data(),
                    records.buffer.size(), kPlaceWriteRecord);
}

long long DataFileLength(RecordStore& records) {
  return platform::FileLength(records.dataFd.Get(), kPlaceReadRecord);
}

// An entry outside 1-800 gives 0 as well, and so does a number not in its right-aligned form. The
// result can be as high as 999; CheckRecordNumber stops those above 800.
int RecordNumberOf(const KeyTable& table, int k) {
  if (k < 1 || k > kTableEntries || IsBlankEntry(table, k)) return 0;
  return CarriedNumber(RecordNumberColumns(table, k));
}

int FirstFreeEntry(const KeyTable& table) {
  for (int k = kFirstNameEntry; k <= kTableEntries; ++k) {
    if (IsFreeEntry(table, k)) return k;
  }
  return 0;
}

std::optional<Allocation> AllocateEntry(const KeyTable& table) {
  const int entry = FirstFreeEntry(table);
  if (entry == 0) return std::nullopt;
  // Every entry counts, named or not, so a number left in a free entry is
  // never handed out twice.
  std::array<bool, kHighestRecordNumber + 1> carried{};
  for (int k = 1; k <= kTableEntries; ++k) {
    const int number = CarriedNumber(RecordNumberColumns(table, k));
    if (number >= 1 && number <= kHighestRecordNumber) carried[static_cast<size_t>(number)] = true;
  }
  for (int candidate = entry; candidate <= kHighestRecordNumber; ++candidate) {
    if (!carried[static_cast<size_t>(candidate)]) return Allocation{entry, candidate};
  }
  // The second pass starts at 3: record numbers 1 and 2 are never reused.
  for (int candidate = 3; candidate <= std::max(entry, 3); ++candidate) {
    if (!carried[static_cast<size_t>(candidate)]) return Allocation{entry, candidate};
  }
  return std::nullopt;
}

std::string ListedForm(const NameRecord& record, char sortChoice) {
  const std::string first = GetField(record, name_field::kFirstName);
  const std::string last = GetField(record, name_field::kLastName);
  std::string name;
  if (sortChoice == 'F') {
    name = TrimBoth(first) + " " + TrimBoth(last);
  } else {
    const size_t start = first.find_first_not_of(' ');
    name = TrimBoth(last) + ", " + (start == std::string::npos ? "" : first.substr(start));
    if (name.starts_with(", ")) name.erase(0, 2);
  }
  if (TrimBoth(name).empty()) return {};
  // Listed columns of spaces only would make the entry count as free, and
  // the name would vanish from the list; such a name starts at its text.
  if (TrimBoth(name.substr(0, key_column::kName.width)).empty()) {
    name.erase(0, name.find_first_not_of(' '));
  }
  return name;
}

std::optional<std::string> MakeKeyEntry(const NameRecord& record, int recordNumber,
                                        char sortChoice) {
  const std::string name = ListedForm(record, sortChoice);
  if (name.empty()) return std::nullopt;
  return PadRight(name, key_column::kName.width) +
         PadRight(GetField(record, name_field::kPhone1), key_column::kPhone.width) +
         RecordNumberText(recordNumber);
}

// Closes the gap, so that the names stay in the single run that IsSavedKeyTable demands. Only the
// table changes; the record stays in the data file.
void RemoveEntry(KeyTable& table, int k) {
  if (k < 1 || k > kTableEntries) return;
  // The ranges overlap, so memmove is needed. For k = 798 two entries, 66 bytes, move down; for k
  // = 800 nothing moves.
  std::memmove(table.Entry(k), table.Entry(k + 1),
               static_cast<size_t>(kTableEntries - k) * kKeyEntrySize);
  // Entry 800 has just been copied to 799; left in place, it would carry the same record number
  // twice and the saved table would be refused on loading.
  table.SetEntry(kTableEntries, "");
}
