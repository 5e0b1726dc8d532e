// Writing a whole text to a descriptor: a terminal, a pipe, a file.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace platform {

enum class WriteEnd {
  kWritten,  // every byte
  kGaveUp,   // the descriptor took nothing more before the time given
  kGone,     // it failed: the descriptor is gone (a terminal closed, a pipe without reader)
};
// Writes all of `bytes`, waiting while a non-blocking descriptor is busy:
// without `giveUpAt` for as long as it takes, with it until then.
WriteEnd WriteAll(int fd, std::string_view bytes,
                  std::optional<std::chrono::steady_clock::time_point> giveUpAt = std::nullopt);

}  // namespace platform
