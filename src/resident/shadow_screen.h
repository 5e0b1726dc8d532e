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

class ShadowScreen {
 public:
  // skipFloods off: every byte is parsed (for comparing in tests).
  ShadowScreen(int rows, int columns, bool skipFloods = true,
               InvalidUtf8 invalidUtf8 = InvalidUtf8::kOneCell);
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

  // The pop-up's side. Waits until every byte appended is in the shadow;
  // the calls after it read the shadow as it then is.
  void Drain();
  // The output so far does not end inside a sequence or character.
  bool AtSafePoint() const;
  // It ends inside an escape sequence or string (CAN would end that).
  bool InsideSequence() const;
  // How many bytes of `more` bring the output to a safe point; npos when
  // they do not.
  size_t SafePointIn(std::string_view more) const;
  // The bytes that end an escape sequence or string the output left open
  // (OutputScanner::SequenceEnding); the shadow is to be given them too.
  std::string SequenceEnding() const;
  // A UTF-8 character the output left half-written is dropped: the shadow
  // never shows it. Returns the bytes that complete it on the terminal,
  // whose decoder would otherwise take the next bytes written for its rest
  // or show a replacement wherever the next text goes (terminals differ):
  // a whole character every decoder takes alike, for RepaintAroundCursor to
  // draw over. "" when no character is open.
  std::string DropUnfinishedCharacter();
  // The shadow's cells where a character just printed at the cursor can
  // have gone (from the cell before it, which a combining one joins, to
  // the end of the row; the whole screen near the right margin, where it
  // can wrap or scroll), then the cursor put back. Written with the modes
  // of NeutralModes in force.
  std::string RepaintAroundCursor() const;
  // The shell's bracketed-paste mode where its output so far leaves it;
  // parses what waits first, as Drain does.
  PasteMode BracketedPaste();
  // Written before the window draws (see OutputScanner::NeutralModes).
  std::string NeutralModes() const;
  TerminalBackdrop Backdrop() const;
  // The bytes that paint every cell of the screen as the shadow has it,
  // then give back the shell's modes, cursor and pen: for a terminal that
  // may have moved or lost cells (resized while the window was up).
  std::string Repaint() const;

  // How many bytes libvterm has parsed, for seeing that floods are cut.
  size_t BytesParsed() const;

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
    size_t lineFeeds = 0;
    std::deque<Return> returns;  // at most one per line
  };

  void ParseLoop();
  // After a flood: the buffers it grew are given back (parsing thread only).
  void ReleaseFloodBuffers();
  void Parse(std::string_view bytes);
  void Scan(size_t from);
  void StartStretch(size_t at);
  void EndStretch();
  void Flush();
  void FeedTo(size_t end);
  void Compact();
  void FeedPenChanges(std::string_view skipped);
  void ApplyResize(int rows, int columns);
  // The shadow as the backdrop is built from it (the mutex held).
  ShadowView View() const;
  friend struct ShadowCallbacks;

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermState* state_ = nullptr;
  const bool skipFloods_;

  // Owned by the parsing thread (and read after Drain).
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
  std::thread thread_;
};

}  // namespace platform
