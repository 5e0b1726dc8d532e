// Placeholder: replaced by the real implementation.
#include <cstdint>
#include "shell/popup_cycle.h"
#include <cstdlib>
bool InstallSteps(ProgramContext&) { return true; }
void PopupCycle(ProgramContext&) { std::abort(); }
