/*
 * Carries one fixed-size message each way between a starting copy and the resident one. The
 * resident side opens its listener, polls the descriptors from AddPollFds and hands the result to
 * Service, which yields a request that owns its connection; AnswerRequest or DropRequest then
 * finishes it. The asking side does everything in SendRequest and gets its own words back on any
 * failure. Both sides share the message format, the address building and the same-user check. A
 * RendezvousSocket has no lock, so one thread at a time may use it.
 */
#include "resident/rendezvous.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

namespace platform {

namespace {

// One message each way: a tag, then the two words.
constexpr std::array<char, 4> kTag{'A', 'B', 'X', '1'};
constexpr size_t kMessageBytes = 8;
constexpr int kBacklog = 8;
constexpr size_t kMaxWaiting = 8;  // connections whose request has not come yet

// Bytes 0-3 hold the tag, 4-5 the first word, 6-7 the second. The words keep the machine's own
// byte order, which is enough because a Unix-domain socket stays on one host.
std::array<char, kMessageBytes> Encode(RequestWords words) {
  std::array<char, kMessageBytes> message{};
  std::memcpy(message.data(), kTag.data(), kTag.size());
  std::memcpy(message.data() + 4, &words.first, 2);
  std::memcpy(message.data() + 6, &words.second, 2);
  return message;
}

// The length is tested before the bytes are looked at, so a failed read (-1), a closed peer (0)
// and an overlong message (9) all give nullopt, even with the buffer unfilled.
std::optional<RequestWords> Decode(const char* message, ssize_t length) {
  if (length != static_cast<ssize_t>(kMessageBytes) ||
      std::memcmp(message, kTag.data(), kTag.size()) != 0) {
    return std::nullopt;
  }
  RequestWords words;
  std::memcpy(&words.first, message + 4, 2);
  std::memcpy(&words.second, message + 6, 2);
  return words;
}

// A socket address for a path; a path too long for sun_path is reached
// through the directory's descriptor in /proc/self/fd.
class SocketAddress {
 public:
  // Leaves length_ at 0 on failure, which is what Usable tests. On Linux sun_path holds 108 bytes
  // with the closing NUL, so 107 characters still fit directly; a longer path with directory
  // descriptor 7 becomes /proc/self/fd/7/ plus the file name. directoryFd_ must stay open while
  // the address is used, because the short path leads through it.
  explicit SocketAddress(const std::string& path) {
    address_.sun_family = AF_UNIX;
    std::string usable = path;
    if (usable.size() >= sizeof address_.sun_path) {
      const size_t slash = path.rfind('/');
      if (slash == std::string::npos) return;
      const std::string directory = slash == 0 ? "/" : path.substr(0, slash);
      directoryFd_.Reset(open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!directoryFd_.IsOpen()) return;
      usable = "/proc/self/fd/" + std::to_string(directoryFd_.Get()) + "/" + path.substr(slash + 1);
      if (usable.size() >= sizeof address_.sun_path) return;
    }
    std::memcpy(address_.sun_path, usable.c_str(), usable.size() + 1);
    length_ = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + usable.size() + 1);
  }
  SocketAddress(const SocketAddress&) = delete;
  SocketAddress& operator=(const SocketAddress&) = delete;

  bool Usable() const { return length_ > 0; }
  const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&address_); }
  socklen_t Length() const { return length_; }

 private:
  sockaddr_un address_{};
  socklen_t length_ = 0;
  UniqueFd directoryFd_;
};

UniqueFd NewSocket() {
  return UniqueFd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
}

bool PeerIsThisUser(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
         credentials.uid == getuid();
}

// Removes a socket nobody answers on; anything else of that name stays.
void RemoveStaleSocket(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode) && status.st_uid == getuid()) {
    unlink(path.c_str());
  }
}

// The first descriptor passed along; any further ones are closed.
UniqueFd TakeReceivedFd(msghdr& message) {
  UniqueFd kept;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    // cmsg_len counts the header too: with one descriptor 4 bytes remain, and 4 / 4 = 1. Each
    // descriptor is already open in this process, so it gets an owner at once.
    const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
      UniqueFd received(fd);
      if (!kept.IsOpen()) kept = std::move(received);
    }
  }
  return kept;
}

}  // namespace

