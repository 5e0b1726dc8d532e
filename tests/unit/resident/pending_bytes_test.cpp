// The bytes waiting for the shell or the terminal: taken a little at a time
// from the front, they are moved no more often than they are sent, so a
// megabyte pasted into the shell costs linear time.
#include "resident/pending_bytes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using platform::PendingBytes;
using platform::SendEnd;

constexpr size_t kPaste = 1 << 20;

std::string PasteOf(size_t size) {
  std::string paste(size, '\0');
  for (size_t i = 0; i < size; ++i) paste[i] = static_cast<char>('a' + i % 26);
  return paste;
}

struct TakeCase {
  size_t takenPerWrite;
  size_t appendedPerWrite;  // more arriving while it is sent (0: none)
};

// However it is taken, and whatever arrives meanwhile, the bytes come out in
// order and no more are moved than were sent.
TEST(PendingBytes, MovesNoMoreBytesThanItSends) {
  const std::vector<TakeCase> cases = {
      {1, 0}, {7, 0}, {4095, 0}, {kPaste / 2 - 1, 0}, {kPaste / 2 + 1, 0}, {kPaste, 0},
      {4095, 1000}, {100, 99}, {1, 1},
  };
  for (const TakeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.takenPerWrite << " taken, " << c.appendedPerWrite
                                    << " appended per write");
    const std::string paste = PasteOf(kPaste);
    PendingBytes pending;
    size_t appended = std::min(kPaste, size_t{64} << 10);
    pending.Append(std::string_view(paste).substr(0, c.appendedPerWrite ? appended : kPaste));
    if (!c.appendedPerWrite) appended = kPaste;
    std::string sent;
    while (!pending.Empty()) {
      const std::string_view unsent = pending.Unsent();
      const size_t taken = std::min(c.takenPerWrite, unsent.size());
      sent.append(unsent.substr(0, taken));
      pending.Consume(taken);
      if (c.appendedPerWrite && appended < kPaste) {
        const size_t more = std::min(c.appendedPerWrite, kPaste - appended);
        pending.Append(std::string_view(paste).substr(appended, more));
        appended += more;
      }
    }
    ASSERT_EQ(sent.size(), paste.size());
    EXPECT_TRUE(sent == paste);
    EXPECT_LE(pending.MovedBytes(), sent.size());
  }
}

// Through a pipe that takes a page at a time, as a pseudo-terminal does.
TEST(PendingBytes, SendsAMegabyteThroughASmallPipeInLinearTime) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
  fcntl(ends[1], F_SETPIPE_SZ, 4096);
  const std::string paste = PasteOf(kPaste);
  PendingBytes pending;
  pending.Append(paste);
  std::string received;
  char buffer[8192];
  SendEnd end = SendEnd::kBusy;
  int writes = 0;
  while ((end = SendWhatFits(ends[1], pending)) == SendEnd::kBusy) {
    ++writes;
    ssize_t n;
    while ((n = read(ends[0], buffer, sizeof buffer)) > 0) received.append(buffer, n);
  }
  ssize_t n;
  while ((n = read(ends[0], buffer, sizeof buffer)) > 0) received.append(buffer, n);
  close(ends[0]);
  close(ends[1]);
  EXPECT_EQ(end, SendEnd::kAllSent);
  EXPECT_GT(writes, 100) << "the pipe took more than a page at a time";
  ASSERT_EQ(received.size(), paste.size());
  EXPECT_TRUE(received == paste);
  EXPECT_LE(pending.MovedBytes(), paste.size());
}

// A descriptor that fails drops what is left, so nothing waits for it.
TEST(PendingBytes, AFailedDescriptorDropsTheRest) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  PendingBytes pending;
  pending.Append("typed");
  EXPECT_EQ(SendWhatFits(ends[0], pending), SendEnd::kFailed);  // the read end
  EXPECT_TRUE(pending.Empty());
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
