#pragma once
struct ProgramContext;
struct KeyStateFlags {
  bool insert = false, capsLock = false, numLock = false, scrollLock = false;
};
KeyStateFlags ReadKeyStates(ProgramContext& ctx);
void ShowKeyStates(ProgramContext& ctx);
