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
// terminal is rewritten on its way to libvterm (see ShadowScreen::Feed).
#pragma once

#include <array>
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
#include "terminal/terminal_backdrop.h"

typedef struct VTerm VTerm;
typedef struct VTermScreen VTermScreen;
typedef struct VTermState VTermState;

namespace platform {

// How the terminal shows a byte of text that is no part of a UTF-8 character.
enum class InvalidUtf8 : uint8_t {
  kOneCell,  // one cell for each invalid part, as xterm, VTE, kitty, screen and libvterm do
  kNoCell,   // nothing at all, as tmux before 3.6 does
};
// Judged from what tmux tells the programs in its panes: TMUX, and
// TERM_PROGRAM and TERM_PROGRAM_VERSION (tmux 3.2 on); nullptr when unset.
InvalidUtf8 InvalidUtf8OfTerminal(const char* tmux, const char* termProgram,
                                  const char* termProgramVersion);

// The escape-sequence state of the byte stream that goes to the terminal,
// and the few modes of the terminal that matter to a window drawn over it
// and that libvterm does not report.
class OutputScanner {
 public:
  enum class Event : uint8_t {
    kText,               // a text byte (also a byte of a UTF-8 character)
    kControl,            // a C0 control, outside any sequence
    kEscape,             // an ESC that begins a sequence
    kInSequence,         // a byte inside a sequence or string
    kControlInSequence,  // a C0 control executed in the middle of a sequence
    kCsiDone,            // the final byte of a CSI sequence
    kEscapeDone,         // the final byte of any other escape sequence
    kStringStart,        // the byte that opens an OSC, DCS, SOS, PM, APC or ESC k string
    kStringDone,         // the end of such a string
    kCancelled,          // CAN or SUB ended a sequence
  };
  // What a finished CSI sequence does, for the flood cut.
  enum class CsiKind : uint8_t {
    kPen,      // SGR: changes only the pen
    kInPlace,  // changes cells, or moves the cursor sideways or down
    kUpward,   // moves the cursor up or to a row, or pushes rows down
    kOther,    // modes, margins, reports and everything else
  };

  Event Step(uint8_t byte);
  // In the ground state: how many of the bytes are printable ASCII, taken
  // as text as Step would take them one by one.
  size_t TakeAsciiText(const char* bytes, size_t length);

  // Not inside an escape sequence, string or UTF-8 character.
  bool AtSafePoint() const { return phase_ == Phase::kGround && utf8Due_ == 0; }
  bool InGround() const { return phase_ == Phase::kGround; }
  // The bytes of a UTF-8 character begun but not finished (ground only).
  size_t UnfinishedCharacterBytes() const { return phase_ == Phase::kGround ? utf8Seen_ : 0; }
  // The last text byte (sequences aside) was ASCII: a UTF-8 decoder holds
  // nothing back.
  bool LastTextWasAscii() const { return lastTextAscii_; }
  CsiKind LastCsiKind() const;

  void SetRows(int rows) { rows_ = rows; }
  // A scrolling region other than the whole screen, or left and right
  // margins, may be in force.
  bool MarginsMayBeSet() const { return marginsSet_ || leftRightMarginMode_; }
  // The DECSCUSR value last set, 0 (the terminal's own) when none.
  int CursorStyle() const { return cursorStyle_; }

  // Bytes that put the modes a window's drawing depends on (G0 as ASCII
  // in GL, replace mode, absolute cursor addressing, a normal screen rather
  // than a reverse one) to their defaults, and the bytes that give the
  // shell's settings back afterwards.
  std::string NeutralModes() const;
  std::string RestoreModes() const;
  // Rows above the scrolling region, which cursor addressing leaves out
  // while origin mode is on.
  int OriginRowOffset() const { return modes_.originMode ? marginTop_ - 1 : 0; }

  // Where the output stops: inside an OSC, DCS, SOS, PM or APC string.
  bool InString() const;
  // The bytes that end the escape sequence or string the output left open
  // as every terminal ends it: ST for a string (tmux keeps CAN as data
  // inside a DCS), CAN for an escape or control sequence; nothing outside.
  std::string_view SequenceEnding() const;
  // The continuation bytes a UTF-8 character begun in the ground state
  // still lacks; forgetting it, as if it had not begun.
  size_t CharacterBytesDue() const { return phase_ == Phase::kGround ? utf8Due_ : 0; }
  void ForgetCharacter() { utf8Due_ = utf8Seen_ = 0; }

  // Bracketed paste (?2004) as the output leaves it, and how many times it
  // has been switched off (also by a reset): a paste the terminal began
  // before that has ended.
  bool BracketedPaste() const { return bracketedPaste_; }
  uint64_t BracketedPasteEnds() const { return bracketedPasteEnds_; }

