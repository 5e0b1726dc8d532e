// Placeholder: replaced by the real implementation.
#include "toolkit/field_editor.h"
std::string EditField(ProgramContext&, std::string&, int, std::string& text) { return text; }
