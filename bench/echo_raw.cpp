// The program of the keystroke echo benchmark: puts its terminal in raw
// mode, says it is ready and writes back every byte it reads, until `q`.
// The ready line is pieced together at run time, so that the command line
// that starts this program (echoed by the shell) never holds it.
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

int main() {
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return 1;
  termios raw = saved;
  cfmakeraw(&raw);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return 1;
  const std::string ready = std::string("@ECHO") + "#READY@\r\n";
  ssize_t ignored = write(STDOUT_FILENO, ready.data(), ready.size());
  for (;;) {
    char byte = 0;
    const ssize_t n = read(STDIN_FILENO, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || byte == 'q') break;
    ignored = write(STDOUT_FILENO, &byte, 1);
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  ignored = write(STDOUT_FILENO, "\r\n", 2);
  (void)ignored;
  return 0;
}
