// The resident frame on this host: the user's shell in a pseudo-terminal
// behind the program (session_frame.cpp).
#pragma once

#include <memory>

#include "resident/resident_frame.h"
#include "resident/trace.h"
#include "terminal/console.h"

namespace platform {

// The resident frame around the user's shell, drawing through `console`;
// `trace` (null: none) must outlive it.
std::unique_ptr<ResidentFrame> MakeResidentFrame(Console& console, Trace* trace);

}  // namespace platform
