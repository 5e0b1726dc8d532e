// The key file loader on any bytes: a key file is refused with error 54 or
// a disk error, or it loads into a table that keeps its invariants, saves
// back to the same table, and draws in the list.
#include <cstdint>
#include <cstring>

#include "base/errors.h"
#include "browser/name_list.h"
#include "fuzz_program.h"
#include "reliability/table_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzProgram program;
  ProgramContext& ctx = program.ctx;
  fuzz::WriteInputFile(ctx.files.keyFile, data, size);
  const KeyTable before = ctx.records.keys;
  try {
    LoadKeyTable(ctx.records, ctx.files.keyFile);
  } catch (const RuntimeError& error) {
    fuzz::Require(error.number == kErrorBadFileMode,
                  "refused with error " + std::to_string(error.number));
    fuzz::Require(ctx.records.keys.block == before.block, "a refused file changed the table");
    return 0;
  }
  const std::string broken = reliability::BrokenTableInvariant(ctx.records.keys);
  fuzz::Require(broken.empty(), "loaded a table that " + broken);

  // What is saved loads back as the same table.
  KeyTable reloaded;
  fuzz::Require(reliability::BrokenKeyFile(KeyFileBytes(ctx.records.keys), &reloaded).empty(),
                "the saved bytes are no key file");
  fuzz::Require(reloaded.block == ctx.records.keys.block, "the saved table differs");

  // The list draws the names inside its window, and Esc closes it.
  if (OpenDataFile(ctx.records, ctx.files.dataFile)) {
    const ScreenImage screen = ctx.ui.screen.cells;
    program.PressExtended(80);  // Down
    program.PressExtended(81);  // PgDn
    program.Type("\x1b");
    try {
      const int code = BrowseNames(ctx.forBrowser);
      fuzz::Require(code == kActionClose, "Esc gave the list code " + std::to_string(code));
    } catch (const platform::OutOfKeys&) {
      fuzz::Finding("the list wanted more keys than Down, PgDn and Esc");
    }
    fuzz::RequireUntouchedOutside(screen, ctx.ui.screen.cells, kListTop, kListLeft, kListBottom + 1,
                                  kListRight + 1, "the list");
    fuzz::RequireCursorOnScreen(ctx, "the list");
    const std::string sorted = reliability::BrokenTableInvariant(ctx.records.keys);
    fuzz::Require(sorted.empty(), "after sorting the table " + sorted);
  }
  return 0;
}
