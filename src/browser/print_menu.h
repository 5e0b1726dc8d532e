#pragma once
struct ProgramContext;
void PrintMenu(ProgramContext& ctx);
