// What the console and the resident frame both do to the real terminal:
// write to it whole (base/write_all.h), and put it into raw mode.
#pragma once

#include <termios.h>

#include "base/write_all.h"


namespace platform {

enum class OutputModes {
  kKept,       // newlines still become CR LF (the console's lines)
  kUntouched,  // every byte goes out as written (another program's output)
};
// `modes` with every typed byte passed on as it comes, eight bits of it:
// no echo, no line editing, no signals or flow control from keys.
termios RawModesOf(const termios& modes, OutputModes output);

}  // namespace platform
