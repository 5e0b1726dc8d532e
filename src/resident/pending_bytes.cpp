#include "resident/pending_bytes.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

void PendingBytes::Append(std::string_view bytes) {
  if (Empty()) Clear();  // the storage starts at its front again, for free
  bytes_.append(bytes);
}

void PendingBytes::Consume(size_t count) {
  sent_ += count < Size() ? count : Size();
  if (sent_ == bytes_.size()) {
    Clear();
  } else if (sent_ * 2 >= bytes_.size()) {  // what moves is no more than what went
    moved_ += bytes_.size() - sent_;
    bytes_.erase(0, sent_);
    sent_ = 0;
  }
}

void PendingBytes::Clear() {
  bytes_.clear();
  sent_ = 0;
}

// A full non-blocking descriptor may say either; here they are one number.
static_assert(EAGAIN == EWOULDBLOCK);

SendEnd SendWhatFits(int fd, PendingBytes& pending) {
  while (!pending.Empty()) {
    const std::string_view unsent = pending.Unsent();
    const ssize_t n = write(fd, unsent.data(), unsent.size());
    if (n > 0) {
      pending.Consume(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      return SendEnd::kBusy;
    } else {
      pending.Clear();
      return SendEnd::kFailed;
    }
  }
  return SendEnd::kAllSent;
}

}  // namespace platform
