// Where a second start of the program finds the resident copy: each copy
// listens on a Unix-domain socket of its own (SOCK_SEQPACKET, mode 0600). A
// new start connects, sends its two request words with its terminal passed
// along (SCM_RIGHTS) and waits, for a bounded time, for two words back.
// Only a peer of the same user is answered, and only a listener of the
// same user is asked. A socket that nobody accepts on is stale: the asking
// side removes it. A slow answer never makes a socket stale.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "resident/resident_frame.h"
#include "resident/runtime_places.h"

namespace platform {

// A request that has come in: its words, the requester's terminal (none
// when none came along) and the connection the answer goes back on.
struct IncomingRequest {
  UniqueFd connection;
  RequestWords words;
  UniqueFd terminalFd;
};
// Sends the answer and closes the connection and the passed terminal.
void AnswerRequest(IncomingRequest& request, RequestWords answer);
// Closes them without an answer: the requester goes on as if none came.
void DropRequest(IncomingRequest& request);

// The resident side.
class RendezvousSocket {
 public:
  RendezvousSocket() = default;
  ~RendezvousSocket();
  RendezvousSocket(const RendezvousSocket&) = delete;
  RendezvousSocket& operator=(const RendezvousSocket&) = delete;

  // Creates the socket at `path`. With `privateDirectory`, its directory
  // must be the user's own and writable by nobody else (IsPrivateDirectory). False (and nothing
  // created) when the directory fails that test, the path cannot be used,
  // or anything but a stale socket of the user's stands there: a file, a
  // directory, a link (never followed), another user's socket or a live
  // copy's. What stands there is left as it is.
  bool Open(const std::string& path, bool privateDirectory);
  // Creates the socket `name` in the user's runtime directory; where it
  // cannot be made there, in a fresh private directory made for it
  // (removed again at Close).
  bool OpenInPrivatePlace(const std::string& name);
  // Stops listening and removes the socket, if it is still the one made
  // here, and the directory made for it.
  void Close();
  bool IsOpen() const { return listenFd_.IsOpen(); }
  // Where it listens, while open.
  const std::string& Path() const { return path_; }

  // What to poll for input: the listening socket and the connections
  // whose request has not come yet.
  void AddPollFds(std::vector<pollfd>& fds) const;
  // After a poll: takes new connections (refusing other users) and reads
  // the requests that have come; returns one complete request, if any.
  std::optional<IncomingRequest> Service(const std::vector<pollfd>& fds);

 private:
  void DropWaiting(size_t index);

  UniqueFd listenFd_;
  std::string path_;
  std::string madeDirectory_;  // made for the socket: goes with it
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::vector<UniqueFd> waiting_;  // connected, request not yet read
};

// The asking side: the words as the resident copy handed them back, or
// unchanged when there is none (no socket, a stale one, another user's, no
// answer within timeoutMs). `terminalFd` goes along (-1: none).
// Only a socket that refuses the connection is removed.
RequestWords SendRequest(const std::string& path, RequestWords words, int terminalFd,
                         int timeoutMs);

}  // namespace platform
