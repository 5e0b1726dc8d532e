/*
 * Appends a print run directly to a file or device. Begin opens the path unless it is already
 * open, Write pushes bytes out, and Finish and Abandon both close. unsent_ and resuming_ carry a
 * failed Write over to its retry.
 */
#include "platform/file_printer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "shell/errors.h"

namespace platform {

FilePrinter::FilePrinter(std::string path) : path_(std::move(path)) {}

FilePrinter::~FilePrinter() { Close(); }

void FilePrinter::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  unsent_.clear();
  resuming_ = false;
}

void FilePrinter::Begin() {
  unsent_.clear();
  resuming_ = false;
  if (fd_ >= 0) return;
  // Opened directly, never through a shell: the path is only a path.
  fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd_ < 0) RaiseError(kErrorPrinter, kPlacePrinter);
}

void FilePrinter::Write(std::string_view bytes) {
  if (fd_ < 0) RaiseError(kErrorPrinter, kPlacePrinter);
  // After a failed Write, resuming_ is still set and the argument is ignored: with 4 of 10 bytes
  // out, the retry sends the remaining 6.
  if (!resuming_) unsent_.assign(bytes);
  resuming_ = true;
  while (!unsent_.empty()) {
    const ssize_t written = ::write(fd_, unsent_.data(), unsent_.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) RaiseError(kErrorPrinter, kPlacePrinter);
    unsent_.erase(0, static_cast<size_t>(written));
  }
  resuming_ = false;
}

void FilePrinter::Finish() { Close(); }

void FilePrinter::Abandon() { Close(); }

}  // namespace platform
