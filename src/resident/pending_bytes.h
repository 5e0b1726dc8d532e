// Bytes waiting for a non-blocking descriptor to take them: appended at the
// back, taken from the front, a little at a time (a pseudo-terminal takes a
// few kilobytes per write). What was taken leaves the storage only once it
// is at least half of it, so that sending a megabyte pasted into the shell
// moves each byte at most once more, not once per write.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

class PendingBytes {
 public:
  void Append(std::string_view bytes);
  // What is still to be sent.
  std::string_view Unsent() const { return std::string_view(bytes_).substr(sent_); }
  size_t Size() const { return bytes_.size() - sent_; }
  bool Empty() const { return Size() == 0; }
  // The first `count` unsent bytes were taken.
  void Consume(size_t count);
  void Clear();
  // Bytes moved to the front so far, over the whole life of the buffer:
  // never more than were consumed.
  size_t MovedBytes() const { return moved_; }

 private:
  std::string bytes_;
  size_t sent_ = 0;
  size_t moved_ = 0;
};

enum class SendEnd {
  kAllSent,  // nothing is left
  kBusy,     // the descriptor takes no more for now: wait for POLLOUT
  kFailed,   // it failed or took nothing: the rest is dropped
};
// Writes to the non-blocking `fd` what it takes now.
SendEnd SendWhatFits(int fd, PendingBytes& pending);

}  // namespace platform
