// The shadow of the shell's screen: everything the shell writes to the
// terminal is also fed to libvterm, so that at a pop-up the program knows
// what the terminal shows under its window and can paint it back.
//
// libvterm is slow next to a pseudo-terminal, so it parses on a thread of
// its own, in batches from a bounded queue (what little comes between two
// pop-ups waits for the next one), and a flood of scrolling output is cut
// short: of a long stretch of plain lines only the last screenfuls can
// still be seen, so the lines before them are not parsed at all (see
// shadow_cut.h, which does all of that to each batch, for why that leaves
// the shadow exactly as parsing everything would). What libvterm would
// take otherwise than the terminal is rewritten on its way to libvterm
// (see vterm_feed.h).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "resident/hot_key.h"
#include "resident/output_scanner.h"
#include "resident/shadow_backdrop.h"
#include "resident/shadow_cut.h"
#include "resident/vterm_feed.h"
#include "terminal/terminal_backdrop.h"

namespace platform {

// The shadow as a pop-up reads it. Drain takes it under the lock once every
// byte appended is parsed and while the parsing thread waits for more, so
// nothing in it changes under the reader.
struct ShadowSnapshot {
  // Where the output stops: at a safe point or inside a sequence, string
  // or character (and the bytes that end it), and the modes a window's
  // drawing depends on (NeutralModes is written before the window draws).
  OutputScanner output;
  // The shell's bracketed-paste mode where its output so far leaves it.
  PasteMode paste;
  // How many bytes libvterm has parsed, for seeing that floods are cut.
  size_t bytesParsed = 0;
  // Only the parts asked for (ShadowParts); each reads the whole screen.
  TerminalBackdrop backdrop;
  std::string repaint;       // RepaintOf
  std::string aroundCursor;  // RepaintAroundCursorOf
};
struct ShadowParts {
  bool backdrop = false, repaint = false, aroundCursor = false;
};

class ShadowScreen {
 public:
  // skipFloods off: every byte is parsed (for comparing in tests).
  // `trace` (none: nullptr) is told of each batch parsed and each cut.
  ShadowScreen(int rows, int columns, bool skipFloods = true,
               InvalidUtf8 invalidUtf8 = InvalidUtf8::kOneCell, Trace* trace = nullptr,
               SavedCursorRules savedCursorRules = SavedCursorRules::kXterm);
  // 0, or the errno of what could not be made (the descriptor RoomFd is):
  // such a shadow parses nothing and must not be used.
  int StartError() const { return startError_; }
  ~ShadowScreen();
  ShadowScreen(const ShadowScreen&) = delete;
  ShadowScreen& operator=(const ShadowScreen&) = delete;

  // The pass-through's side. Output that went to the terminal, in order.
  void Append(std::string_view bytes);
  void Resize(int rows, int columns);
  // More waits to be parsed than the bound allows: read no more output.
  bool Full() const { return queued_.load() >= kQueueLimit; }
  // Asks to be told when there is room: false when there is already;
  // otherwise RoomFd becomes readable once there is.
  bool WantRoom();
  int RoomFd() const { return roomFd_; }
  void TakeRoomSignal();

  // The pop-up's side. Waits until every byte appended is in the shadow
  // and gives what the shadow then is: the pop-up reads nothing else of it.
  ShadowSnapshot Drain(ShadowParts parts = {});
  // A UTF-8 character the output left half-written is dropped: the shadow
  // never shows it. Returns the bytes that complete it on the terminal,
  // whose decoder would otherwise take the next bytes written for its rest
  // or show a replacement wherever the next text goes (terminals differ):
  // a whole character every decoder takes alike, for the repaint around
  // the cursor to draw over. "" when no character is open. Drains first.
  std::string DropUnfinishedCharacter();

  static constexpr size_t kQueueLimit = 1 << 20;
  // Output is parsed in batches of this much, or all of it at Drain.
  static constexpr size_t kBatchBytes = 256 << 10;

 private:
  struct PendingResize {
    size_t at;  // offset in the queue
    int rows, columns;
  };

  void ParseLoop();
  // After a flood: the buffers it grew are given back (parsing thread only).
  void ReleaseFloodBuffers();
  // Waits until the parsing thread has parsed every byte appended and waits
  // for more; it cannot start again while `lock` is held.
  void WaitUntilIdle(std::unique_lock<std::mutex>& lock);

  // Owned by the parsing thread; read or changed by the pop-up's side only
  // while it is idle (WaitUntilIdle) and the mutex is held.
  Trace* trace_;
  ShadowCut cut_;

  mutable std::mutex mutex_;
  std::condition_variable workArrived_;
  std::condition_variable idle_;
  std::string queue_;
  std::vector<PendingResize> resizes_;
  std::string parsing_;  // the batch being parsed
  bool busy_ = false;
  bool flushWanted_ = false;
  bool stop_ = false;
  bool roomWanted_ = false;
  std::atomic<size_t> queued_{0};
  int roomFd_ = -1;
  int startError_ = 0;
  std::thread thread_;
};

}  // namespace platform
