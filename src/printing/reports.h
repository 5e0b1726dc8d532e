// Reports and labels.
#pragma once
#include <string>
struct ProgramContext;
void PrintRange(ProgramContext& ctx, char kind, const std::string& fromName,
                const std::string& toName);
