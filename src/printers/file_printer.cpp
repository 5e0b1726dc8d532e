#include "printers/file_printer.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <utility>

#include "base/errors.h"
#include "files/files.h"

namespace platform {

namespace {

// A printer that takes no byte for this long is not ready: the user gets
// the error window instead of a frozen screen.
constexpr std::chrono::milliseconds kStallTimeout{5000};

// Waits until the printer can take bytes, at most kStallTimeout. True as
// well when the printer has gone (a pipe without a reader): the write that
// follows reports that.
bool WaitUntilWritable(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + kStallTimeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd printer{fd, POLLOUT, 0};
    const int ready = ::poll(&printer, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

}  // namespace

FilePrinter::FilePrinter(std::string path) : path_(std::move(path)) {}

FilePrinter::~FilePrinter() { Close(); }

void FilePrinter::Close() {
  fd_.Close();
  unsent_.clear();
  resuming_ = false;
}

void FilePrinter::Begin() {
  unsent_.clear();
  resuming_ = false;
  if (fd_.IsOpen()) return;
  // Opened directly, never through a shell: the path is only a path. The
  // open never waits: a pipe without a reader (ENXIO) or a device that is
  // not there is a printer that is not ready. So is a file or a link that
  // another user could read the names from, or that leads to some other
  // file of the user's: no byte goes there, and Esc goes on without it.
  // Writes block again, each after a bounded wait for room (Write): a
  // device that cannot be polled then waits in its own driver, never in a
  // loop of refused writes.
  try {
    fd_ = OpenForAppending(path_, kPlacePrinter);
  } catch (const RuntimeError&) {
    RaiseError(kErrorPrinter, kPlacePrinter);
  }
}

void FilePrinter::Write(std::string_view bytes) {
  if (!fd_.IsOpen()) RaiseError(kErrorPrinter, kPlacePrinter);
  if (!resuming_) unsent_.assign(bytes);
  resuming_ = true;
  while (!unsent_.empty()) {
    if (!WaitUntilWritable(fd_.Get())) RaiseError(kErrorPrinter, kPlacePrinter);
    // At most PIPE_BUF bytes: a pipe with room takes that many without
    // blocking, so the write does not wait past the bound above.
    const size_t chunk = std::min(unsent_.size(), static_cast<size_t>(PIPE_BUF));
    const ssize_t written = ::write(fd_.Get(), unsent_.data(), chunk);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) RaiseError(kErrorPrinter, kPlacePrinter);
    unsent_.erase(0, static_cast<size_t>(written));
  }
  resuming_ = false;
}

void FilePrinter::Finish() { Close(); }

void FilePrinter::Abandon() { Close(); }

}  // namespace platform
