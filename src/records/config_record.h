// The configuration record: the user's defaults, record 1 of the
// configuration file (64 bytes). Its layout lives here, beside the name
// record's, because the record form and deleting read it; the file's
// operations and the dialog that edits it are the browser's
// (records/config_file.h, browser/defaults_dialog.h).
#pragma once

#include <array>
#include <string>

#include "base/unique_fd.h"
#include "records/record_model.h"

constexpr int kConfigRecordSize = 64;

namespace config_field {
constexpr FieldSpan kCity{0, 40};
constexpr FieldSpan kState{40, 2};
constexpr FieldSpan kZip{42, 9};
constexpr FieldSpan kAreaCode{51, 3};
constexpr FieldSpan kConfirmDelete{54, 1};
constexpr FieldSpan kSortOn{55, 1};
constexpr FieldSpan kSpare{56, 8};
}  // namespace config_field

struct ConfigRecord {
  std::array<char, kConfigRecordSize> bytes;
  ConfigRecord() { bytes.fill(' '); }
  std::string Get(FieldSpan field) const { return {bytes.data() + field.offset, size_t(field.width)}; }
  void Set(FieldSpan field, std::string_view text);  // padded or cut
  char ConfirmDelete() const { return bytes[config_field::kConfirmDelete.offset]; }
  char SortOn() const { return bytes[config_field::kSortOn.offset]; }
};

struct ConfigState {
  ConfigRecord record;
  platform::UniqueFd fd;  // the open configuration file
};

// Every field to its default: blanks, "Y" (confirm deletions) and "L"
// (last name first).
void ResetConfigRecord(ConfigRecord& record);
