// The program-wide data, gathered in one context that the shell's
// procedures get by reference, so that a test can build a fresh program.
// It owns every part; each layer below is given only its own context, a
// small struct of references to the parts it uses (the toolkit's is Ui).
#pragma once

#include <array>
#include <string>

#include "browser/browser_context.h"
#include "browser/list_position.h"
#include "printers/printer.h"
#include "printing/printing_context.h"
#include "records/config_record.h"
#include "records/record_form.h"
#include "records/record_model.h"
#include "records/records_context.h"
#include "resident/resident_frame.h"
#include "shell/error_screens.h"
#include "shell/loading.h"
#include "shell/popup_sync.h"
#include "shell/startup.h"
#include "terminal/console.h"
#include "toolkit/ui.h"

struct ProgramContext {
  ProgramContext(platform::Console& console, platform::ResidentFrame& frame,
                 platform::Printer& printer)
      : ui(console), frame(frame), printer(printer) {}

  // The toolkit: console, cell buffer, colours, dialog window, field editor.
  Ui ui;

  platform::ResidentFrame& frame;
  platform::Printer& printer;

  // Start-up (fixed for the run).
  StartupOptions options;
  std::string programDirectory;  // the executable's directory, ends with "/"
  SavedScreen bannerScreen;

  // Records and files.
  std::array<FormField, kFormFields> formLayout{};
  RecordStore records;
  ConfigState config;
  FileNames files;
  VdirGlance vdirGlance;  // the vdir after the last pop-up's sync

  // The list window.
  ListState list;

  // What each layer below is given of the above. Printing reaches the
  // printer error window through the callback; the rest it does not see.
  RecordsContext forRecords{ui, records, config, formLayout, options.noSort};
  PrintingContext forPrinting{ui, records, printer, [this](int16_t number, int16_t place) {
                                return PrinterErrorScreen(*this, number, place);
                              }};
  BrowserContext forBrowser{ui, records, config, list, frame, forRecords, forPrinting};

  // Built once; the layers' contexts refer to this one's parts.
  ProgramContext(const ProgramContext&) = delete;
  ProgramContext& operator=(const ProgramContext&) = delete;
};
