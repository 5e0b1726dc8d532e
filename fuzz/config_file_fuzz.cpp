// The configuration reader on any bytes, and what the record's values
// drive: the defaults of a new record, the sort choice of its key entry,
// the deletion question and the defaults dialog.
#include <cstdint>

#include "base/errors.h"
#include "base/key_codes.h"
#include "records/config_file.h"
#include "browser/defaults_dialog.h"
#include "fuzz_program.h"
#include "records/delete_record.h"
#include "reliability/table_invariants.h"

namespace {

// Adds one record through the form: a first name, then Enter on every field.
void AddThroughTheForm(fuzz::FuzzProgram& program) {
  ProgramContext& ctx = program.ctx;
  program.Type("Ann\r");
  for (int i = 2; i <= kFormFields; ++i) program.Type("\r");
  program.Type("\r\r\r");  // fields that offer themselves again take an Enter more
  const ScreenImage screen = ctx.ui.screen.cells;
  try {
    RecordForm(ctx.forRecords, FormMode::Add, 0);
  } catch (const platform::OutOfKeys&) {
    return;  // a field still refuses its value: nothing was stored
  }
  fuzz::Require(screen == ctx.ui.screen.cells, "the form did not give the screen back");
  program.console.keys.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzProgram program;
  ProgramContext& ctx = program.ctx;
  fuzz::WriteInputFile(ctx.files.configFile, data, size);
  OpenConfigFile(ctx.config, ctx.files.configFile);
  ResetConfigRecord(ctx.config.record);
  ReadConfigRecord(ctx.config);
  if (size > 0) {
    const size_t compared = std::min<size_t>(size, kConfigRecordSize);
    fuzz::Require(std::equal(data, data + compared,
                             reinterpret_cast<const uint8_t*>(ctx.config.record.bytes.data())),
                  "the record is not the file's first bytes");
  }
  fuzz::Require(OpenDataFile(ctx.records, ctx.files.dataFile), "the data file is locked");

  AddThroughTheForm(program);
  std::string broken = reliability::BrokenTableInvariant(ctx.records.keys);
  fuzz::Require(broken.empty(), "after an add the table " + broken);
  const int stored = RecordNumberOf(ctx.records.keys, 2);
  if (stored != 0) {
    ReadRecord(ctx.records, stored);
    for (int i = 0; i < name_field::kTextBytes; ++i) {
      fuzz::Require(ctx.records.buffer[i] != '\0', "a stored record holds a zero byte");
    }
  }

  // The defaults dialog over these values: walked through, then left.
  for (int i = 0; i < kDefaultsFields; ++i) program.PressExtended(scan::kDown);
  program.Type("\x1b\x1b");
  try {
    DefaultsDialog(ctx.forBrowser);
  } catch (const platform::OutOfKeys&) {
  }
  program.console.keys.clear();

  // Deleting asks or not, as the record says; Y answers the question.
  if (stored != 0) {
    program.Type("Y");
    try {
      DeleteRecord(ctx.forRecords, 2);
    } catch (const platform::OutOfKeys&) {
      fuzz::Finding("the deletion wanted more keys than Y");
    }
    fuzz::Require(IsFreeEntry(ctx.records.keys, 2), "the name was not deleted");
    broken = reliability::BrokenTableInvariant(ctx.records.keys);
    fuzz::Require(broken.empty(), "after a delete the table " + broken);
  }
  return 0;
}
