// The rendezvous of a second start with the resident copy: the request and
// its answer, the terminal passed along, and the sockets that nobody
// answers on.
#include "resident/rendezvous.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "support/test_program.h"

namespace {

using platform::IncomingRequest;
using platform::RendezvousSocket;
using platform::RequestWords;
using platform::SendRequest;

// The reply differs from the request in both words, so an answer can't be mistaken for the request
// handed back unchanged, which is how SendRequest reports that nobody answered.
constexpr RequestWords kRequest{0xC000, 0x00FB};
constexpr RequestWords kReply{0xC001, 0x00FC};
constexpr int kTimeoutMs = 5000;

// Polls the resident side until a request has come.
std::optional<IncomingRequest> NextRequest(RendezvousSocket& socket) {
  // Service may handle an event without having a whole request yet, so one wakeup isn't enough;
  // the limit keeps a socket that stays ready from looping forever.
  for (int round = 0; round < 100; ++round) {
    // The list is built anew each round, since the descriptors to watch can change when Service
    // has run.
    std::vector<pollfd> fds;
    socket.AddPollFds(fds);
    if (poll(fds.data(), fds.size(), kTimeoutMs) <= 0) return std::nullopt;
    if (std::optional<IncomingRequest> request = socket.Service(fds)) return request;
  }
  return std::nullopt;
}

bool IsSocket(const std::string& path) {
  struct stat status {};
  // lstat looks at the name itself, so a link to a socket doesn't count as one, and a missing path
  // gives false.
  return lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

TEST(Rendezvous, ARequestIsAnsweredAndItsTerminalComesAlong) {
  TempDirectory directory;
  const std::string path = directory.File("ADDRIBOX.$$$");
  RendezvousSocket resident;
  ASSERT_TRUE(resident.Open(path, false));
  struct stat status {};
  ASSERT_EQ(lstat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  int terminal[2];
  ASSERT_EQ(pipe(terminal), 0);
  // SendRequest waits for its answer, so it runs in a thread of its own while this one plays the
  // resident copy. If an assertion ends the test early, the future's destructor still waits for
  // that thread, before the path it refers to is gone.
  auto asked = std::async(std::launch::async,
                          [&] { return SendRequest(path, kRequest, terminal[1], kTimeoutMs); });
  std::optional<IncomingRequest> request = NextRequest(resident);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->words, kRequest);
  ASSERT_GE(request->terminalFd.Get(), 0);
  // The bytes go in through the descriptor that came with the request and are read back below from
  // the test's own end of the pipe, which shows that both lead to the same pipe.
  ASSERT_EQ(write(request->terminalFd.Get(), "ERROR!", 6), 6);
  platform::AnswerRequest(*request, kReply);
  EXPECT_EQ(asked.get(), kReply);

  char seen[8] = {};
  // The buffer has room for 8 bytes, so anything written beyond the 6 would change the count.
  ASSERT_EQ(read(terminal[0], seen, sizeof seen), 6);
  EXPECT_EQ(std::string(seen, 6), "ERROR!");
  close(terminal[0]);
  close(terminal[1]);

  resident.Close();
  EXPECT_FALSE(IsSocket(path));
}

TEST(Rendezvous, WithNoSocketTheWordsComeBackUnchanged) {
  TempDirectory directory;
  EXPECT_EQ(SendRequest(directory.File("ADDRIBOX.$$$"), kRequest, -1, kTimeoutMs), kRequest);
}

TEST(Rendezvous, ASocketNobodyListensOnIsStaleAndRemoved) {
  TempDirectory directory;
  const std::string path = directory.File("ADDRIBOX.$$$");
  ASSERT_TRUE(LeaveDeadSocket(path));
  ASSERT_TRUE(IsSocket(path));
  // The result is the same as with no socket at all; only the removal of the file tells the two
  // cases apart.
  EXPECT_EQ(SendRequest(path, kRequest, -1, kTimeoutMs), kRequest);
  EXPECT_FALSE(IsSocket(path));
}

TEST(Rendezvous, ASlowAnswerLeavesTheSocketAlone) {
  TempDirectory directory;
  const std::string path = directory.File("ADDRIBOX.$$$");
  RendezvousSocket busy;  // accepts, but answers later than the asker waits
  ASSERT_TRUE(busy.Open(path, false));
  // Nobody services the socket during these 100 ms, so the asker gives up with its words
  // unchanged. Running out of time must not be taken for a dead copy, or a busy one would lose its
  // socket.
  EXPECT_EQ(SendRequest(path, kRequest, -1, 100), kRequest);
  EXPECT_TRUE(IsSocket(path));
  // It is still the copy's: the next start reaches it, once the copy has
  // answered the start that gave up.
  auto asked =
      std::async(std::launch::async, [&] { return SendRequest(path, kRequest, -1, kTimeoutMs); });
  // One round takes the request of the asker that gave up, whose answer nobody reads any more, and
  // the other takes the one still waiting.
  for (int start = 0; start < 2; ++start) {
    std::optional<IncomingRequest> request = NextRequest(busy);
    ASSERT_TRUE(request);
    platform::AnswerRequest(*request, kReply);
  }
  EXPECT_EQ(asked.get(), kReply);
}

TEST(Rendezvous, AnOrdinaryFileOfThatNameIsLeftAlone) {
  TempDirectory directory;
  const std::string path = directory.File("ADDRIBOX.$$$");
  WriteWholeFile(path, "an old swap file");
  EXPECT_EQ(SendRequest(path, kRequest, -1, kTimeoutMs), kRequest);
  EXPECT_EQ(ReadWholeFile(path), "an old swap file");
  RendezvousSocket resident;
  // Open has to refuse here instead of clearing the path as it does for a dead socket.
  EXPECT_FALSE(resident.Open(path, false));
  EXPECT_EQ(ReadWholeFile(path), "an old swap file");
}

TEST(Rendezvous, ALiveCopysSocketIsNotTakenOver) {
  TempDirectory directory;
  const std::string path = directory.File("ADDRIBOX.$$$");
  RendezvousSocket first, second;
  ASSERT_TRUE(first.Open(path, false));
  EXPECT_FALSE(second.Open(path, false));
  // Closing after a failed Open must not remove the path, which this object never came to own.
  second.Close();
  EXPECT_TRUE(IsSocket(path));  // still the first copy's

  auto asked =
      std::async(std::launch::async, [&] { return SendRequest(path, kRequest, -1, kTimeoutMs); });
  // The first copy must still serve requests after the second one's attempt, not merely keep its
  // file.
  std::optional<IncomingRequest> request = NextRequest(first);
  ASSERT_TRUE(request);
  platform::AnswerRequest(*request, kReply);
  EXPECT_EQ(asked.get(), kReply);
}

TEST(Rendezvous, ADeadCopysSocketIsTakenOver) {
  TempDirectory directory;
  const std::string path = directory.File("ADDRIBOX.$$$");
  ASSERT_TRUE(LeaveDeadSocket(path));
  RendezvousSocket resident;
  EXPECT_TRUE(resident.Open(path, false));
}

TEST(Rendezvous, ClosingRemovesOnlyItsOwnSocket) {
  TempDirectory directory;
  const std::string path = directory.File("ADDRIBOX.$$$");
  RendezvousSocket first, second;
  ASSERT_TRUE(first.Open(path, false));
  unlink(path.c_str());  // someone removed it, and a new copy made its own
  ASSERT_TRUE(second.Open(path, false));
  // The path now names the second copy's socket, so Close can't go by the name alone in deciding
  // what to remove.
  first.Close();
  EXPECT_TRUE(IsSocket(path));
  second.Close();
  EXPECT_FALSE(IsSocket(path));
}

TEST(Rendezvous, AGarbledRequestIsDropped) {
  TempDirectory directory;
  const std::string path = directory.File("ADDRIBOX.$$$");
  RendezvousSocket resident;
  ASSERT_TRUE(resident.Open(path, false));
  // A raw socket stands in for SendRequest, which would only send well-formed requests.
  // SOCK_SEQPACKET keeps message borders, so the 11 bytes arrive as one message.
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address is zeroed and one byte is left out of the copy, so the path stays terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(send(fd, "hello there", 11, 0), 11);
  // Several rounds give the copy time to accept, read and drop the connection. Rounds with nothing
  // to do are expected, so the wait is short and poll's result is ignored.
  for (int round = 0; round < 3; ++round) {
    std::vector<pollfd> fds;
    resident.AddPollFds(fds);
    poll(fds.data(), fds.size(), 100);
    EXPECT_FALSE(resident.Service(fds));
  }
  char answer[8];
  // A result of 0 means the other side has closed; had the copy kept the connection open, this
  // call would wait.
  EXPECT_EQ(recv(fd, answer, sizeof answer, 0), 0);  // closed without a word
  close(fd);
}

TEST(Rendezvous, APathTooLongForASocketAddressStillWorks) {
  TempDirectory directory;
  std::string deep = directory.path;
  // Linux allows 108 bytes for the path in a socket address, so 120 is past it. Each pass adds 29
  // characters and makes that level at once, as mkdir creates only one at a time.
  while (deep.size() < 120) {
    deep += "a-rather-long-directory-name/";
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  }
  const std::string path = deep + "ADDRIBOX.$$$";
  RendezvousSocket resident;
  ASSERT_TRUE(resident.Open(path, false));
  EXPECT_TRUE(IsSocket(path));
  auto asked =
      std::async(std::launch::async, [&] { return SendRequest(path, kRequest, -1, kTimeoutMs); });
  std::optional<IncomingRequest> request = NextRequest(resident);
  ASSERT_TRUE(request);
  platform::AnswerRequest(*request, kReply);
  EXPECT_EQ(asked.get(), kReply);
}

TEST(Rendezvous, ASharedPlaceMustBeTheUsersOwn) {
  TempDirectory directory;
  const std::string open = directory.File("open/");
  ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
  // The umask can take bits away from mkdir's mode but not from chmod's, so the directory is sure
  // to be writable by everyone.
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  RendezvousSocket resident;
  EXPECT_FALSE(resident.Open(open + "ADDRIBOX.$$$", true));
  EXPECT_FALSE(IsSocket(open + "ADDRIBOX.$$$"));
  // The same object can be opened after a refusal, and the same flag is accepted in a directory
  // that is private.
  EXPECT_TRUE(resident.Open(directory.File("ADDRIBOX.$$$"), true));
  EXPECT_TRUE(platform::IsPrivateDirectory(directory.path));
  EXPECT_FALSE(platform::IsPrivateDirectory(open));
}

// Whatever is listening behind a link or belongs to another user is not
// even connected to: the path is taken for somebody else's and left alone.
TEST(Rendezvous, ALinkOrAnotherUsersSocketIsNeverConnectedTo) {
  for (const bool throughALink : {true, false}) {
    SCOPED_TRACE(throughALink ? "a link to a listening socket" : "another user's socket");
    TempDirectory directory;
    const std::string path = directory.File("ADDRIBOX.$$$");
    const std::string listening = throughALink ? directory.File("listening") : path;
    const int listener = ListenAt(listening);
    if (throughALink) {
      ASSERT_EQ(symlink(listening.c_str(), path.c_str()), 0);
    } else {
      // Giving a file to another user takes privileges on Linux, so the test stops here when an
      // ordinary user runs it.
      ASSERT_EQ(lchown(path.c_str(), 54321, 54321), 0);
    }
    struct stat before {};
    // For the link this records the link itself and not its target, so the comparison below
    // notices if it was replaced.
    ASSERT_EQ(lstat(path.c_str(), &before), 0);

    RendezvousSocket resident;
    EXPECT_FALSE(resident.Open(path, false));
    resident.Close();
    // A connection would still be queued here even if it had been closed since, so failing to
    // accept one shows that none was made. This needs a listener that doesn't block.
    const int connected = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    EXPECT_LT(connected, 0);
    if (connected >= 0) close(connected);
    struct stat after {};
    ASSERT_EQ(lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_TRUE(IsSocket(listening));
    close(listener);
  }
}

}  // namespace
