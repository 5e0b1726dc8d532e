// The floor of any program that sits between a shell and its terminal: the
// shell in a pseudo-terminal of its own, and bytes copied both ways, with
// nothing looked at (no hot key, no shadow of the screen). The pass-through
// benchmark runs it beside ADDRIBOX, so that what the second
// pseudo-terminal costs shows apart from what ADDRIBOX adds.
//
//   pty_relay            (runs $SHELL, else /bin/sh)
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

bool WriteAll(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, bytes, length);
    if (n > 0) {
      bytes += n;
      length -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main() {
  termios original{};
  const bool haveModes = tcgetattr(STDIN_FILENO, &original) == 0;
  winsize size{25, 80, 0, 0};
  ioctl(STDOUT_FILENO, TIOCGWINSZ, &size);
  const char* shell = std::getenv("SHELL");
  if (!shell || !*shell) shell = "/bin/sh";

  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, haveModes ? &original : nullptr, &size);
  if (pid < 0) return 1;
  if (pid == 0) {
    execl(shell, shell, static_cast<char*>(nullptr));
    _exit(127);
  }
  if (haveModes) {
    termios raw = original;
    cfmakeraw(&raw);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  static char buffer[65536];
  for (;;) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {master, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents & POLLIN) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0 || !WriteAll(STDOUT_FILENO, buffer, static_cast<size_t>(n))) break;
    } else if (fds[1].revents) {
      break;  // the shell has gone
    }
    if (fds[0].revents & POLLIN) {
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0 || !WriteAll(master, buffer, static_cast<size_t>(n))) break;
    } else if (fds[0].revents) {
      break;  // the terminal has gone
    }
  }
  if (haveModes) tcsetattr(STDIN_FILENO, TCSANOW, &original);
  close(master);
  waitpid(pid, nullptr, 0);
  return 0;
}
