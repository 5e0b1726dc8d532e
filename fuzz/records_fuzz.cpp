// Records read from a data file of any bytes: their key entries built and
// drawn in the list, and each record shown and edited in the form. The
// first input byte chooses the sort choice and how the form is walked.
#include <cstdint>
#include <optional>

#include "base/errors.h"
#include "base/key_codes.h"
#include "browser/name_list.h"
#include "fuzz_program.h"
#include "reliability/table_invariants.h"

namespace {

constexpr int kMostRecords = 40;  // enough for a list longer than its window

// Walks the form of `entry`: every field passed over with Down (nothing is
// stored) or entered with Enter (each value stored as it was shown).
void EditInTheForm(fuzz::FuzzProgram& program, int entry, bool store) {
  ProgramContext& ctx = program.ctx;
  if (store) {
    for (int i = 0; i < 2 * kFormFields; ++i) program.Type("\r");
  } else {
    for (int i = 0; i < kFormFields; ++i) program.PressExtended(scan::kDown);
    program.PressExtended(scan::kUp);
    program.Type("\x1b");
  }
  const ScreenImage screen = ctx.ui.screen.cells;
  const KeyTable keys = ctx.records.keys;
  try {
    RecordForm(ctx.forRecords, FormMode::Edit, entry);
  } catch (const platform::OutOfKeys&) {
    // A field refused its value more often than Enter was typed.
    fuzz::Require(store, "the form wanted more keys than Down and Esc");
    return;
  }
  fuzz::Require(screen == ctx.ui.screen.cells, "the form did not give the screen back");
  fuzz::RequireCursorOnScreen(ctx, "the form");
  program.console.keys.clear();
  if (!store) {
    fuzz::Require(keys.block == ctx.records.keys.block, "a cancelled form changed the table");
    return;
  }
  const std::string broken = reliability::BrokenTableInvariant(ctx.records.keys);
  fuzz::Require(broken.empty(), "after an edit the table " + broken);
  // The completed form leaves no zero byte in the text; when it stored the
  // record (a name was left), the file holds exactly that.
  const NameRecord edited = ctx.records.buffer;
  for (int i = 0; i < name_field::kTextBytes; ++i) {
    fuzz::Require(edited[i] != '\0', "a completed form holds a zero byte");
  }
  const int n = RecordNumberOf(ctx.records.keys, entry);
  const std::optional<std::string> key = MakeKeyEntry(edited, n, ctx.config.record.SortOn());
  if (!key) {
    fuzz::Require(keys.block == ctx.records.keys.block,
                  "a record without a name changed the table");
    return;
  }
  fuzz::Require(std::string(ctx.records.keys.EntryText(entry)) == *key,
                "the entry is not the record's");
  ReadRecord(ctx.records, n);
  fuzz::Require(ctx.records.buffer == edited, "the file does not hold the stored record");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  fuzz::FuzzProgram program;
  ProgramContext& ctx = program.ctx;
  fuzz::WriteInputFile(ctx.files.dataFile, data + 1, size - 1);
  fuzz::Require(OpenDataFile(ctx.records, ctx.files.dataFile), "the data file is locked");
  const char sortChoice = (choice & 1) ? 'F' : 'L';
  ctx.config.record.Set(config_field::kSortOn, std::string(1, sortChoice));

  // Each record with a name gets the next entry, as the form would give it.
  const long long records = (DataFileLength(ctx.records) + kRecordSize - 1) / kRecordSize;
  int entry = 2;
  for (int n = 1; n <= records && n <= kMostRecords; ++n) {
    ReadRecord(ctx.records, n);
    if (auto key = MakeKeyEntry(ctx.records.buffer, n, sortChoice)) {
      fuzz::Require(
          !TrimBoth(key->substr(0, key_column::kName.width)).empty(),
          "record " + std::to_string(n) + " gave a key entry without a name: '" + *key + "'");
      ctx.records.keys.SetEntry(entry++, *key);
    }
  }
  std::string broken = reliability::BrokenTableInvariant(ctx.records.keys);
  fuzz::Require(broken.empty(), "the table built from the records " + broken);

  // The list: down through every name, then closed.
  const ScreenImage screen = ctx.ui.screen.cells;
  for (int i = 2; i < entry; ++i) program.PressExtended(scan::kDown);
  program.Type("\x1b");
  try {
    fuzz::Require(BrowseNames(ctx.forBrowser) == kActionClose, "Esc did not close the list");
  } catch (const platform::OutOfKeys&) {
    fuzz::Finding("the list wanted more keys than Down and Esc");
  }
  fuzz::RequireUntouchedOutside(screen, ctx.ui.screen.cells, kListTop, kListLeft, kListBottom + 1,
                                kListRight + 1, "the list");
  broken = reliability::BrokenTableInvariant(ctx.records.keys);
  fuzz::Require(broken.empty(), "after sorting the table " + broken);

  // The form over the first few names, shown and then stored.
  const bool store = (choice & 2) != 0;
  for (int k = 2; k < entry && k < 2 + 3; ++k) EditInTheForm(program, k, store);
  return 0;
}
