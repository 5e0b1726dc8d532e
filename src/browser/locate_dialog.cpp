// Placeholder: replaced by the real implementation.
#include "browser/locate_dialog.h"
bool LocateDialog(ProgramContext&) { return false; }
