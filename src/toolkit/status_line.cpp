// Placeholder: replaced by the real implementation.
#include "toolkit/status_line.h"
KeyStateFlags ReadKeyStates(ProgramContext&) { return {}; }
void ShowKeyStates(ProgramContext&) {}
