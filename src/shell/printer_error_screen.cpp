// Placeholder: replaced by the real implementation.
#include "shell/error_screens.h"
bool PrinterErrorScreen(ProgramContext&, int16_t, int16_t) { return false; }
