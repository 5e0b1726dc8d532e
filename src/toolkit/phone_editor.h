#pragma once
#include <string>
struct ProgramContext;
constexpr char kPhoneTemplate[] = "(...) ...-....";
// Edits a telephone number at the cursor; style in, exit code (13 done) out.
void EditPhone(ProgramContext& ctx, std::string& text, int16_t& style);
