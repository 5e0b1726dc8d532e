// Placeholder: replaced by the real implementation.
#include "records/name_ordering.h"
#include "records/record_model.h"
void SortKeyTable(ProgramContext&) {}
void SortNames(KeyTable&) {}
