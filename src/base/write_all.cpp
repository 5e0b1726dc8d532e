/*
 * Repeats write until the text is used up, polling whenever a non-blocking descriptor reports
 * EAGAIN.
 */
#include "base/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

WriteEnd WriteAll(int fd, std::string_view bytes,
                  std::optional<std::chrono::steady_clock::time_point> giveUpAt) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      int waitMs = -1;
      if (giveUpAt) {
        // Rounded up, so 0.4 ms left waits 1 ms instead of counting as expired.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            *giveUpAt - std::chrono::steady_clock::now());
        if (left.count() <= 0) return WriteEnd::kGaveUp;
        waitMs = static_cast<int>(left.count());
      }
      pollfd out{fd, POLLOUT, 0};
      // The result is not needed: the next write shows whether the descriptor is ready, busy or
      // failed.
      poll(&out, 1, waitMs);
    } else {
      return WriteEnd::kGone;
    }
  }
  return WriteEnd::kWritten;
}

}  // namespace platform
