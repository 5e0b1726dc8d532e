#include "resident/rendezvous.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// One message each way: a tag, then the two words.
constexpr std::array<char, 4> kTag{'A', 'B', 'X', '1'};
constexpr size_t kMessageBytes = 8;
constexpr int kBacklog = 8;
constexpr size_t kMaxWaiting = 8;  // connections whose request has not come yet

std::array<char, kMessageBytes> Encode(RequestWords words) {
  std::array<char, kMessageBytes> message{};
  std::memcpy(message.data(), kTag.data(), kTag.size());
  std::memcpy(message.data() + 4, &words.first, 2);
  std::memcpy(message.data() + 6, &words.second, 2);
  return message;
}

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
  explicit SocketAddress(const std::string& path) {
    address_.sun_family = AF_UNIX;
    std::string usable = path;
    if (usable.size() >= sizeof address_.sun_path) {
      const size_t slash = path.rfind('/');
      if (slash == std::string::npos) return;
      const std::string directory = slash == 0 ? "/" : path.substr(0, slash);
      directoryFd_ = open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (directoryFd_ < 0) return;
      usable = "/proc/self/fd/" + std::to_string(directoryFd_) + "/" + path.substr(slash + 1);
      if (usable.size() >= sizeof address_.sun_path) return;
    }
    std::memcpy(address_.sun_path, usable.c_str(), usable.size() + 1);
    length_ = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + usable.size() + 1);
  }
  ~SocketAddress() {
    if (directoryFd_ >= 0) close(directoryFd_);
  }
  SocketAddress(const SocketAddress&) = delete;
  SocketAddress& operator=(const SocketAddress&) = delete;

  bool Usable() const { return length_ > 0; }
  const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&address_); }
  socklen_t Length() const { return length_; }

 private:
  sockaddr_un address_{};
  socklen_t length_ = 0;
  int directoryFd_ = -1;
};

int NewSocket() { return socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0); }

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

void CloseReceivedFds(msghdr& message) {
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
      close(fd);
    }
  }
}

// The first descriptor passed along; any further ones are closed.
int TakeReceivedFd(msghdr& message) {
  int kept = -1;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
      if (kept < 0) {
        kept = fd;
      } else {
        close(fd);
      }
    }
  }
  return kept;
}

std::string WithTrailingSlash(std::string directory) {
  if (directory.empty() || directory.back() != '/') directory += '/';
  return directory;
}

// TMPDIR when it names an absolute path, else /tmp; with a trailing "/".
std::string TemporaryDirectory() {
  const char* temporary = std::getenv("TMPDIR");
  return WithTrailingSlash(temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp");
}

// A new directory "addribox-<uid>-XXXXXX" (0700) in the temporary
// directory, nobody else's for sure; with a trailing "/", or "" when none
// could be made.
std::string MakeFreshPrivateDirectory() {
  std::string pattern = TemporaryDirectory() + "addribox-" + std::to_string(getuid()) + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return "";
  return pattern + "/";
}

}  // namespace

std::string UserRuntimeDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    const std::string directory = WithTrailingSlash(runtime);
    if (IsPrivateDirectory(directory)) return directory;
  }
  const std::string directory =
      TemporaryDirectory() + "addribox-" + std::to_string(getuid()) + "/";
  mkdir(directory.c_str(), 0700);
  return directory;
}

