#pragma once
#include <cstdint>
struct ProgramContext;
// Shows the error window and ends the program; never returns.
[[noreturn]] void GeneralErrorScreen(ProgramContext& ctx, int16_t number, int16_t place);
// The printer is not ready: true to retry, false to give up. Other errors
// go on to the general error screen.
bool PrinterErrorScreen(ProgramContext& ctx, int16_t number, int16_t place);
