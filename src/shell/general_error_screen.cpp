#include <cstdlib>
#include <string>

#include "base/errors.h"
#include "shell/error_screens.h"
#include "shell/loading.h"
#include "shell/popup_cycle.h"
#include "shell/program_context.h"
#include "toolkit/screen.h"

namespace {
// Fixed colours of this window, the same in both palettes.
constexpr int kErrorTextColor = 7, kErrorNumberColor = 15, kErrorBackColor = 0;
}  // namespace

void GeneralErrorScreen(ProgramContext& ctx, int16_t number, int16_t place) {
  SetColor(ctx.ui, kErrorTextColor, kErrorBackColor);
  DrawWindow(ctx.ui, 10, 15, 14, 65, " ADDRIBOX !ERROR! ");
  try {
    PlayAlarm(ctx.ui);
  } catch (const StopRequested&) {
    // The window is finished all the same; the program is ending anyway, and
    // the frame ends it as the stop asks.
  }
  SetColor(ctx.ui, kErrorTextColor, kErrorBackColor);
  WriteTextAt(ctx.ui, 12, 17, "Error#    Address# ");
  SetColor(ctx.ui, kErrorNumberColor, kErrorBackColor);
  WriteTextAt(ctx.ui, 12, 24, std::to_string(number));
  WriteTextAt(ctx.ui, 12, 36, std::to_string(place));
  // What follows the program on the screen starts below the window.
  SetColor(ctx.ui, ctx.ui.colors.text, ctx.ui.colors.back);
  GotoRowColumn(ctx.ui, 15, 1);
  // The key table is not saved: this pop-up's changes to it are lost.
  CloseAllFiles(ctx);
  ctx.ui.console.Present(ctx.ui.screen);
  ctx.ui.console.Detach(ctx.ui.screen, /*keepOnScreen=*/true);
  QueueEnterForTheShell(ctx);  // its prompt comes back below the window
  ctx.frame.EndProgram();
  std::abort();  // not reached: the compiler cannot see that a virtual EndProgram never returns
}
