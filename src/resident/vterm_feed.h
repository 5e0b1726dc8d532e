// The bytes on their way from the shell to libvterm.
//
// libvterm 0.1 takes some of what the shell writes otherwise than
// terminals do: it prints the text of APC, PM, SOS and screen's title
// strings, reads the colon form of SGR 38 and 48 wrongly and SGR 58's
// parameters as attributes of their own, keeps no dim, hidden, overline,
// rapid blink or underline colour, and puts U+FFFD for a byte that is no
// UTF-8. So its bytes are rewritten on their way (only here: the terminal
// gets the shell's own): those strings are left out, SGR is put in forms it
// reads right with the attributes it lacks carried in its font attribute
// (see PenExtras), and invalid text becomes what the terminal makes of it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "resident/output_tokens.h"
#include "resident/pending_wrap.h"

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

// How the terminal keeps the cursor that DECSC (ESC 7), SCOSC (CSI s),
// ?1048 and ?1049 save, which DECRC (ESC 8), SCORC (CSI u) and their resets
// give back. libvterm keeps one slot for all of them, and its restore gives
// back the cursor's visibility and shape too; no terminal does either.
enum class SavedCursorRules : uint8_t {
  // xterm: a slot for each screen; ?1048 and ?1049 use the slot of the
  // screen they are set on, so ?1049 overwrites what ESC 7 saved there. A
  // restore with nothing saved puts the cursor home with the default pen.
  kXterm,
  // tmux: one slot for both screens; ?1049 keeps a slot of its own, kept
  // after the alternate screen is left, and ?1048 does nothing. A restore
  // with nothing saved puts the cursor home with the default pen.
  kTmux,
  // GNU screen: one slot for both screens, ?1048's as well; ?1049 a slot of
  // its own. A restore with nothing saved does nothing.
  kGnuScreen,
};
// Judged from what tmux and GNU screen tell the programs in their windows
// (TMUX, STY); nullptr when unset.
SavedCursorRules SavedCursorRulesOfTerminal(const char* tmux, const char* sty);

// A byte of text that begins no UTF-8 character, and the bytes of one left
// unfinished, are one cell on most terminals. libvterm is given a private-
// use character for the cell, this plus the (first) byte, and the cell is
// painted back with the byte itself: the terminal shows it as it did.
constexpr char32_t kInvalidByteBase = 0x10FF00;

// Attributes libvterm 0.1 has no place for. They ride on its alternate-
// font attribute instead: font n of a cell or pen stands for the n-th set
// of the feed's font slots, which also holds the shell's own font (SGR 10-19).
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
constexpr int kExtrasSlots = 9;

class VtermFeed {
 public:
  VtermFeed(VTerm* vt, InvalidUtf8 invalidUtf8,
            SavedCursorRules savedCursorRules = SavedCursorRules::kXterm);

  // Rewrites the bytes as libvterm is to take them and gives them to it.
  void Feed(std::string_view bytes);
  // libvterm has switched to the alternate screen or back to the main one.
  void ScreenSwitched(bool toAlternate);
  // libvterm's screen has been given a new size: a cursor it scrolled above
  // the top row (libvterm 0.1 keeps the lowest lines written, and moves the
  // cursor up with them) is put on the top row before libvterm uses it.
  void Resized();
  // The attributes that font `font` of a cell or pen stands for.
  PenExtras ExtrasOf(int font) const;
  // How many bytes have been fed, for seeing that floods are cut.
  size_t BytesFed() const { return bytesFed_; }
  // Every byte given to libvterm from now on is appended to `copy` as well
  // (nullptr: no more), for checking what the rewriting makes of a stream.
  void CopyInputTo(std::string* copy) { inputCopy_ = copy; }
  // Where the bytes fed so far leave the stream, as the output's tokenizer reads it.
  OutputState State() const { return stream_.state; }
  // The last character fed ended in the last column and no column has been
  // set since (see PendingWrap); whether auto-wrap is on is the scanner's to say.
  bool WrapPending() const { return wrap_.pending; }

 private:
  // Where the bytes on their way to libvterm are: sequences are held until
  // it is known what libvterm should get of them.
  struct Stream {
    OutputState state = OutputState::kGround;  // as the output's tokenizer reads it
    // In a control sequence too long to be SGR: passed on as it comes, not held.
    bool csiPassed = false;
    std::string held;  // an escape sequence, or the bytes of a UTF-8 character
    uint8_t utf8Due = 0;
    uint8_t utf8Low = 0x80, utf8High = 0xBF;  // what the next byte may be
    std::string out;   // for libvterm, written before its state is read
    size_t position = 0;  // bytes filtered so far
    int separators = 0;   // of a control sequence passed on
    // The last character given to libvterm is printable ASCII: the one kind
    // its REP repeats without fault (with none it loops for ever, after a
    // C1 or combining character too; a wide one at the last column it
    // writes past the row).
    bool lastRepeatable = false;
  };

  void Filter(std::string_view bytes);
  void FilterByte(uint8_t byte);
  void FilterTextByte(uint8_t byte);
  void InvalidPart(uint8_t lead);
  void FilterCsiDone();
  void FilterSgr(std::string_view parameters);
  void WriteSequence(std::string_view sequence);
  void WriteCutSequence(std::string_view body, char final);
  void PassCsiByte(uint8_t byte);
  void WriteOut();
  bool LibvtermInGround() const;
  void PutCursorOnScreen();
  int CurrentFont();
  // The saved cursors, kept here by the terminal's rules rather than by
  // libvterm (which is given a cursor position and a pen on a restore).
  struct SavedCursor {
    bool saved = false;
    int row = 0, column = 0;  // on the screen, from 0
    std::string pen;          // SGR that gives libvterm the pen back
    int font = 0;
    bool originMode = false;
  };
  enum SavedCursorSlot : size_t { kMainSlot, kAlternateSlot, kAlternateScreenSlot, kSlots };
  size_t DecscSlot();
  void SaveCursor(size_t slot);
  void RestoreCursor(size_t slot);
  void AlternateScreen(bool on);
  bool FilterDecModes(std::string_view body, bool on);
  void ForgetSavedCursors();
  std::string PenSgr();
  void NoteLastText(std::string_view run);
  int FontFor(const PenExtras& extras);
  bool ReclaimFonts();

  VTerm* vt_;
  VTermScreen* screen_;
  VTermState* state_;
  const InvalidUtf8 invalidUtf8_;
  Stream stream_;
  size_t bytesFed_ = 0;
  std::string* inputCopy_ = nullptr;
  // The font slots: font n stands for extrasOfFont_[n] while fontTaken_[n].
  std::array<PenExtras, kExtrasSlots + 1> extrasOfFont_{};
  std::array<bool, kExtrasSlots + 1> fontTaken_{};
  const SavedCursorRules savedCursorRules_;
  std::array<SavedCursor, kSlots> savedCursors_{};
  bool onAlternate_ = false;
  // What a restore needs to put the cursor back: origin mode (DECOM) and the
  // scrolling region's top (DECSTBM); and DECLRMM, under which CSI s sets
  // the margins instead of saving the cursor.
  bool originMode_ = false;
  int marginTop_ = 1;
  bool leftRightMarginMode_ = false;
  uint16_t mainScreenFonts_ = 0;  // fonts the main screen may hold while the alternate is up
  size_t reclaimedAt_ = static_cast<size_t>(-1);  // stream_.position at the last look; none yet
  // A resize left libvterm's cursor above the screen; it goes back once the
  // stream is outside any sequence.
  bool cursorAboveScreen_ = false;
  PendingWrap wrap_;
};

}  // namespace platform
