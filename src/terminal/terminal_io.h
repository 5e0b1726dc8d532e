// What the console and the resident frame both do to the real terminal:
// write to it whole, and put it into raw mode.
#pragma once

#include <termios.h>

#include <chrono>
#include <optional>
#include <string_view>

namespace platform {

enum class WriteEnd {
  kWritten,  // every byte
  kGaveUp,   // the descriptor took nothing more before the time given
  kGone,     // it failed: the terminal is gone
};
// Writes all of `bytes`, waiting while a non-blocking descriptor is busy:
// without `giveUpAt` for as long as it takes, with it until then.
WriteEnd WriteAll(int fd, std::string_view bytes,
                  std::optional<std::chrono::steady_clock::time_point> giveUpAt = std::nullopt);

enum class OutputModes {
  kKept,       // newlines still become CR LF (the console's lines)
  kUntouched,  // every byte goes out as written (another program's output)
};
// `modes` with every typed byte passed on as it comes, eight bits of it:
// no echo, no line editing, no signals or flow control from keys.
termios RawModesOf(const termios& modes, OutputModes output);

}  // namespace platform
