#pragma once
#include <cstdint>
struct ProgramContext;
constexpr uint16_t kRequestFirst = 0xC000, kRequestSecond = 0x00FB;
constexpr uint16_t kReplyFirst = 0xC001, kReplySecond = 0x00FC;
// The install steps; false when a resident copy answered.
bool InstallSteps(ProgramContext& ctx);
// At the end of a resident program: the interrupted program, as a rule the
// shell, gets an Enter and redraws its prompt.
void QueueEnterForTheShell(ProgramContext& ctx);
// The program's main loop; ends with EndProgram.
[[noreturn]] void PopupCycle(ProgramContext& ctx);
