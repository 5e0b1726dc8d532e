// Placeholder: replaced by the real implementation.
#include "records/delete_record.h"
void DeleteRecord(ProgramContext&, int) {}