void AnswerRequest(IncomingRequest& request, RequestWords answer) {
  const auto message = Encode(answer);
  if (request.connection.IsOpen()) {
    // MSG_NOSIGNAL turns the SIGPIPE of a vanished requester into an error, and MSG_DONTWAIT keeps
    // a full queue from blocking. The result is ignored because the connection closes either way.
    [[maybe_unused]] ssize_t sent =
        send(request.connection.Get(), message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  DropRequest(request);
}

void DropRequest(IncomingRequest& request) {
  request.connection.Close();
  request.terminalFd.Close();
}

RendezvousSocket::~RendezvousSocket() { Close(); }

bool RendezvousSocket::Open(const std::string& path, bool privateDirectory) {
  // An earlier socket is given up even when the new one then fails. The members are set only at
  // the end, so a false return leaves this object closed.
  Close();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  if (privateDirectory && !IsPrivateDirectory(path.substr(0, slash + 1))) return false;
  // Only a socket of the user's own may be asked whether it is still live;
  // anything else there is somebody's, and is neither followed nor touched.
  struct stat existing {};
  if (lstat(path.c_str(), &existing) == 0 &&
      !(S_ISSOCK(existing.st_mode) && existing.st_uid == getuid())) {
    return false;
  }
  const SocketAddress address(path);
  if (!address.Usable()) return false;
  UniqueFd fd = NewSocket();
  if (!fd.IsOpen()) return false;

  // Made 0600 from the start: nobody else may connect, not even for a moment.
  const mode_t previousMask = umask(0177);
  // The mask is process-wide and bind creates the file with 0777 & ~0177 = 0600, so no return may
  // come before the mask is put back.
  int bound = bind(fd.Get(), address.Get(), address.Length());
  if (bound != 0 && errno == EADDRINUSE) {
    // A socket is there: a live copy's, or one left behind by a copy that died.
    const bool refused = [&address] {
      // errno is read before the probe closes. Only ECONNREFUSED shows that nobody listens; EAGAIN
      // from a full backlog counts as live. The probe sends nothing, so a live copy reads its end
      // in Service and drops it.
      const UniqueFd probe = NewSocket();
      const bool live =
          probe.IsOpen() && connect(probe.Get(), address.Get(), address.Length()) == 0;
      return !live && errno == ECONNREFUSED;
    }();
    if (refused) {
      RemoveStaleSocket(path);
      bound = bind(fd.Get(), address.Get(), address.Length());
    }
  }
  umask(previousMask);
  struct stat status {};
  if (bound != 0 || listen(fd.Get(), kBacklog) != 0 || lstat(path.c_str(), &status) != 0) {
    if (bound == 0) unlink(path.c_str());
    return false;
  }
  listenFd_ = std::move(fd);
  path_ = path;
  // Close compares these to tell this socket from one made later under the same name.
  device_ = status.st_dev;
  inode_ = status.st_ino;
  return true;
}

bool RendezvousSocket::OpenInPrivatePlace(const std::string& name) {
  if (Open(UserRuntimeDirectory() + name, true)) return true;
  const std::string fresh = MakeFreshPrivateDirectory();
  if (fresh.empty()) return false;
  if (!Open(fresh + name, true)) {
    rmdir(fresh.c_str());
    return false;
  }
  madeDirectory_ = fresh;
  return true;
}

void RendezvousSocket::Close() {
  waiting_.clear();
  if (!listenFd_.IsOpen()) return;
  listenFd_.Close();
  struct stat status {};
  if (lstat(path_.c_str(), &status) == 0 && S_ISSOCK(status.st_mode) && status.st_dev == device_ &&
      status.st_ino == inode_) {
    unlink(path_.c_str());
  }
  path_.clear();
  // Only when empty: whatever else is in it stays.
  if (!madeDirectory_.empty()) rmdir(madeDirectory_.c_str());
  madeDirectory_.clear();
}

void RendezvousSocket::AddPollFds(std::vector<pollfd>& fds) const {
  if (!listenFd_.IsOpen()) return;
  // Service finds descriptors by number, not by position, so a caller may put others ahead, as
  // AnswerBusy does.
  fds.push_back({listenFd_.Get(), POLLIN, 0});
  for (const UniqueFd& fd : waiting_) fds.push_back({fd.Get(), POLLIN, 0});
}

void RendezvousSocket::DropWaiting(size_t index) {
  waiting_.erase(waiting_.begin() + static_cast<long>(index));
}

// Returns at the first complete request; whatever else is ready stays unread, and the next poll
// reports it again. New connections are accepted last, so their requests are read after a later
// poll.
std::optional<IncomingRequest> RendezvousSocket::Service(const std::vector<pollfd>& fds) {
  if (!listenFd_.IsOpen()) return std::nullopt;
  const auto ready = [&fds](int fd) {
    for (const pollfd& entry : fds)
      if (entry.fd == fd) return entry.revents != 0;
    return false;
  };

  for (size_t i = 0; i < waiting_.size(); ++i) {
    if (!ready(waiting_[i].Get())) continue;
    // One byte more than a message, so that a longer one cannot pass for a good one cut to 8
    // bytes.
    char buffer[kMessageBytes + 1];
    iovec part{buffer, sizeof buffer};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t length = recvmsg(waiting_[i].Get(), &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (length < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    const std::optional<RequestWords> words = Decode(buffer, length);
    if (!words || (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC))) {
      if (length > 0) TakeReceivedFd(message);  // closed: nothing is kept
      DropWaiting(i);
      // At index 0 this wraps to the largest size_t, and ++i brings it back to 0, where the next
      // connection now stands.
      --i;
      continue;
    }
    IncomingRequest request{std::move(waiting_[i]), *words, TakeReceivedFd(message)};
    waiting_.erase(waiting_.begin() + static_cast<long>(i));
    return request;
  }

  if (ready(listenFd_.Get())) {
    for (;;) {
      UniqueFd connection(
          accept4(listenFd_.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!connection.IsOpen()) break;
      if (!PeerIsThisUser(connection.Get())) continue;
      // New ones go to the back, so index 0 has waited longest: the ninth connection pushes it
      // out, and silent ones cannot block later ones.
      if (waiting_.size() >= kMaxWaiting) DropWaiting(0);
      waiting_.push_back(std::move(connection));
    }
  }
  return std::nullopt;
}

RequestWords SendRequest(const std::string& path, RequestWords words, int terminalFd,
                         int timeoutMs) {
  const SocketAddress address(path);
  if (!address.Usable()) return words;
  const UniqueFd fd = NewSocket();
  if (!fd.IsOpen()) return words;
  if (connect(fd.Get(), address.Get(), address.Length()) != 0) {
    // Refused: nobody accepts any more. Missing: nothing to remove. A full
    // backlog (EAGAIN) is a live copy that is slow.
    if (errno == ECONNREFUSED) RemoveStaleSocket(path);
    return words;
  }
  // Only a copy of this user gets our terminal.
  if (!PeerIsThisUser(fd.Get())) return words;
  const auto message = Encode(words);
  iovec part{const_cast<char*>(message.data()), message.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr request{};
  request.msg_iov = &part;
  request.msg_iovlen = 1;
  // Without a descriptor msg_control stays null and the words go alone. With one, the kernel
  // passes a duplicate; terminalFd itself stays the caller's.
  if (terminalFd >= 0) {
    request.msg_control = control;
    request.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&request);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &terminalFd, sizeof terminalFd);
  }
  if (sendmsg(fd.Get(), &request, MSG_NOSIGNAL) != static_cast<ssize_t>(message.size())) {
    return words;
  }

  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Rounded down, so less than 1 ms left counts as over and poll never gets 0. Working it out
    // anew each turn keeps interruptions from lengthening the wait.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      // A copy that accepted is alive, however slow: its socket stays.
      return words;
    }
    pollfd entry{fd.Get(), POLLIN, 0};
    const int ready = poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char buffer[kMessageBytes + 1];
    const ssize_t length = recv(fd.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (length < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    const std::optional<RequestWords> answer = Decode(buffer, length);
    // A resident that closes without answering gives length 0, so the words come back at once and
    // not after the whole timeout.
    return answer ? *answer : words;
  }
}

}  // namespace platform
