// Placeholder: replaced by the real implementation.
#include "records/record_form.h"
const std::array<FormField, 18> kLayoutData{};
void RecordForm(ProgramContext&, FormMode, int) {}
