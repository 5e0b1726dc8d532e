#pragma once
struct ProgramContext;
void DefaultsDialog(ProgramContext& ctx);
