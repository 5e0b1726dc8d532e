// Placeholder: replaced by the real implementation.
#include "shell/error_screens.h"
#include <cstdlib>
void GeneralErrorScreen(ProgramContext&, int16_t, int16_t) { std::abort(); }
