/*
 * Stores text in the fixed-width fields of the configuration record. Padding to the field width
 * keeps bytes of a longer earlier value from remaining.
 */
#include "records/config_record.h"

#include <cstring>

#include "base/text.h"

void ConfigRecord::Set(FieldSpan field, std::string_view text) {
  const std::string padded = PadRight(text, field.width);
  std::memcpy(bytes.data() + field.offset, padded.data(), static_cast<size_t>(field.width));
}

void ResetConfigRecord(ConfigRecord& record) {
  record.bytes.fill(' ');
  record.Set(config_field::kConfirmDelete, "Y");
  record.Set(config_field::kSortOn, "L");
}
