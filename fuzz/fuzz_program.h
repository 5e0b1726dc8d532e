// A fresh program for one fuzz input: the headless console, frame and
// printer, the files in a private directory of this fuzz process, and the
// checks whose failure is a finding.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "records/record_form.h"
#include "shell/loading.h"
#include "shell/program_context.h"
#include "support/headless_console.h"
#include "support/headless_frame.h"
#include "support/recording_printer.h"
#include "toolkit/screen.h"

namespace fuzz {

// A finding: the fuzzer keeps the input that led here.
[[noreturn]] inline void Finding(const std::string& what) {
  std::fprintf(stderr, "FINDING: %s\n", what.c_str());
  std::abort();
}

inline void Require(bool holds, const std::string& what) {
  if (!holds) Finding(what);
}

// One directory per fuzz process, in memory where the host has /dev/shm:
// the program fsyncs what it saves, and an input is written at every run.
// Kept for the whole process and removed at its end.
inline const std::string& FuzzDirectory() {
  static const std::string& directory = *[] {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    auto* path = new std::string(std::string(base) + "/addribox-fuzz-XXXXXX");
    if (mkdtemp(path->data()) == nullptr) Finding("cannot make the fuzz directory");
    *path += "/";
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(FuzzDirectory(), ignored);  // the files and any new copy of a save
    });
    return path;
  }();
  return directory;
}

inline void WriteInputFile(const std::string& path, const uint8_t* data, size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  Require(fd >= 0, "cannot write " + path);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    Require(n > 0, "cannot write " + path);
    done += static_cast<size_t>(n);
  }
  close(fd);
}

struct FuzzProgram {
  platform::HeadlessConsole console;
  platform::HeadlessFrame frame;
  platform::RecordingPrinter printer;
  ProgramContext ctx;

  FuzzProgram() : ctx(console, frame, printer) {
    ClearTextScreen(ctx.ui.screen);
    ctx.ui.colors = ColorPalette();
    ctx.programDirectory = FuzzDirectory();
    ctx.ui.editor.fieldFill = std::string(80, '.');
    std::copy_n(kLayoutData.begin(), ctx.formLayout.size(), ctx.formLayout.begin());
    ctx.files = ComposeFileNames(ctx);
    for (const std::string& path : {ctx.files.keyFile, ctx.files.dataFile, ctx.files.configFile}) {
      unlink(path.c_str());
    }
  }
  ~FuzzProgram() { CloseAllFiles(ctx); }
  FuzzProgram(const FuzzProgram&) = delete;
  FuzzProgram& operator=(const FuzzProgram&) = delete;

  // Keys typed one after another, each a moment after the last (one poll
  // of the field editor), so that a dialog's discarding of typed-ahead keys
  // takes none of them.
  void Type(std::string_view text) {
    for (char c : text) console.PressKey(platform::Key{static_cast<uint8_t>(c), 0}, NextKeyTime());
  }
  void PressExtended(uint8_t scan) { console.PressKey(platform::Key{0, scan}, NextKeyTime()); }

 private:
  double NextKeyTime() {
    keyTime_ = std::max(keyTime_, console.now) + kKeySpacing;
    return keyTime_;
  }
  static constexpr double kKeySpacing = 0.05;  // seconds
  double keyTime_ = 0;
};

// The cells outside the rectangle (its shadow included) are as they were.
inline void RequireUntouchedOutside(const ScreenImage& before, const ScreenImage& after, int top,
                                    int left, int bottom, int right, const char* what) {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const bool inside = row >= top && row <= bottom && column >= left && column <= right;
      const int at = CellOffset(row, column);
      if (!inside && (before[at] != after[at] || before[at + 1] != after[at + 1])) {
        Finding(std::string(what) + " drew outside its window at row " + std::to_string(row) +
                ", column " + std::to_string(column));
      }
    }
  }
}

inline void RequireCursorOnScreen(const ProgramContext& ctx, const char* what) {
  const TextScreen& s = ctx.ui.screen;
  Require(s.cursorRow >= 1 && s.cursorRow <= kScreenRows && s.cursorColumn >= 1 &&
              s.cursorColumn <= kScreenColumns + 1,
          std::string(what) + " left the cursor off the screen");
}

}  // namespace fuzz
