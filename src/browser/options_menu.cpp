// Placeholder: replaced by the real implementation.
#include "browser/options_menu.h"
bool OptionsMenu(ProgramContext&) { return false; }
