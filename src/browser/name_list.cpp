// Placeholder: replaced by the real implementation.
#include "browser/name_list.h"
int BrowseNames(ProgramContext&) { return kActionClose; }
void PositionOnEntry(ProgramContext&, int) {}
