// The shadow of the screen alone, without any pseudo-terminal: how fast it
// takes each shape of line_writer's output, against the pace of the floods
// through the terminals. One line per shape:
//   figure shadow.<shape>.mb_per_s <value> MB/s
//   figure shadow.<shape>.parsed_kb <value> kB   (what libvterm was given)
//
//   shadow_bench [megabytes]      (default 64; each shape, best of 3)
//
// Each shape is one megabyte of line_writer's output as the terminal gets
// it (line feeds after a CR, as the line discipline's ONLCR makes them),
// appended again and again in 4 kB reads, as the pass-through appends.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "resident/shadow_screen.h"

namespace {

constexpr size_t kMegabyte = 1 << 20;
constexpr size_t kReadBytes = 4095;  // what a pseudo-terminal gives a read

// One megabyte of the shape, read from line_writer through a pipe.
std::string ShapeBlock(const std::string& shape) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return "";
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    execl(LINE_WRITER, LINE_WRITER, "1", shape.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[1]);
  std::string out;
  char buffer[65536];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;  // a read that fails ends the block
    out.append(buffer, static_cast<size_t>(n));
  }
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::string terminal;
  terminal.reserve(out.size() + out.size() / 32);
  for (const char c : out) {
    if (c == '\n') terminal += '\r';
    terminal += c;
  }
  terminal.resize(std::min(terminal.size(), kMegabyte));
  return terminal;
}

struct Pass {
  double seconds = 0;
  size_t parsed = 0;
};

Pass Feed(const std::string& block, size_t megabytes) {
  platform::ShadowScreen shadow(25, 80);
  const auto start = std::chrono::steady_clock::now();
  for (size_t mb = 0; mb < megabytes; ++mb) {
    for (size_t at = 0; at < block.size(); at += kReadBytes) {
      // A full queue waits for room, as the pass-through does.
      while (shadow.Full() && shadow.WantRoom()) {
        pollfd room{shadow.RoomFd(), POLLIN, 0};
        poll(&room, 1, -1);
        shadow.TakeRoomSignal();
      }
      shadow.Append(std::string_view(block).substr(at, kReadBytes));
    }
  }
  const platform::ShadowSnapshot snapshot = shadow.Drain();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return {elapsed.count(), snapshot.bytesParsed};
}

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = argc > 1 ? std::max(1L, std::strtol(argv[1], nullptr, 10)) : 64;
  for (const std::string shape : {"lines", "long200", "long2000", "colour", "redraw", "random"}) {
    const std::string block = ShapeBlock(shape);
    if (block.empty()) {
      std::fprintf(stderr, "shadow_bench: no output from line_writer %s\n", shape.c_str());
      return 1;
    }
    Pass best{1e9, 0};
    for (int round = 0; round < 3; ++round) {
      const Pass pass = Feed(block, static_cast<size_t>(megabytes));
      if (pass.seconds < best.seconds) best = pass;
    }
    std::printf("figure shadow.%s.mb_per_s %.1f MB/s\n", shape.c_str(),
                static_cast<double>(megabytes) / best.seconds);
    std::printf("figure shadow.%s.parsed_kb %.0f kB\n", shape.c_str(),
                static_cast<double>(best.parsed) / 1024.0);
  }
  return 0;
}
