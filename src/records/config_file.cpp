#include "records/config_file.h"

#include <algorithm>
#include <array>

#include "base/errors.h"
#include "files/files.h"

void OpenConfigFile(ConfigState& config, const std::string& path) {
  const int fd = platform::OpenRecordFile(path, kPlaceOpenConfigFile);
  config.fd.Reset(fd);
}

void CloseConfigFile(ConfigState& config) { config.fd.Close(); }

void ReadConfigRecord(ConfigState& config) {
  if (platform::FileLength(config.fd.Get(), kPlaceReadConfig) == 0) return;
  // A file shorter than one record replaces only the bytes it has; the
  // rest keep the defaults the reset gave them.
  std::array<char, kConfigRecordSize> record{};
  const size_t got =
      platform::ReadAt(config.fd.Get(), 0, record.data(), record.size(), kPlaceReadConfig);
  std::copy_n(record.begin(), got, config.record.bytes.begin());
}

void WriteConfigRecord(ConfigState& config) {
  platform::WriteAt(config.fd.Get(), 0, config.record.bytes.data(),
                    config.record.bytes.size(), kPlaceWriteConfig);
}
