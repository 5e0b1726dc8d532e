// What the list, the menus and the dialogs over it are given of the
// program. The program context holds one, built from its own parts.
#pragma once

#include "browser/list_position.h"
#include "printing/printing_context.h"
#include "records/config_record.h"
#include "records/record_model.h"
#include "records/records_context.h"
#include "resident/resident_frame.h"
#include "toolkit/ui.h"

struct BrowserContext {
  Ui& ui;
  RecordStore& records;
  ConfigState& config;
  ListState& list;
  platform::ResidentFrame& frame;  // asked whether the resident copy may go
  RecordsContext& forRecords;      // the ordering of the names
  PrintingContext& forPrinting;    // the print menu's printing
};
