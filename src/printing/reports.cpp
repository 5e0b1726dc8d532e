// Placeholder: replaced by the real implementation.
#include "printing/reports.h"
void PrintRange(ProgramContext&, char, const std::string&, const std::string&) {}
