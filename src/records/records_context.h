// What the records procedures that use more than one part of the program
// (the record form, deleting, the ordering) are given of it. The program
// context holds one, built from its own parts.
#pragma once

#include <array>

#include "records/config_record.h"
#include "records/record_form.h"
#include "records/record_model.h"
#include "toolkit/ui.h"

struct RecordsContext {
  Ui& ui;
  RecordStore& records;
  ConfigState& config;  // the user's defaults
  std::array<FormField, kFormFields>& formLayout;
  const bool& noSort;   // /NOSORT: the names stay in the order of the file
};
