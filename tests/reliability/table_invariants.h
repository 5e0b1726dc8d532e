// The invariants of the key table and of the files, as checks that say
// what is broken ("" when nothing is). Shared by the reliability tests and
// the fuzz targets.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/record_model.h"

namespace reliability {

// Entry 1 blank, the names in one unbroken run from entry 2, each used
// entry with its own record number 1-800.
inline std::string BrokenTableInvariant(const KeyTable& table) {
  if (!IsFreeEntry(table, 1)) return "entry 1 holds a name";
  std::array<bool, kTableEntries + 1> carried{};
  int firstFree = 0;
  for (int k = 2; k <= kTableEntries; ++k) {
    if (IsFreeEntry(table, k)) {
      if (firstFree == 0) firstFree = k;
      continue;
    }
    if (firstFree != 0) {
      return "entry " + std::to_string(k) + " holds a name after the free entry " +
             std::to_string(firstFree);
    }
    const int number = RecordNumberOf(table, k);
    if (number < 1 || number > kTableEntries) {
      return "entry " + std::to_string(k) + " carries no record number 1-800: '" +
             std::string(table.EntryText(k)) + "'";
    }
    if (carried[number]) {
      return "record number " + std::to_string(number) + " carried twice (entry " +
             std::to_string(k) + ")";
    }
    carried[number] = true;
  }
  return "";
}

// A key file as the program saves it: 26,441 bytes, marker, length word,
// the block, the end byte; and the table in it keeps the invariants.
inline std::string BrokenKeyFile(std::string_view bytes, KeyTable* table = nullptr) {
  if (bytes.size() != static_cast<size_t>(kKeyFileSize)) {
    return "key file of " + std::to_string(bytes.size()) + " bytes";
  }
  if (static_cast<uint8_t>(bytes[0]) != kKeyFileMarker) return "key file without its marker";
  const int length = static_cast<uint8_t>(bytes[kKeyFileLengthOffset]) |
                     (static_cast<uint8_t>(bytes[kKeyFileLengthOffset + 1]) << 8);
  if (length != kKeyBlockSize) return "key file length word " + std::to_string(length);
  if (static_cast<uint8_t>(bytes.back()) != kKeyFileEnd) return "key file without its end byte";
  KeyTable loaded;
  bytes.substr(kKeyFileHeaderSize, kKeyBlockSize).copy(loaded.block.data(), kKeyBlockSize);
  if (table != nullptr) *table = loaded;
  const std::string broken = BrokenTableInvariant(loaded);
  return broken.empty() ? "" : "key file: " + broken;
}

// Record n of a data file's bytes, with zero bytes past its end.
inline NameRecord RecordOfDataFile(std::string_view data, int recordNumber) {
  NameRecord record;
  record.fill('\0');
  const size_t offset = static_cast<size_t>(recordNumber - 1) * kRecordSize;
  if (offset < data.size()) data.substr(offset, kRecordSize).copy(record.data(), kRecordSize);
  return record;
}

// Every name of the table is readable: its record lies wholly in the data
// file and gives that very entry (built with either sort choice, since the
// choice in force when the entry was made is not kept).
inline std::string BrokenRecords(const KeyTable& table, std::string_view data) {
  for (int k = 2; k <= kTableEntries && !IsFreeEntry(table, k); ++k) {
    const int number = RecordNumberOf(table, k);
    if (static_cast<size_t>(number) * kRecordSize > data.size()) {
      return "entry " + std::to_string(k) + ": record " + std::to_string(number) +
             " lies past the end of the data file";
    }
    const NameRecord record = RecordOfDataFile(data, number);
    const std::string entry(table.EntryText(k));
    if (MakeKeyEntry(record, number, 'L') != entry && MakeKeyEntry(record, number, 'F') != entry) {
      return "entry " + std::to_string(k) + " '" + entry + "' does not match record " +
             std::to_string(number);
    }
  }
  return "";
}

}  // namespace reliability