bool IsPrivateDirectory(const std::string& directory) {
  std::string path = directory;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
         status.st_uid == getuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void AnswerRequest(IncomingRequest& request, RequestWords answer) {
  const auto message = Encode(answer);
  if (request.connection >= 0) {
    [[maybe_unused]] ssize_t sent =
        send(request.connection, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  DropRequest(request);
}

void DropRequest(IncomingRequest& request) {
  if (request.connection >= 0) close(request.connection);
  if (request.terminalFd >= 0) close(request.terminalFd);
  request.connection = request.terminalFd = -1;
}

RendezvousSocket::~RendezvousSocket() { Close(); }

bool RendezvousSocket::Open(const std::string& path, bool privateDirectory) {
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
  const int fd = NewSocket();
  if (fd < 0) return false;

  // Made 0600 from the start: nobody else may connect, not even for a moment.
  const mode_t previousMask = umask(0177);
  int bound = bind(fd, address.Get(), address.Length());
  if (bound != 0 && errno == EADDRINUSE) {
    // A socket is there: a live copy's, or one left behind by a copy that died.
    const int probe = NewSocket();
    const bool live = probe >= 0 && connect(probe, address.Get(), address.Length()) == 0;
    const bool refused = !live && errno == ECONNREFUSED;
    if (probe >= 0) close(probe);
    if (refused) {
      RemoveStaleSocket(path);
      bound = bind(fd, address.Get(), address.Length());
    }
  }
  umask(previousMask);
  struct stat status {};
  if (bound != 0 || listen(fd, kBacklog) != 0 || lstat(path.c_str(), &status) != 0) {
    if (bound == 0) unlink(path.c_str());
    close(fd);
    return false;
  }
  listenFd_ = fd;
  path_ = path;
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
  for (const int fd : waiting_) close(fd);
  waiting_.clear();
  if (listenFd_ < 0) return;
  close(listenFd_);
  listenFd_ = -1;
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
  if (listenFd_ < 0) return;
  fds.push_back({listenFd_, POLLIN, 0});
  for (const int fd : waiting_) fds.push_back({fd, POLLIN, 0});
}

void RendezvousSocket::DropWaiting(size_t index) {
  close(waiting_[index]);
  waiting_.erase(waiting_.begin() + static_cast<long>(index));
}

std::optional<IncomingRequest> RendezvousSocket::Service(const std::vector<pollfd>& fds) {
  if (listenFd_ < 0) return std::nullopt;
  const auto ready = [&fds](int fd) {
    for (const pollfd& entry : fds)
      if (entry.fd == fd) return entry.revents != 0;
    return false;
  };

  for (size_t i = 0; i < waiting_.size(); ++i) {
    if (!ready(waiting_[i])) continue;
    char buffer[kMessageBytes + 1];
    iovec part{buffer, sizeof buffer};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t length = recvmsg(waiting_[i], &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (length < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    const std::optional<RequestWords> words = Decode(buffer, length);
    if (!words || (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC))) {
      if (length > 0) CloseReceivedFds(message);
      DropWaiting(i);
      --i;
      continue;
    }
    IncomingRequest request{waiting_[i], *words, TakeReceivedFd(message)};
    waiting_.erase(waiting_.begin() + static_cast<long>(i));
    return request;
  }

  if (ready(listenFd_)) {
    for (;;) {
      const int connection = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (connection < 0) break;
      if (!PeerIsThisUser(connection)) {
        close(connection);
        continue;
      }
      if (waiting_.size() >= kMaxWaiting) DropWaiting(0);
      waiting_.push_back(connection);
    }
  }
  return std::nullopt;
}

RequestWords SendRequest(const std::string& path, RequestWords words, int terminalFd,
                         int timeoutMs) {
  const SocketAddress address(path);
  if (!address.Usable()) return words;
  const int fd = NewSocket();
  if (fd < 0) return words;
  if (connect(fd, address.Get(), address.Length()) != 0) {
    // Refused: nobody accepts any more. Missing: nothing to remove. A full
    // backlog (EAGAIN) is a live copy that is slow.
    if (errno == ECONNREFUSED) RemoveStaleSocket(path);
    close(fd);
    return words;
  }
  // Only a copy of this user gets our terminal.
  if (!PeerIsThisUser(fd)) {
    close(fd);
    return words;
  }
  const auto message = Encode(words);
  iovec part{const_cast<char*>(message.data()), message.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr request{};
  request.msg_iov = &part;
  request.msg_iovlen = 1;
  if (terminalFd >= 0) {
    request.msg_control = control;
    request.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&request);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &terminalFd, sizeof terminalFd);
  }
  if (sendmsg(fd, &request, MSG_NOSIGNAL) != static_cast<ssize_t>(message.size())) {
    close(fd);
    return words;
  }

  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      // A copy that accepted is alive, however slow: its socket stays.
      close(fd);
      return words;
    }
    pollfd entry{fd, POLLIN, 0};
    const int ready = poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char buffer[kMessageBytes + 1];
    const ssize_t length = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (length < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    close(fd);
    const std::optional<RequestWords> answer = Decode(buffer, length);
    return answer ? *answer : words;
  }
}

}  // namespace platform
