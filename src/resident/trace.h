// An opt-in trace of the resident frame, for finding out afterwards why a
// pop-up or Esc left the terminal as it did: ADDRIBOX_TRACE names a file of
// the user's own, and each event appends one line of plain text to it.
// Off (a null Trace*) it costs a pointer check at each trace point.
//
// A line: the milliseconds since the trace was opened (monotonic, three
// decimals), an event word, then the event's fields. Bytes are written
// escaped (\xNN outside printable ASCII, \\ for a backslash), after their
// length, and cut at a cap ("..." at the end says so). Each line is one
// write(2) to a file opened for appending, so lines from the shadow's
// parsing thread and the main thread never mix.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace platform {

// The variable that names the trace's file.
constexpr const char* kTraceVariable = "ADDRIBOX_TRACE";

// At most this many bytes of a byte string go into a line.
constexpr size_t kTraceBytesCap = 256;

struct Trace {
  UniqueFd fd;
  std::chrono::steady_clock::time_point start;
};

// OpenTrace's answer: no trace and no refusal when the name is empty.
struct TraceOpening {
  std::unique_ptr<Trace> trace;
  std::string refusal;  // why the file is not taken, one line without its end
};

// Opens (or makes, mode 0600) the file `path` names for appending. Refused:
// a relative name, a symbolic link, anything but a regular file, a file of
// another user, a file that group or others may write. The first line says
// the trace began and the program's process id.
TraceOpening OpenTrace(const std::string& path);

// Bytes as a trace line shows them: printable ASCII as it is, a backslash
// doubled, every other byte as \xNN; cut after `cap` bytes with "...".
std::string EscapedBytes(std::string_view bytes, size_t cap = kTraceBytesCap);

// The writers behind the trace points below: one line each.
void WriteTraceLine(const Trace& trace, std::string_view event, std::string_view fields);
void WriteTraceBytes(const Trace& trace, std::string_view event, std::string_view fields,
                     std::string_view bytes);
void WriteTraceCut(const Trace& trace, const char* kind, size_t fromByte, size_t toByte);
void WriteTraceParsed(const Trace& trace, size_t bytes, size_t fed);

// The trace points. Off, each is one pointer check.
//
// "<event> <fields>".
inline void TraceEvent(Trace* trace, std::string_view event, std::string_view fields = {}) {
  if (trace) WriteTraceLine(*trace, event, fields);
}
// "<event> [<fields> ]length=N bytes=<escaped>".
inline void TraceBytes(Trace* trace, std::string_view event, std::string_view bytes,
                       std::string_view fields = {}) {
  if (trace) WriteTraceBytes(*trace, event, fields, bytes);
}
// The shadow cut what it had not parsed: "cut kind=<kind> from=N to=M",
// the bytes' places counted from the session's first byte of output.
inline void TraceCut(Trace* trace, const char* kind, size_t fromByte, size_t toByte) {
  if (trace) WriteTraceCut(*trace, kind, fromByte, toByte);
}
// The shadow took a batch of the shell's output: "parsed bytes=N fed=M",
// the batch's bytes and how many of them libvterm was given (fewer when a
// flood was cut).
inline void TraceParsed(Trace* trace, size_t bytes, size_t fed) {
  if (trace) WriteTraceParsed(*trace, bytes, fed);
}

}  // namespace platform
