/*
 * Checks that a UniqueFd closes its descriptor exactly when it still owns it: at the end of its
 * scope, on Close, or when another is moved into it. The tests keep the plain number aside and ask
 * the system whether it is still open.
 */
#include "base/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <gtest/gtest.h>

namespace {

using platform::UniqueFd;

// F_GETFD changes nothing and fails with EBADF when the number is not open; another error would
// still mean an open descriptor.
bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

int NewDescriptor() { return open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(UniqueFd, ClosesWhenItsOwnerGoes) {
  const int fd = NewDescriptor();
  { const UniqueFd owner(fd); }
  EXPECT_FALSE(IsOpen(fd));
}

TEST(UniqueFd, AReleasedDescriptorStaysOpenForTheCaller) {
  const int fd = NewDescriptor();
  {
    UniqueFd owner(fd);
    EXPECT_EQ(owner.Release(), fd);
    EXPECT_FALSE(owner.IsOpen());
  }
  EXPECT_TRUE(IsOpen(fd));
  close(fd);
}

TEST(UniqueFd, MovingHandsOverTheOwnershipAndClosesTheOneHeldBefore) {
  const int first = NewDescriptor();
  const int second = NewDescriptor();
  UniqueFd a(first);
  UniqueFd b(second);
  b = std::move(a);
  EXPECT_FALSE(IsOpen(second));
  EXPECT_FALSE(a.IsOpen());
  EXPECT_EQ(b.Get(), first);
  const UniqueFd c(std::move(b));
  EXPECT_EQ(c.Get(), first);
  EXPECT_TRUE(IsOpen(first));
}

TEST(UniqueFd, CloseReportsTheResultAndClosesOnce) {
  UniqueFd owner(NewDescriptor());
  const int fd = owner.Get();
  EXPECT_EQ(owner.Close(), 0);
  EXPECT_FALSE(IsOpen(fd));
  EXPECT_EQ(owner.Close(), 0) << "nothing held: nothing closed";
}

}  // namespace
