#pragma once
#include <cstdint>
struct ProgramContext;
constexpr uint16_t kRequestFirst = 0xC000, kRequestSecond = 0x00FB;
constexpr uint16_t kReplyFirst = 0xC001, kReplySecond = 0x00FC;
// The install steps; false when a resident copy answered.
bool InstallSteps(ProgramContext& ctx);
// The program's main loop; ends with EndProgram.
[[noreturn]] void PopupCycle(ProgramContext& ctx);
