// The program of the pass-through benchmark: writes output of one shape to
// its standard output (its terminal) as fast as it can, then one end line
// that the reader waits for.
//
//   line_writer [megabytes] [shape]      (default 128, lines)
//
// The shapes, each 1 MB per write:
//   lines      64-byte lines: a line number, a blank and lower-case letters
//   long200    200-character lines, which wrap at 80 columns
//   long2000   2,000-character lines (25 rows each)
//   colour     76-character lines with an SGR colour change every 4 characters
//   redraw     a full-screen program redrawing: each frame homes the cursor,
//              writes every row with a cursor move, a coloured field and an
//              erase to the end of the line, as top does, then a progress bar
//              redrawn in place with CR
//   random     random bytes as a binary cat gives them, ESC left out, so
//              that no query is answered into the shell and no mode stays set
//              for the next flood
// The end line is made only of characters that no other line holds, so a
// terminal multiplexer that redraws only the cells that changed still sends
// it whole. Before it the output is brought to a known state: no sequence
// or string open, pen, charset and a fresh line.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

constexpr size_t kBlockBytes = 1 << 20;  // written in one call
constexpr size_t kBytesPerMegabyte = 1 << 20;

// Pieced together at run time, so that the command line that starts this
// program (echoed by the shell) never holds it.
std::string EndLine() { return std::string("@FLOW") + "END#MARK@" + "\n"; }

char Letter(size_t line, size_t i) { return static_cast<char>('a' + (line * 7 + i) % 26); }

// Text lines of `length` characters (the newline not counted).
std::string LineBlock(size_t length) {
  std::string block;
  block.reserve(kBlockBytes + length + 1);
  for (size_t line = 0; block.size() < kBlockBytes; ++line) {
    char number[16];
    std::snprintf(number, sizeof number, "%07zu ", line % 10000000);
    std::string text(number);
    for (size_t i = text.size(); i < length; ++i) text += Letter(line, i);
    text += '\n';
    block += text;
  }
  return block;
}

std::string ColourBlock() {
  std::string block;
  block.reserve(kBlockBytes + 256);
  for (size_t line = 0; block.size() < kBlockBytes; ++line) {
    for (size_t i = 0; i < 76; i += 4) {
      char sgr[16];
      std::snprintf(sgr, sizeof sgr, "\x1b[%zum", 31 + (line + i / 4) % 7);
      block += sgr;
      for (size_t k = i; k < i + 4; ++k) block += Letter(line, k);
    }
    block += "\x1b[0m\n";
  }
  return block;
}

// Frames of a 25-row screen, each one different.
std::string RedrawBlock() {
  std::string block;
  block.reserve(kBlockBytes + 4096);
  for (size_t frame = 0; block.size() < kBlockBytes; ++frame) {
    block += "\x1b[H";
    for (int row = 1; row <= 23; ++row) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "\x1b[%d;1H%5zu root      20   0 %7zu %6zu S \x1b[1;32m%4.1f\x1b[0m  "
                    "%4.1f   0:%02zu.%02zu proc-%c%c%c\x1b[K",
                    row, 1000 + row * 37 + frame % 97, 100000 + frame * 13 % 99991,
                    frame * 7 % 65536, (frame * row % 1000) / 10.0, (row * 3 % 100) / 10.0,
                    frame % 60, (frame + row) % 100, Letter(frame, row), Letter(row, frame),
                    Letter(frame + row, 3));
      block += text;
    }
    block += "\x1b[J\x1b[25;1H";
    for (int step = 0; step < 10; ++step) {
      const size_t done = (frame * 10 + step) % 51;
      block += "\r[";
      block.append(done, '#');
      block.append(50 - done, ' ');
      char percent[16];
      std::snprintf(percent, sizeof percent, "] %3zu%%", done * 2);
      block += percent;
    }
  }
  return block;
}

std::string RandomBlock() {
  std::mt19937_64 random(20);
  std::string block(kBlockBytes, '\0');
  for (size_t i = 0; i < block.size(); i += 8) {
    const uint64_t value = random();
    std::memcpy(&block[i], &value, std::min<size_t>(8, block.size() - i));
  }
  for (char& c : block) {
    if (c == '\x1b') c = '.';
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
  const std::string shape = argc > 2 ? argv[2] : "lines";
  std::string block;
  if (shape == "lines") block = LineBlock(63);
  if (shape == "long200") block = LineBlock(200);
  if (shape == "long2000") block = LineBlock(2000);
  if (shape == "colour") block = ColourBlock();
  if (shape == "redraw") block = RedrawBlock();
  if (shape == "random") block = RandomBlock();
  if (megabytes <= 0 || block.empty()) {
    std::fputs("usage: line_writer [megabytes] [lines|long200|long2000|colour|redraw|random]\n",
               stderr);
    return 2;
  }
  const size_t blocks = static_cast<size_t>(megabytes) * kBytesPerMegabyte / kBlockBytes;
  for (size_t i = 0; i < blocks; ++i) {
    if (!WriteAll(block.data(), block.size())) return 1;
  }
  // A sequence or UTF-8 character left open is ended (CAN), a string too
  // (ST: tmux and screen keep CAN as data in one), then the pen, G0 and GL.
  const std::string end = std::string("\x18\x1b\\\x0f\x1b(B\x1b[0m\r\n") + EndLine();
  return WriteAll(end.data(), end.size()) ? 0 : 1;
}