 private:
  enum class Phase : uint8_t {
    kGround,
    kEscape,
    kEscapeIntermediate,
    kCsi,
    kString,
    kStringEscape
  };
  struct SavedModes {
    char g0 = 'B';
    bool shifted = false;  // SO: G1 in GL
    bool originMode = false;
  };
  void BeginSequence();
  Event EscapeByte(uint8_t byte);
  void TextByte(uint8_t byte);
  void FinishCsi(uint8_t final);
  void FinishEscape(uint8_t final);
  void SetMode(int mode, bool on);
  void SetDecMode(int mode, bool on);
  std::vector<int> Parameters() const;  // missing ones as -1
  void Reset();
  void SetBracketedPaste(bool on);

  Phase phase_ = Phase::kGround;
  uint8_t utf8Due_ = 0;   // continuation bytes still due
  uint8_t utf8Seen_ = 0;  // bytes of the unfinished character seen
  bool lastTextAscii_ = true;
  // The sequence being read.
  char leader_ = 0;        // < = > ? as the first parameter byte
  char intermediate_ = 0;  // the first intermediate byte
  bool manyIntermediates_ = false;
  char final_ = 0;
  std::string parameters_;  // cut at a sane length
  bool parametersCut_ = false;
  // Modes.
  int rows_ = 25;
  bool marginsSet_ = false;
  int marginTop_ = 1;
  bool leftRightMarginMode_ = false;
  bool insertMode_ = false;
  bool reverseScreen_ = false;  // DECSCNM
  int cursorStyle_ = 0;
  SavedModes modes_;
  SavedModes savedModes_;  // DECSC
  bool bracketedPaste_ = false;
  uint64_t bracketedPasteEnds_ = 0;
};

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

  // Attributes libvterm 0.1 has no place for. They ride on its alternate-
  // font attribute instead: font n of a cell or pen stands for
  // extrasOfFont_[n], which also holds the shell's own font (SGR 10-19).
  struct PenExtras {
    bool dim = false, hidden = false, overline = false, rapidBlink = false;
    uint8_t underlineStyle = 0;  // 4 dotted, 5 dashed: libvterm has them as single
    enum class Color : uint8_t { kNone, kIndexed, kRgb };
    Color underlineColor = Color::kNone;  // SGR 58
    uint8_t index = 0, red = 0, green = 0, blue = 0;  // 0 unless the colour's kind has them
    uint8_t font = 0;
    bool operator==(const PenExtras&) const = default;
  };
  // Distinct sets of the attributes libvterm does not keep (see PenExtras)
  // that can be on the screen at once.
  static constexpr int kExtrasSlots = 9;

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

  // Where the bytes on their way to libvterm are: sequences are held until
  // it is known what libvterm should get of them.
  struct Feeder {
    enum class Phase : uint8_t {
      kGround,
      kEscape,              // ESC seen, held
      kEscapeIntermediate,  // passed on
      kCsi,                 // held in `held`
      kCsiPassed,           // too long to be SGR: passed on
      kString,              // OSC or DCS: passed on
      kStringEscape,        // ESC inside it, held
      kDroppedString,       // APC, PM, SOS, screen's title: not passed on
      kDroppedStringEscape,
    };
    Phase phase = Phase::kGround;
    std::string held;  // an escape sequence, or the bytes of a UTF-8 character
    uint8_t utf8Due = 0;
    uint8_t utf8Low = 0x80, utf8High = 0xBF;  // what the next byte may be
    std::string out;   // for libvterm, written before its state is read
    size_t position = 0;  // bytes filtered so far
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
  void Feed(std::string_view bytes);
  void FeedPenChanges(std::string_view skipped);
  // The feed's steps (see Feed).
  void Filter(std::string_view bytes);
  void FilterByte(uint8_t byte);
  void FilterTextByte(uint8_t byte);
  void InvalidPart(uint8_t lead);
  void FilterEscapeByte(uint8_t byte);
  void FilterCsiDone();
  void FilterSgr(std::string_view parameters);
  void WriteOut();
  int CurrentFont();
  PenExtras ExtrasOf(int font) const;
  void NoteCursorSaved();
  int FontFor(const PenExtras& extras);
  bool ReclaimFonts();
  void ApplyResize(int rows, int columns);
  // Backdrop's restoreState (the mutex held).
  std::string StateAfterRepaint() const;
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
  const InvalidUtf8 invalidUtf8_;
  Feeder feeder_;
  std::array<PenExtras, kExtrasSlots + 1> extrasOfFont_{};
  std::array<bool, kExtrasSlots + 1> fontTaken_{};
  int savedFont_ = 0;           // the pen's font when the cursor was last saved
  uint16_t mainScreenFonts_ = 0;  // fonts the main screen may hold while the alternate is up
  size_t reclaimedAt_ = static_cast<size_t>(-1);  // feeder_.position at the last look; none yet
  bool screenReversed_ = false;  // DECSCNM, as libvterm has it
  // Bytes scanned but not yet given to libvterm: a stretch that may still
  // be cut, an unfinished UTF-8 character (fed with what follows).
  std::string work_;
  size_t fed_ = 0;
  Stretch stretch_;
  size_t bytesParsed_ = 0;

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
