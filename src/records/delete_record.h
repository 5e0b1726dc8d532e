#pragma once
struct ProgramContext;
void DeleteRecord(ProgramContext& ctx, int entry);
