// Placeholder: replaced by the real implementation.
#include "browser/defaults_dialog.h"
void DefaultsDialog(ProgramContext&) {}
