// The resident frame on this host: the user's shell in a pseudo-terminal
// behind the program (session_frame.cpp).
#pragma once

#include <memory>

#include "resident/resident_frame.h"
#include "terminal/console.h"

namespace platform {

// The resident frame around the user's shell, drawing through `console`.
std::unique_ptr<ResidentFrame> MakeResidentFrame(Console& console);

}  // namespace platform
