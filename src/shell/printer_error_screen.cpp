// The printer-error screen: the printer is not ready; the user puts it
// right and retries with Enter, or gives the printing up with Esc.
#include <string_view>

#include "base/errors.h"
#include "base/key_codes.h"
#include "shell/error_screens.h"
#include "shell/program_context.h"
#include "toolkit/screen.h"

namespace {

constexpr WindowRect kErrorWindow{9, 15, 15, 65};
constexpr int kTextColumn = 17;
constexpr std::string_view kOffLineText = "The printer is Off-Line, Out of Paper,";
constexpr std::string_view kQueueText = "or you are not attatched to a network Queue";
constexpr std::string_view kQuestion = "Correct then Press <Enter> OR <Esc> to Quit: ";

}  // namespace

bool PrinterErrorScreen(ProgramContext& ctx, int16_t number, int16_t place) {
  if (number != kErrorPrinter) GeneralErrorScreen(ctx, number, place);

  const SavedScreen saved = SaveScreen(ctx.ui);
  const int savedForeground = ctx.ui.screen.foreground, savedBackground = ctx.ui.screen.background;
  PlayAlarm(ctx.ui);
  SetColor(ctx.ui, ctx.ui.colors.back, ctx.ui.colors.text);
  DrawWindow(ctx.ui, kErrorWindow, " ADDRIBOX !ERROR! ");
  WriteTextAt(ctx.ui, 11, kTextColumn, kOffLineText);
  WriteTextAt(ctx.ui, 12, kTextColumn, kQueueText);

  uint8_t answer = 0;
  while (answer != key_char::kEnter && answer != key_char::kEscape) {
    WriteTextAt(ctx.ui, 14, kTextColumn, kQuestion);
    ShowCursor(ctx.ui);
    FlushKeyboard(ctx.ui);  // a key typed before the question does not answer it
    answer = WaitAndReadKey(ctx.ui).character;
  }

  RestoreScreen(ctx.ui, saved);
  SetColor(ctx.ui, savedForeground, savedBackground);
  return answer == key_char::kEnter;
}
