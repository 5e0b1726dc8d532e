// Placeholder: replaced by the real implementation.
#include "browser/print_menu.h"
void PrintMenu(ProgramContext&) {}
