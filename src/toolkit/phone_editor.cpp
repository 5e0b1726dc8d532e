// Placeholder: replaced by the real implementation.
#include <cstdint>
#include "toolkit/phone_editor.h"
void EditPhone(ProgramContext&, std::string&, int16_t&) {}
