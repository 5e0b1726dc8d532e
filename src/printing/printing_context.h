// What printing is given of the program: the toolkit for its notice, the
// key table and record buffer it reads, the printer, and the window that
// asks the user about an error met while printing. The program context
// holds one.
#pragma once

#include <cstdint>
#include <functional>

#include "printers/printer.h"
#include "records/record_model.h"
#include "toolkit/ui.h"

// The printer error window: true to retry the call that failed, false to
// give up the run. An error other than the printer's may end the program.
using PrinterErrorWindow = std::function<bool(int16_t number, int16_t place)>;

struct PrintingContext {
  Ui& ui;
  RecordStore& records;
  platform::Printer& printer;
  PrinterErrorWindow printerError;
};
