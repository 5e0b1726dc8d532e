// The program of the pass-through benchmark: writes text lines to its
// standard output (its terminal) as fast as it can, then one end line that
// the reader waits for.
//
//   line_writer [megabytes]      (default 128)
//
// Every line is 64 bytes: a line number, a blank and lower-case letters.
// The end line is made only of characters that no other line holds, so a
// terminal multiplexer that redraws only the cells that changed still sends
// it whole.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr size_t kLineBytes = 64;
constexpr size_t kBlockBytes = 1 << 20;  // 16,384 lines, written in one call
constexpr size_t kBytesPerMegabyte = 1 << 20;

// Pieced together at run time, so that the command line that starts this
// program (echoed by the shell) never holds it.
std::string EndLine() { return std::string("@FLOW") + "END#MARK@" + "\n"; }

std::string LineBlock() {
  std::string block;
  block.reserve(kBlockBytes);
  for (size_t line = 0; block.size() < kBlockBytes; ++line) {
    char number[16];
    std::snprintf(number, sizeof number, "%07zu ", line);
    std::string text(number);
    for (size_t i = text.size(); i < kLineBytes - 1; ++i) {
      text += static_cast<char>('a' + (line * 7 + i) % 26);
    }
    text += '\n';
    block += text;
  }
  return block;
}

bool WriteAll(const char* bytes, size_t length) {
  while (length > 0) {
    const ssize_t n = write(STDOUT_FILENO, bytes, length);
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

int main(int argc, char** argv) {
  const long megabytes = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 128;
  if (megabytes <= 0) {
    std::fputs("usage: line_writer [megabytes]\n", stderr);
    return 2;
  }
  const std::string block = LineBlock();
  const size_t blocks = static_cast<size_t>(megabytes) * kBytesPerMegabyte / kBlockBytes;
  for (size_t i = 0; i < blocks; ++i) {
    if (!WriteAll(block.data(), block.size())) return 1;
  }
  const std::string end = EndLine();
  return WriteAll(end.data(), end.size()) ? 0 : 1;
}
