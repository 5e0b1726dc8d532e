// The shadow's libvterm and what feeds it, one batch of output at a time:
// the scan of the output, the cut of a flood (of a long stretch of plain
// lines only the last screenfuls can still be seen, and of a screen drawn
// over in place only the last drawing; see ShadowCut::EndStretch and
// ShadowCut::ClearFrame for why what is left unparsed leaves the shadow
// exactly as parsing everything would), and the rewriting of what libvterm
// would take otherwise than the terminal (vterm_feed.h). Single-threaded:
// ShadowScreen calls it from its parsing thread, tests and the fuzzer call
// it directly with the batch boundaries they choose.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "resident/output_scanner.h"
#include "resident/shadow_backdrop.h"
#include "resident/trace.h"
#include "resident/vterm_feed.h"

namespace platform {

class ShadowCut {
 public:
  // skipFloods off: every byte is parsed (for comparing in tests).
  // `trace` (none: nullptr) is told of each cut.
  ShadowCut(int rows, int columns, bool skipFloods, InvalidUtf8 invalidUtf8,
            Trace* trace = nullptr, SavedCursorRules savedCursorRules = SavedCursorRules::kXterm);
  ~ShadowCut();
  ShadowCut(const ShadowCut&) = delete;
  ShadowCut& operator=(const ShadowCut&) = delete;

  // One batch of output, in order. What may still be cut (an open stretch)
  // or is unfinished (a UTF-8 character) is held back for the next batch.
  void Parse(std::string_view bytes);
  // Everything scanned is given to libvterm: an open stretch is ended (cut,
  // if it can be); only an unfinished UTF-8 character stays held back.
  void Flush();
  // Flushes first: a stretch is judged by the rows it was written on.
  void Resize(int rows, int columns);
  // The held bytes' buffer goes back to the system after a flood that grew
  // it past `bytes`, unless it holds that much still; true when it did.
  bool ReleaseWork(size_t bytes);
  // The half-written UTF-8 character the output ends in is forgotten;
  // returns the bytes that would complete it ("" when none is open). See
  // ShadowScreen::DropUnfinishedCharacter.
  std::string DropUnfinishedCharacter();

  // Reads, after Flush.
  ShadowView View() const;
  const OutputScanner& Scanner() const { return scanner_; }
  // How many bytes libvterm has parsed, for seeing that floods are cut.
  size_t BytesParsed() const { return feed_.BytesFed(); }

  // A stretch longer than this is ended (cut, if it can be) and parsed.
  static constexpr size_t kStretchLimit = 512 << 10;

 private:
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
  void FeedTo(size_t end);
  void Compact();
  void FeedSkippedState(std::string_view skipped);
  friend struct ShadowCallbacks;

  Trace* trace_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermState* state_ = nullptr;
  const bool skipFloods_;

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
  size_t workStart_ = 0;  // where work_ begins in the whole output, for the trace
  Stretch stretch_;
  Frame frame_;
  size_t sequenceAt_ = 0;  // where the sequence being scanned began
};

}  // namespace platform
