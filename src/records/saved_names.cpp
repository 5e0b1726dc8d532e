#include "records/saved_names.h"

#include <algorithm>
#include <cstring>

#include "base/errors.h"
#include "base/unique_fd.h"
#include "files/files.h"

namespace {

constexpr int kReadings = 4;
constexpr long long kDataBytes = static_cast<long long>(kTableEntries) * kRecordSize;

std::string WholeFile(int fd, long long limit, int16_t place) {
  std::string bytes(static_cast<size_t>(std::min(platform::FileLength(fd, place), limit)), '\0');
  bytes.resize(platform::ReadAt(fd, 0, bytes.data(), bytes.size(), place));
  return bytes;
}

}  // namespace

SavedNames ReadSavedNames(const std::string& keyFile, const std::string& dataFile,
                          const std::function<void()>& betweenFiles) {
  SavedNames saved;
  for (int reading = 1;; ++reading) {
    saved = SavedNames{};
    const platform::UniqueFd keys(platform::OpenExistingForReading(keyFile, kPlaceLoadKeyTable));
    if (keys.IsOpen()) {
      saved.keyFileThere = true;
      LoadKeyTableFrom(saved.keys, WholeFile(keys.Get(), kKeyFileHeaderSize + kKeyBlockSize,
                                             kPlaceLoadKeyTable));
    }
    if (betweenFiles) betweenFiles();
    const platform::UniqueFd data(platform::OpenExistingForReading(dataFile, kPlaceOpenDataFile));
    if (data.IsOpen()) {
      saved.dataFileThere = true;
      saved.heldByAnother = platform::IsLockedByAnother(data.Get());
      saved.data = WholeFile(data.Get(), kDataBytes, kPlaceReadRecord);
    }
    const bool sameKeyFile = keys.IsOpen() ? platform::StillNames(keyFile, keys.Get())
                                           : !platform::UniqueFd(platform::OpenExistingForReading(
                                                                     keyFile, kPlaceLoadKeyTable))
                                                  .IsOpen();
    if (sameKeyFile || reading == kReadings) return saved;
  }
}

NameRecord SavedRecord(const SavedNames& saved, int recordNumber) {
  NameRecord record;
  record.fill('\0');
  const long long offset = RecordOffset(recordNumber);
  if (recordNumber >= 1 && offset < static_cast<long long>(saved.data.size())) {
    const size_t there = std::min(record.size(), saved.data.size() - static_cast<size_t>(offset));
    std::memcpy(record.data(), saved.data.data() + offset, there);
  }
  return record;
}
