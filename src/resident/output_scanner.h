// The escape-sequence state of the byte stream that goes to the terminal,
// and the few modes of the terminal that matter to a window drawn over it
// and that libvterm does not report.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Numbers in the sequences of the shell's output are read up to this (no
// row, mode or colour is larger); a larger one is taken as this.
constexpr int kLargestOutputNumber = 100000;

// How many of the bytes come before the first control (C0 or DEL), and
// whether one of those is above ASCII. Eight bytes at a time: random text
// would have a branch mispredicted for nearly every byte otherwise.
inline size_t TextLength(const char* bytes, size_t length, bool* above127) {
  constexpr uint64_t kOnes = 0x0101010101010101, kHighBits = 0x8080808080808080;
  uint64_t seen = 0;
  size_t at = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; at + 8 <= length; at += 8) {
      uint64_t word;
      std::memcpy(&word, bytes + at, 8);
      // The lowest byte flagged is exact: a borrow only comes from a byte
      // that is itself flagged.
      const uint64_t below20 = (word - kOnes * 0x20) & ~word & kHighBits;
      const uint64_t delXor = word ^ (kOnes * 0x7F);
      const uint64_t isDel = (delXor - kOnes) & ~delXor & kHighBits;
      const uint64_t stops = below20 | isDel;
      if (stops != 0) {
        const int before = std::countr_zero(stops) / 8;
        if (before > 0) seen |= word & (~uint64_t{0} >> (64 - 8 * before));
        at += static_cast<size_t>(before);
        *above127 = (seen & kHighBits) != 0;
        return at;
      }
      seen |= word;
    }
  }
  for (; at < length; ++at) {
    const auto byte = static_cast<uint8_t>(bytes[at]);
    if (byte < 0x20 || byte == 0x7F) break;
    seen |= byte;
  }
  *above127 = (seen & kHighBits) != 0;
  return at;
}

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
    if (phase_ != Phase::kGround) return 0;
    const size_t taken = TextLength(bytes, length, above127);
    if (!*above127) {
      if (taken > 0) {
        utf8Due_ = utf8Seen_ = 0;
        lastTextAscii_ = true;
      }
      return taken;
    }
    const bool wordAtEnd = taken >= 8 || (utf8Due_ == 0 && taken + before >= 8);
    if (!wordAtEnd || std::endian::native != std::endian::little) {
      for (size_t i = 0; i < taken; ++i) TextByte(static_cast<uint8_t>(bytes[i]));
      return taken;
    }
    // Where a character stands at the end depends only on the last byte
    // that is no continuation byte and on how many follow it; in the last
    // eight bytes there is one, or more follow than any character takes.
    // Of a shorter run, the bytes before it stand for the state it began
    // in: no character open.
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F, kTopTwo = 0xC0C0C0C0C0C0C0C0;
    constexpr uint64_t kHighBits = 0x8080808080808080;
    const size_t beforeRun = taken >= 8 ? 0 : 8 - taken;  // bytes of the word before the run
    uint64_t last;
    std::memcpy(&last, bytes + taken - 8, 8);
    const uint64_t notContinuation = (last & kTopTwo) ^ kHighBits;
    uint64_t begins = (((notContinuation & kLow7) + kLow7) | notContinuation) & ~kLow7;
    if (beforeRun > 0) begins |= kHighBits & (~uint64_t{0} >> (64 - 8 * beforeRun));
    lastTextAscii_ = static_cast<uint8_t>(bytes[taken - 1]) < 0x80;
    utf8Due_ = utf8Seen_ = 0;
    if (begins == 0) return taken;
    const int at = (63 - std::countl_zero(begins)) / 8;
    if (static_cast<size_t>(at) < beforeRun) return taken;
    const auto lead = static_cast<uint8_t>(bytes[taken - 8 + static_cast<size_t>(at)]);
    const int due = DueAfterLead(lead);
    const int continuations = 7 - at;
    if (continuations < due) {
      utf8Due_ = static_cast<uint8_t>(due - continuations);
      utf8Seen_ = static_cast<uint8_t>(1 + continuations);
    }
    return taken;
  }
  // Text and controls (no ESC) were passed over in the ground state, the
  // last of them a control, or a CR or ESC comes next: no character is open,
  // and the last text byte was ASCII or not (nullopt: there was no text).
  void TextPassedOver(std::optional<bool> lastTextAscii) {
    utf8Due_ = utf8Seen_ = 0;
    if (lastTextAscii) lastTextAscii_ = *lastTextAscii;
  }
  // A control in the ground state (ESC aside), taken as Step would take it.
  bool TakeControl(uint8_t byte) {
    if (phase_ != Phase::kGround || !(byte < 0x20 || byte == 0x7F) || byte == 0x1B) return false;
    utf8Due_ = utf8Seen_ = 0;
    TrackShift(byte);
    return true;
  }

  // Not inside an escape sequence, string or UTF-8 character.
  bool AtSafePoint() const { return phase_ == Phase::kGround && utf8Due_ == 0; }
  bool InGround() const { return phase_ == Phase::kGround; }
  // The bytes of a UTF-8 character begun but not finished (ground only).
  size_t UnfinishedCharacterBytes() const { return phase_ == Phase::kGround ? utf8Seen_ : 0; }
  // The last text byte (sequences aside) was ASCII: a UTF-8 decoder holds
  // nothing back.
  bool LastTextWasAscii() const { return lastTextAscii_; }
  CsiKind LastCsiKind() const;
  // The final byte and the parameters of the last CSI sequence, and
  // whether it had no leader and no intermediates (and was not cut).
  char LastFinal() const { return final_; }
  std::string_view LastParameters() const { return parameters_; }
  bool LastCsiPlain() const {
    return leader_ == 0 && intermediate_ == 0 && !malformed_ && !parametersCut_;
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
  std::optional<Event> RestartOrCancel(uint8_t byte);
  Event EscapeByte(uint8_t byte);
  void TextByte(uint8_t byte) {
    if (byte < 0x80) {
      utf8Due_ = utf8Seen_ = 0;
      lastTextAscii_ = true;
      return;
    }
    lastTextAscii_ = false;
    if (byte < 0xC0) {  // a continuation byte
      if (utf8Due_ > 0) {
        --utf8Due_;
        utf8Seen_ = utf8Due_ == 0 ? 0 : utf8Seen_ + 1;
      }
      return;
    }
    const uint8_t due = DueAfterLead(byte);
    utf8Due_ = due;
    utf8Seen_ = due > 0 ? 1 : 0;
  }
  // The continuation bytes a lead byte (or an ASCII byte: none) calls for,
  // as libvterm reads them, the old five- and six-byte forms too.
  static uint8_t DueAfterLead(uint8_t byte) {
    return byte < 0xC0   ? 0
           : byte < 0xE0 ? 1
           : byte < 0xF0 ? 2
           : byte < 0xF8 ? 3
           : byte < 0xFC ? 4
           : byte < 0xFE ? 5
                         : 0;
  }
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

  Phase phase_ = Phase::kGround;
  uint8_t utf8Due_ = 0;   // continuation bytes still due
  uint8_t utf8Seen_ = 0;  // bytes of the unfinished character seen
  bool lastTextAscii_ = true;
  // The sequence being read.
  char leader_ = 0;        // < = > ? as the first parameter byte
  char intermediate_ = 0;  // the first intermediate byte
  // Several intermediates, parameters after one, a byte above ASCII (which
  // libvterm takes as the end of the sequence): not taken as meant.
  bool malformed_ = false;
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
  bool autoWrap_ = true;
  bool lineSizesSet_ = false;
  int cursorStyle_ = 0;
  SavedModes modes_;
  SavedModes savedModes_;  // DECSC
  bool bracketedPaste_ = false;
  uint64_t bracketedPasteEnds_ = 0;
};

// How many bytes of `more`, written after the output the scanner has read,
// bring it to a safe point; npos when they do not.
size_t SafePointIn(OutputScanner scanner, std::string_view more);

}  // namespace platform
