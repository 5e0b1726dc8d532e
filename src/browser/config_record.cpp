/*
 * Holds the configuration as one block of fixed-width, space-padded fields and moves it between
 * memory and the start of its file. The file must be open before a read or write, and a reset
 * belongs before a read, which may replace only part of the record.
 */
#include "browser/config_record.h"

#include <algorithm>
#include <cstring>

#include "files/files.h"
#include "base/errors.h"
#include "shell/program_context.h"
#include "toolkit/screen.h"

// Copies exactly field.width bytes, so shorter text clears what the field held before and
// neighbouring fields stay untouched.
void ConfigRecord::Set(FieldSpan field, std::string_view text) {
  const std::string padded = PadRight(text, field.width);
  std::memcpy(bytes.data() + field.offset, padded.data(), static_cast<size_t>(field.width));
}

void ResetConfigRecord(ConfigRecord& record) {
  record.bytes.fill(' ');
  record.Set(config_field::kConfirmDelete, "Y");
  record.Set(config_field::kSortOn, "L");
}

void OpenConfigFile(ProgramContext& ctx, const std::string& path) {
  // Opened before the old descriptor is closed, so if this throws, the configuration keeps the one
  // it had.
  const int fd = platform::OpenRecordFile(path, kPlaceOpenConfigFile);
  platform::CloseFile(ctx.config.fd);
  ctx.config.fd = fd;
}

void CloseConfigFile(ProgramContext& ctx) { platform::CloseFile(ctx.config.fd); }

void ReadConfigRecord(ProgramContext& ctx) {
  if (platform::FileLength(ctx.config.fd, kPlaceReadConfig) == 0) return;
  // A file shorter than one record replaces only the bytes it has; the
  // rest keep the defaults the reset gave them.
  std::array<char, kConfigRecordSize> record{};
  const size_t got =
      platform::ReadAt(ctx.config.fd, 0, record.data(), record.size(), kPlaceReadConfig);
  std::copy_n(record.begin(), got, ctx.config.record.bytes.begin());
}

void WriteConfigRecord(ProgramContext& ctx) {
  platform::WriteAt(ctx.config.fd, 0, ctx.config.record.bytes.data(),
                    ctx.config.record.bytes.size(), kPlaceWriteConfig);
}
