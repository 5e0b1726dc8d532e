// The printer as a device or file (ADDRIBOX_PRINTER): the raw CP437 byte
// stream is appended to it as it comes.
#pragma once

#include <string>

#include "base/unique_fd.h"
#include "printers/printer.h"

namespace platform {

class FilePrinter : public Printer {
 public:
  explicit FilePrinter(std::string path);
  ~FilePrinter() override;
  FilePrinter(const FilePrinter&) = delete;
  FilePrinter& operator=(const FilePrinter&) = delete;

  void Begin() override;
  void Write(std::string_view bytes) override;
  void Finish() override;
  void Abandon() override;

 private:
  void Close();

  std::string path_;
  UniqueFd fd_;
  // The part of a failed Write not yet taken: its retry sends only this,
  // so that no byte reaches the printer twice.
  std::string unsent_;
  bool resuming_ = false;
};

}  // namespace platform
