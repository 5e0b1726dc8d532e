/*
 * Runs a child program with its three standard streams on pipes and serves all of them from one
 * poll loop, so neither side can stall on a full pipe while the other waits. The child is reaped
 * only after that loop has ended. The lookup of a program by name walks PATH itself and starts
 * nothing.
 */
#include "support/run_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

void Pipe(int fds[2]) {
  // Close-on-exec keeps the spare pipe ends out of the program; the copies dup2 makes on 0, 1 and
  // 2 stay open. A leaked write end would keep its standard input from ever ending.
  if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
}

}  // namespace

CommandResult RunCommand(const std::vector<std::string>& argv, const CommandInput& input) {
  int in[2], out[2], err[2];
  Pipe(in);
  Pipe(out);
  Pipe(err);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (const auto& [name, value] : input.environment) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    if (!input.workingDirectory.empty() && ::chdir(input.workingDirectory.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::execvp(args[0], args.data());
    // _exit skips the exit handlers and buffered output inherited from the parent.
    _exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  CommandResult result;
  size_t sent = 0;
  int toChild = in[1];
  if (input.stdinBytes.empty()) {
    ::close(toChild);
    // With nothing to send, the close gives the child end of file at once.
    toChild = -1;
  } else {
    ::fcntl(toChild, F_SETFL, O_NONBLOCK);
  }
  int fromOut = out[0], fromErr = err[0];
  while (fromOut >= 0 || fromErr >= 0 || toChild >= 0) {
    // poll ignores a negative descriptor, so a finished stream keeps its slot as -1.
    pollfd fds[3] = {{fromOut, POLLIN, 0}, {fromErr, POLLIN, 0}, {toChild, POLLOUT, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      int& fd = i == 0 ? fromOut : fromErr;
      if (fd < 0 || fds[i].revents == 0) continue;
      char chunk[65536];
      const ssize_t got = ::read(fd, chunk, sizeof chunk);
      if (got > 0) {
        (i == 0 ? result.out : result.err).append(chunk, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fd);
        fd = -1;
      }
    }
    if (toChild >= 0 && fds[2].revents != 0) {
      const ssize_t put = ::write(toChild, input.stdinBytes.data() + sent, input.stdinBytes.size() - sent);
      if (put > 0) sent += static_cast<size_t>(put);
      if ((put < 0 && errno != EAGAIN && errno != EINTR) || sent == input.stdinBytes.size()) {
        ::close(toChild);
        toChild = -1;
      }
    }
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by SIGKILL, signal 9, gives 137.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

bool HasProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string paths = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= paths.size()) {
    size_t end = paths.find(':', start);
    if (end == std::string::npos) end = paths.size();
    const std::string candidate = paths.substr(start, end - start) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}
