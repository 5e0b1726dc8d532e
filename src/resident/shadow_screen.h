// The shadow of the shell's screen: everything the shell writes to the
// terminal is also fed to libvterm, so that at a pop-up the program knows
// what the terminal shows under its window and can paint it back.
//
// libvterm is slow next to a pseudo-terminal, so it parses on a thread of
// its own, in batches from a bounded queue (what little comes between two
// pop-ups waits for the next one), and a flood of scrolling output is cut
// short: of a long stretch of plain lines only the last screenfuls can
// still be seen, so the lines before them are not parsed at all (see
// ShadowScreen::EndStretch for why that leaves the shadow exactly as
// parsing everything would). What libvterm would take otherwise than the
// terminal is rewritten on its way to libvterm (see vterm_feed.h).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "resident/hot_key.h"
#include "resident/output_scanner.h"
#include "resident/shadow_backdrop.h"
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
  ShadowScreen(int rows, int columns, bool skipFloods = true,
               InvalidUtf8 invalidUtf8 = InvalidUtf8::kOneCell);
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
  // A stretch longer than this is ended (cut, if it can be) and parsed.
  static constexpr size_t kStretchLimit = 512 << 10;

 private:
  struct PendingResize {
    size_t at;  // offset in the queue
    int rows, columns;
  };
  // A stretch of plain lines being read (offsets into work_).
  struct Stretch {
    struct Return {
      size_t at;               // a CR a cut could end at
      size_t lineFeedsBefore;  // line feeds of the stretch before it
    };
    bool open = false;
    size_t start = 0;
    size_t firstAscii = 0;
    bool haveAscii = false;
    // Rows the cursor has gone down or scrolled since the stretch began:
    // line feeds, and wraps of ASCII text where the column is known.
    size_t lineFeeds = 0;
    // The cursor's column (columns_ while a wrap is pending), -1 unknown.
    int column = -1;
    std::deque<Return> returns;  // at most one per line
    bool shifts = false;         // SO or SI came in it
  };
  // A screen drawn over in place, as full-screen programs redraw (offsets
  // into work_): where the cursor is since a cursor position sequence,
  // and the rows every cell of which was written since one.
  struct Frame {
    int row = -1, column = -1;  // -1: not known
    size_t anchor = 0;          // the sequence that placed the cursor
    int written = -1;           // cells [0, written) of the cursor's row written since
    std::vector<size_t> rowFrom;  // per row: the anchor it is written since, or npos
    int rowsWritten = 0;
    bool textSince = false;  // ASCII text written since the earliest anchor held
  };

  void ParseLoop();
  // After a flood: the buffers it grew are given back (parsing thread only).
  void ReleaseFloodBuffers();
  void Parse(std::string_view bytes);
  void Scan(size_t from);
  void StartStretch(size_t at);
  // What printable ASCII text does to the stretch and the frame.
  void ScanAsciiText(size_t at, size_t count);
  size_t SkimUnfollowedText(size_t from);
  // What a finished sequence or control does to the frame; false when the
  // stretch cannot go on past it.
  void ForgetFrame() {
    // Often nothing to forget: text above ASCII comes here again and again.
    if (frame_.row >= 0 || frame_.rowsWritten > 0 || frame_.textSince ||
        frame_.rowFrom.size() != static_cast<size_t>(rows_)) {
      ClearFrame();
    }
  }
  void ClearFrame();
  void FrameLost();
  void FrameText(size_t count);
  void FrameCsi(size_t sequenceAt);
  void FrameRowWritten(int row);
  void FrameRowsWritten(int from, int to);
  // Leaves unparsed what a frame written over since has hidden.
  void CutFrame();
  // The line cut of EndStretch, the stretch left open.
  void CutLines();
  // The cursor went down `rows` rows within the stretch.
  void AdvanceRows(size_t rows);
  void EndStretch();
  void Flush();
  void FeedTo(size_t end);
  void Compact();
  void FeedSkippedState(std::string_view skipped);
  void ApplyResize(int rows, int columns);
  // Waits until the parsing thread has parsed every byte appended and waits
  // for more; it cannot start again while `lock` is held.
  void WaitUntilIdle(std::unique_lock<std::mutex>& lock);
  // The shadow as the backdrop is built from it (idle, the mutex held).
  ShadowView View() const;
  friend struct ShadowCallbacks;

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermState* state_ = nullptr;
  const bool skipFloods_;

  // Owned by the parsing thread; read or changed by the pop-up's side only
  // while it is idle (WaitUntilIdle) and the mutex is held.
  OutputScanner scanner_;
  int rows_;
  int columns_;
  bool cursorVisible_ = true;
  VtermFeed feed_;
  bool screenReversed_ = false;  // DECSCNM, as libvterm has it
  // Bytes scanned but not yet given to libvterm: a stretch that may still
  // be cut, an unfinished UTF-8 character (fed with what follows).
  std::string work_;
  size_t fed_ = 0;
  Stretch stretch_;
  Frame frame_;
  size_t sequenceAt_ = 0;  // where the sequence being scanned began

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
