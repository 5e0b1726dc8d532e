#include "resident/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <cstring>

namespace platform {

namespace {

constexpr const char* kOwnFileOnly =
    "; the trace goes only to a regular file of the user's own that no one else may write";

std::string Refusal(const std::string& path, const std::string& what) {
  return std::string(kTraceVariable) + " (" + path + ") " + what + kOwnFileOnly;
}

// Why a file that would not open is not taken.
std::string OpenRefusal(const std::string& path, int error) {
  switch (error) {
    case ELOOP: return Refusal(path, "is a symbolic link");
    // A fifo no one reads, or a device without its driver.
    case ENXIO: return Refusal(path, "is not a regular file");
    default: return Refusal(path, std::string("cannot be opened: ") + std::strerror(error));
  }
}

void AppendNumber(std::string& line, unsigned long long value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  line.append(digits, end);
}

// "<ms.mmm> <event>": the start of every line.
std::string LineStart(const Trace& trace, std::string_view event) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now() - trace.start)
                           .count();
  const unsigned long long micros = elapsed < 0 ? 0 : static_cast<unsigned long long>(elapsed);
  std::string line;
  line.reserve(64);
  AppendNumber(line, micros / 1000);
  line += '.';
  const unsigned fraction = static_cast<unsigned>(micros % 1000);
  line += static_cast<char>('0' + fraction / 100);
  line += static_cast<char>('0' + fraction / 10 % 10);
  line += static_cast<char>('0' + fraction % 10);
  line += ' ';
  line += event;
  return line;
}

// One write(2): the file is opened for appending, so the whole line lands
// at the end at once, whichever thread writes it. A short write (the disk
// full) is not continued: its rest could land after another line.
void WriteLine(const Trace& trace, std::string line) {
  line += '\n';
  while (write(trace.fd.Get(), line.data(), line.size()) < 0 && errno == EINTR) {
  }
}

}  // namespace

TraceOpening OpenTrace(const std::string& path) {
  TraceOpening opening;
  if (path.empty()) return opening;
  // The variable reaches the shell and every start below it, each in a
  // directory of its own: a relative name would name a different file.
  if (path[0] != '/') {
    opening.refusal = Refusal(path, "is not an absolute path");
    return opening;
  }
  // O_NOFOLLOW: a link in the last place could point at any file the user
  // may write. O_NONBLOCK and O_NOCTTY: a fifo or a terminal named by
  // mistake neither holds the start nor becomes the controlling terminal
  // before it is refused (on a regular file O_NONBLOCK changes nothing).
  UniqueFd fd(open(path.c_str(),
                   O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY,
                   0600));
  if (!fd.IsOpen()) {
    opening.refusal = OpenRefusal(path, errno);
    return opening;
  }
  struct stat status {};
  if (fstat(fd.Get(), &status) != 0) {
    opening.refusal = Refusal(path, std::string("cannot be looked at: ") + std::strerror(errno));
    return opening;
  }
  if (!S_ISREG(status.st_mode)) {
    opening.refusal = Refusal(path, "is not a regular file");
  } else if (status.st_uid != geteuid()) {
    opening.refusal = Refusal(path, "belongs to another user");
  } else if (status.st_mode & (S_IWGRP | S_IWOTH)) {
    opening.refusal = Refusal(path, "may be written by others");
  }
  if (!opening.refusal.empty()) return opening;
  opening.trace = std::make_unique<Trace>();
  opening.trace->fd = std::move(fd);
  opening.trace->start = std::chrono::steady_clock::now();
  std::string fields = "pid=";
  AppendNumber(fields, static_cast<unsigned long long>(getpid()));
  WriteTraceLine(*opening.trace, "trace-open", fields);
  return opening;
}

std::string EscapedBytes(std::string_view bytes, size_t cap) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  const size_t shown = std::min(bytes.size(), cap);
  text.reserve(shown * 2);
  for (size_t i = 0; i < shown; ++i) {
    const unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if (byte == '\\') {
      text += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7f) {
      text += static_cast<char>(byte);
    } else {
      text += "\\x";
      text += kHex[byte >> 4];
      text += kHex[byte & 0xf];
    }
  }
  if (shown < bytes.size()) text += "...";
  return text;
}

void WriteTraceLine(const Trace& trace, std::string_view event, std::string_view fields) {
  std::string line = LineStart(trace, event);
  if (!fields.empty()) {
    line += ' ';
    line += fields;
  }
  WriteLine(trace, std::move(line));
}

void WriteTraceBytes(const Trace& trace, std::string_view event, std::string_view fields,
                     std::string_view bytes) {
  std::string line = LineStart(trace, event);
  line += ' ';
  if (!fields.empty()) {
    line += fields;
    line += ' ';
  }
  line += "length=";
  AppendNumber(line, bytes.size());
  line += " bytes=";
  line += EscapedBytes(bytes);
  WriteLine(trace, std::move(line));
}

void WriteTraceCut(const Trace& trace, const char* kind, size_t fromByte, size_t toByte) {
  std::string line = LineStart(trace, "cut");
  line += " kind=";
  line += kind;
  line += " from=";
  AppendNumber(line, fromByte);
  line += " to=";
  AppendNumber(line, toByte);
  WriteLine(trace, std::move(line));
}

void WriteTraceParsed(const Trace& trace, size_t bytes, size_t fed) {
  std::string line = LineStart(trace, "parsed");
  line += " bytes=";
  AppendNumber(line, bytes);
  line += " fed=";
  AppendNumber(line, fed);
  WriteLine(trace, std::move(line));
}

}  // namespace platform
