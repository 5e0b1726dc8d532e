#pragma once
struct ProgramContext;
// Returns true when a search was made (the list position was set).
bool LocateDialog(ProgramContext& ctx);
