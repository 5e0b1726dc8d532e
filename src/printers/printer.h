// The printer: a byte stream of CP437 text. Output that cannot be taken
// raises the printer error (27); the same call is made again to retry.
#pragma once

#include <string_view>

namespace platform {

class Printer {
 public:
  virtual ~Printer() = default;
  // Begin a print run; may raise 27 (no printer, printer not ready).
  virtual void Begin() = 0;
  // Bytes of the run; may raise 27. A retry repeats the same call.
  virtual void Write(std::string_view bytes) = 0;
  // End of the run: the job is handed over; may raise 27.
  virtual void Finish() = 0;
  // The user gave up: nothing more of this run is sent.
  virtual void Abandon() = 0;
};

}  // namespace platform
