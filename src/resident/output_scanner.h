// The escape-sequence state of the byte stream that goes to the terminal,
// and the few modes of the terminal that matter to a window drawn over it
// and that libvterm does not report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "resident/output_tokens.h"

namespace platform {

// Numbers in the sequences of the shell's output are read up to this (no
// row, mode or colour is larger); a larger one is taken as this.
constexpr int kLargestOutputNumber = 100000;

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
    kCancelled,          // CAN or SUB ended a sequence or string
    kRestarted,          // an ESC inside a string ended it and began a sequence
    kEndedByHighByte,    // a byte above ASCII right after ESC ended the sequence; it is text
  };
  // What a finished CSI sequence does, for the flood cut.
  using CsiKind = platform::CsiKind;

  Event Step(uint8_t byte);
  // In the ground state, at an ESC: a whole control sequence of parameters
  // and a final byte (a leader too) taken as Step would take it byte by
  // byte, ending in kCsiDone; how many bytes it took, 0 when the bytes are
  // anything else (intermediates, controls, cut short), left for Step.
  size_t TakeControlSequence(const char* bytes, size_t length);
  // In the ground state: how many of the bytes are text (printable ASCII,
  // and the bytes above it of UTF-8 characters and of text that is no
  // UTF-8) up to the next control, taken as Step would take them one by
  // one; whether any was above ASCII. `before` bytes before them may be
  // read too.
  size_t TakeText(const char* bytes, size_t length, size_t before, bool* above127) {
    return tokens_.TakeText(bytes, length, before, above127);
  }
  // Text and controls (no ESC) were passed over in the ground state, the
  // last of them a control, or a CR or ESC comes next: no character is open,
  // and the last text byte was ASCII or not (nullopt: there was no text).
  void TextPassedOver(std::optional<bool> lastTextAscii) {
    tokens_.TextPassedOver(lastTextAscii);
  }
  // A control in the ground state (ESC aside), taken as Step would take it.
  bool TakeControl(uint8_t byte) {
    if (!tokens_.TakeControl(byte)) return false;
    TrackShift(byte);
    return true;
  }

  // Not inside an escape sequence, string or UTF-8 character.
  bool AtSafePoint() const { return InGround() && tokens_.CharacterBytesDue() == 0; }
  bool InGround() const { return tokens_.State() == OutputState::kGround; }
  OutputState TokenState() const { return tokens_.State(); }
  // The bytes of a UTF-8 character begun but not finished (ground only).
  size_t UnfinishedCharacterBytes() const { return InGround() ? tokens_.CharacterBytesSeen() : 0; }
  // The last text byte (sequences aside) was ASCII: a UTF-8 decoder holds
  // nothing back.
  bool LastTextWasAscii() const { return tokens_.LastTextWasAscii(); }
  CsiKind LastCsiKind() const;
  // The final byte and the parameters of the last CSI sequence, and
  // whether it had no leader and no intermediates (and was not cut).
  char LastFinal() const { return tokens_.Final(); }
  std::string_view LastParameters() const { return tokens_.Parameters(); }
  bool LastCsiPlain() const {
    return tokens_.Leader() == 0 && tokens_.Intermediate() == 0 && !tokens_.Malformed() &&
           !tokens_.ParametersCut();
  }
  bool InsertMode() const { return insertMode_; }
  // A double-width or double-height line may be on the screen: its row
  // holds half the columns.
  bool LineSizesMayBeSet() const { return lineSizesSet_; }

  void SetRows(int rows) { rows_ = rows; }
  // A scrolling region other than the whole screen, or left and right
  // margins, may be in force.
  bool MarginsMayBeSet() const { return marginsSet_ || leftRightMarginMode_; }
  // Auto-wrap (DECAWM) is certainly on: text at the last column goes on
  // in the next row.
  bool AutoWrap() const { return autoWrap_; }
  // The DECSCUSR value last set, 0 (the terminal's own) when none.
  int CursorStyle() const { return cursorStyle_; }

  // Bytes that put the modes a window's drawing depends on (G0 as ASCII
  // in GL, replace mode, absolute cursor addressing, a normal screen rather
  // than a reverse one) to their defaults, and the bytes that give the
  // shell's settings back afterwards. Mouse tracking is off while the
  // window is up too: it reads no mouse, and a terminal in between that
  // reads mouse reports (GNU screen) holds a lone Esc back while tracking
  // is on, until the next key comes: the Esc that closes the window would
  // not close it, and would reach the shell with the key after it.
  std::string NeutralModes() const;
  std::string RestoreModes() const;
  // Rows above the scrolling region, which cursor addressing leaves out
  // while origin mode is on.
  int OriginRowOffset() const { return modes_.originMode ? marginTop_ - 1 : 0; }
  bool OriginMode() const { return modes_.originMode; }

  // Where the output stops: inside an OSC, DCS, SOS, PM or APC string.
  bool InString() const;
  // The bytes that end the escape sequence or string the output left open
  // as every terminal ends it: ST for a string (tmux keeps CAN as data
  // inside a DCS), CAN for an escape or control sequence; nothing outside.
  std::string_view SequenceEnding() const;
  // The continuation bytes a UTF-8 character begun in the ground state
  // still lacks; forgetting it, as if it had not begun.
  size_t CharacterBytesDue() const { return InGround() ? tokens_.CharacterBytesDue() : 0; }
  void ForgetCharacter() { tokens_.ForgetCharacter(); }

  // Bracketed paste (?2004) as the output leaves it, and how many times it
  // has been switched off (also by a reset): a paste the terminal began
  // before that has ended.
  bool BracketedPaste() const { return bracketedPaste_; }
  uint64_t BracketedPasteEnds() const { return bracketedPasteEnds_; }

 private:
  struct SavedModes {
    char g0 = 'B';
    bool shifted = false;  // SO: G1 in GL
    bool originMode = false;
  };
  // The effects of a byte's action on the modes; the event it makes.
  Event Apply(OutputAction action, uint8_t byte, OutputState before);
  void TrackShift(uint8_t byte) {  // SO and SI
    if (byte == 0x0E) modes_.shifted = true;
    if (byte == 0x0F) modes_.shifted = false;
  }
  void FinishCsi(uint8_t final);
  void FinishEscape(uint8_t final);
  void SetMode(int mode, bool on);
  void SetDecMode(int mode, bool on);
  void Reset();
  void SetBracketedPaste(bool on);

  OutputTokenizer tokens_;
  // Modes.
  int rows_ = 25;
  bool marginsSet_ = false;
  int marginTop_ = 1;
  bool leftRightMarginMode_ = false;
  bool insertMode_ = false;
  bool reverseScreen_ = false;  // DECSCNM
  bool autoWrap_ = true;
  bool lineSizesSet_ = false;
  int cursorStyle_ = 0;
  int mouseTracking_ = 0;  // the mode (9, 1000 to 1003) in force, 0: none
  SavedModes modes_;
  SavedModes savedModes_;  // DECSC
  bool bracketedPaste_ = false;
  uint64_t bracketedPasteEnds_ = 0;
};

// How many bytes of `more`, written after the output the scanner has read,
// bring it to a safe point; npos when they do not.
size_t SafePointIn(OutputScanner scanner, std::string_view more);

}  // namespace platform
