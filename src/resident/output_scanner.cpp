/*
 * Follows terminal output one byte at a time and remembers the modes it has set, such as margins,
 * insert mode, character set and bracketed paste. Step acts on phase_, which lasts between calls,
 * so a sequence may be split across reads. The parts of a sequence gather in leader_, parameters_
 * and intermediate_, and FinishCsi or FinishEscape applies them at the final byte.
 * TakeControlSequence does the same in one go for a control sequence that lies whole in a buffer.
 * From the state kept, NeutralModes, RestoreModes and SequenceEnding build the bytes that let
 * other output be put in between.
 */
#include "resident/output_scanner.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "base/escape_sequence.h"

namespace platform {

namespace {

using namespace control_byte;

// Bounds what one sequence can make the scanner store. A longer one is still followed to its end,
// but has no effect on the modes, since a number cut short would be a wrong one.
constexpr size_t kMaxParameterBytes = 64;
// CSI finals (no leader, no intermediates) that change cells or move the
// cursor sideways or down: ICH CUD CUF CUB CNL CHA CHT ED EL DL DCH SU ECH
// CBT HPA HPR VPR.
constexpr std::string_view kInPlaceFinals = "@BCDEGIJKMPSXZ`ae";
// Those that move it up or to a row, or push rows down: CUU CPL CUP IL SD
// VPA HVP.
constexpr std::string_view kUpwardFinals = "AFHLTdf";
// With the DEC leader: selective erase in display and line.
constexpr std::string_view kDecEraseFinals = "JK";

}  // namespace

// Has to run at each new sequence, or a leader or malformed mark of the last one would carry over.
// Clearing final_ also makes LastCsiKind answer kOther until a control sequence has finished.
void OutputScanner::BeginSequence() {
  leader_ = 0;
  intermediate_ = 0;
  malformed_ = false;
  final_ = 0;
  parameters_.clear();
  parametersCut_ = false;
}

// Inside any escape or control sequence ESC begins a new one and CAN or SUB
// cancels it.
std::optional<OutputScanner::Event> OutputScanner::RestartOrCancel(uint8_t byte) {
  if (byte == kEsc) {
    BeginSequence();
    phase_ = Phase::kEscape;
    return Event::kEscape;
  }
  if (byte == kCan || byte == kSub) {
    phase_ = Phase::kGround;
    return Event::kCancelled;
  }
  // No event: the byte is still the caller's to deal with.
  return std::nullopt;
}

OutputScanner::Event OutputScanner::EscapeByte(uint8_t byte) {
  // Comes before the test for control bytes, because ESC, CAN and SUB are below 0x20 too and would
  // be taken for ordinary controls.
  if (const std::optional<Event> event = RestartOrCancel(byte)) return *event;
  // A control byte inside a sequence acts at once and does not end it: the phase stays, and the
  // next byte continues the sequence.
  if (byte < 0x20) {
    TrackShift(byte);
    return Event::kControlInSequence;
  }
  if (byte == '[') {
    phase_ = Phase::kCsi;
    return Event::kInSequence;
  }
  // OSC, DCS, SOS, PM, APC, and screen's and tmux's title string (ESC k).
  if (byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_' || byte == 'k') {
    phase_ = Phase::kString;
    return Event::kStringStart;
  }
  if (byte >= 0x20 && byte <= 0x2F) {
    intermediate_ = static_cast<char>(byte);
    phase_ = Phase::kEscapeIntermediate;
    return Event::kInSequence;
  }
  if (byte >= 0x30 && byte <= 0x7E) {
    phase_ = Phase::kGround;
    FinishEscape(byte);
    return Event::kEscapeDone;
  }
  if (byte == kDel) return Event::kInSequence;
  // A byte above ASCII ends the sequence and is text.
  phase_ = Phase::kGround;
  TextByte(byte);
  return Event::kCancelled;
}

// Takes the next byte and tells what it was or what it finished. In ground phase a byte is text, a
// control or the start of a sequence; in the other phases it belongs to the open sequence or
// string.
OutputScanner::Event OutputScanner::Step(uint8_t byte) {
  switch (phase_) {
    case Phase::kGround:
      if (byte >= 0x20 && byte != kDel) {
        TextByte(byte);
        return Event::kText;
      }
      // A control byte breaks off a UTF-8 character in progress, so the bytes that follow are
      // counted afresh.
      utf8Due_ = utf8Seen_ = 0;
      if (byte == kEsc) {
        BeginSequence();
        phase_ = Phase::kEscape;
        return Event::kEscape;
      }
      TrackShift(byte);
      return Event::kControl;

    case Phase::kEscape:
      return EscapeByte(byte);

    case Phase::kEscapeIntermediate:
      if (byte >= 0x20 && byte <= 0x2F) {
        // There is room for one intermediate only. With a second, the sequence means something
        // else, and the mark makes FinishEscape leave it alone.
        malformed_ = true;
        return Event::kInSequence;
      }
      if (byte >= 0x30 && byte <= 0x7E) {
        phase_ = Phase::kGround;
        FinishEscape(byte);
        return Event::kEscapeDone;
      }
      if (const std::optional<Event> event = RestartOrCancel(byte)) return *event;
      if (byte >= 0x80) malformed_ = true;
      return byte < 0x20 ? Event::kControlInSequence : Event::kInSequence;

    case Phase::kCsi:
      if (byte >= 0x30 && byte <= 0x3F) {
        if (intermediate_ != 0) {
          malformed_ = true;  // parameters after intermediates: malformed
        } else if (parameters_.empty() && leader_ == 0 && byte >= '<') {
          // Counts as a leader only in first place: 'ESC [ ? 2 5 h' gives the leader '?' and the
          // parameters '25'.
          leader_ = static_cast<char>(byte);
        } else if (parameters_.size() < kMaxParameterBytes) {
          parameters_ += static_cast<char>(byte);
        } else {
          parametersCut_ = true;
        }
        return Event::kInSequence;
      }
      if (byte >= 0x20 && byte <= 0x2F) {
        if (intermediate_ != 0) malformed_ = true;
        intermediate_ = static_cast<char>(byte);
        return Event::kInSequence;
      }
      if (byte >= 0x40 && byte <= 0x7E) {
        phase_ = Phase::kGround;
        FinishCsi(byte);
        return Event::kCsiDone;
      }
      if (const std::optional<Event> event = RestartOrCancel(byte)) return *event;
      if (byte < 0x20) {
        TrackShift(byte);
        return Event::kControlInSequence;
      }
      if (byte >= 0x80) malformed_ = true;
      return Event::kInSequence;

    case Phase::kString:
      if (byte == kBel) {
        phase_ = Phase::kGround;
        return Event::kStringDone;
      }
      if (byte == kEsc) {
        // This may be the first half of the terminator ESC \, so the next byte decides whether the
        // string is done or broken off.
        phase_ = Phase::kStringEscape;
        return Event::kInSequence;
      }
      if (byte == kCan || byte == kSub) {
        phase_ = Phase::kGround;
        return Event::kCancelled;
      }
      return Event::kInSequence;

    case Phase::kStringEscape:
      if (byte == '\\') {
        phase_ = Phase::kGround;
        return Event::kStringDone;
      }
      // Any other escape ends the string and begins a sequence of its own.
      BeginSequence();
      phase_ = Phase::kEscape;
      // Its event is dropped, since the caller has to hear that the string ended; the phase it
      // sets still counts. After a '[' the next byte is read as part of a control sequence.
      EscapeByte(byte);
      return Event::kCancelled;
  }
  return Event::kInSequence;
}

void OutputScanner::SetMode(int mode, bool on) {
  if (mode == 4) insertMode_ = on;  // IRM
}

void OutputScanner::SetDecMode(int mode, bool on) {
  switch (mode) {
    case 5:  // DECSCNM: the whole screen in reverse video
      reverseScreen_ = on;
      break;
    case 7:  // DECAWM
      autoWrap_ = on;
      break;
    case 6:  // DECOM
      modes_.originMode = on;
      break;
    case 69:  // DECLRMM
      leftRightMarginMode_ = on;
      break;
    case 2004:
      SetBracketedPaste(on);
      break;
    case 1048:
    case 1049:  // the cursor saved and restored as by DECSC and DECRC
      // There is one place for saved modes, shared with ESC 7 and ESC 8, so a later save of either
      // kind replaces an earlier one.
      if (on) {
        savedModes_ = modes_;
      } else {
        modes_ = savedModes_;
      }
      break;
    default:
      break;
  }
}

// Takes a whole control sequence at the start of the bytes and returns its length: 'ESC [ 3 1 m'
// gives 5. On 0 nothing has changed, and the bytes have to go through Step, which copes with split
// sequences, intermediates and controls in between.
size_t OutputScanner::TakeControlSequence(const char* bytes, size_t length) {
  if (phase_ != Phase::kGround || length < 3 || bytes[0] != '\x1b' || bytes[1] != '[') return 0;
  size_t at = 2;
  char leader = 0;
  if (bytes[at] >= '<' && bytes[at] <= '?') leader = bytes[at++];
  const size_t parametersAt = at;
  while (at < length && bytes[at] >= 0x30 && bytes[at] <= 0x3F) ++at;
  if (at >= length || at - parametersAt > kMaxParameterBytes) return 0;
  // The cast matters where char is signed: a byte above 0x7F would be negative, and is now turned
  // down as too large.
  const auto final = static_cast<uint8_t>(bytes[at]);
  if (final < 0x40 || final > 0x7E) return 0;
  // State is touched only from here on, after the last test that can return 0.
  BeginSequence();
  utf8Due_ = utf8Seen_ = 0;
  leader_ = leader;
  parameters_.assign(bytes + parametersAt, at - parametersAt);
  FinishCsi(final);
  return at + 1;
}

void OutputScanner::FinishCsi(uint8_t final) {
  // Set even for a malformed sequence; LastCsiKind looks at the marks itself before it trusts the
  // letter.
  final_ = static_cast<char>(final);
  if (malformed_ || parametersCut_) return;
  // Parsing waits until a branch asks for it, so sequences that change no tracked mode, such as
  // colours, cost none.
  const auto parameters = [this] {
    return ReadSequenceParameters(parameters_, kLargestOutputNumber);
  };
  if (intermediate_ == 0 && leader_ == 0) {
    if (final == 'r') {  // DECSTBM
      const SequenceParameters p = parameters();
      // A missing or zero number stands for the edge of the screen. With 24 rows, 'ESC [ r' gives
      // 1 to 24, which counts as no margins, while 'ESC [ 5 ; 20 r' sets margins with the top at
      // 5.
      const int top = p.At(0) > 0 ? p.At(0) : 1;
      const int bottom = p.At(1) > 0 ? p.At(1) : rows_;
      if (bottom <= top) return;  // refused by the terminal
      marginsSet_ = !(top <= 1 && bottom >= rows_);
      marginTop_ = top;
    } else if (final == 'h' || final == 'l') {
      for (const std::vector<int>& mode : parameters().values) SetMode(mode[0], final == 'h');
    }
  } else if (intermediate_ == 0 && leader_ == '?') {
    if (final == 'h' || final == 'l') {
      // One sequence may switch several modes: 'ESC [ ? 6 ; 7 h' turns on both 6 and 7.
      for (const std::vector<int>& mode : parameters().values) SetDecMode(mode[0], final == 'h');
    }
  } else if (intermediate_ == ' ' && leader_ == 0 && final == 'q') {  // DECSCUSR
    // A missing parameter reads as a negative number and counts as style 0. Styles above 6 leave
    // the last one in force.
    const int style = std::max(parameters().At(0), 0);
    if (style <= 6) cursorStyle_ = style;
  } else if (intermediate_ == '!' && leader_ == 0 && final == 'p') {  // DECSTR
    insertMode_ = false;
    autoWrap_ = false;  // terminals differ here: not counted on
    modes_ = SavedModes{};
    savedModes_ = SavedModes{};
  }
}

void OutputScanner::FinishEscape(uint8_t final) {
  if (malformed_) return;
  if (intermediate_ == 0) {
    if (final == '7') savedModes_ = modes_;  // DECSC
    if (final == '8') modes_ = savedModes_;  // DECRC
    if (final == 'c') Reset();               // RIS
  } else if (intermediate_ == '(') {
    // The final byte names the character set, 'B' being ASCII; RestoreModes sends the same byte
    // again.
    modes_.g0 = static_cast<char>(final);
  } else if (intermediate_ == '#' && (final == '3' || final == '4' || final == '6')) {
    // ESC # 5, which makes a line single width again, does not clear the flag: it concerns one
    // line, and others may still be double.
    lineSizesSet_ = true;  // DECDHL, DECDWL
  }
}

void OutputScanner::Reset() {
  // Goes through the setter, so that a reset while the mode is on is counted as an end of it.
  SetBracketedPaste(false);
  marginsSet_ = false;
  marginTop_ = 1;
  leftRightMarginMode_ = false;
  insertMode_ = false;
  reverseScreen_ = false;
  autoWrap_ = true;
  lineSizesSet_ = false;
  cursorStyle_ = 0;
  modes_ = SavedModes{};
  savedModes_ = SavedModes{};
}

OutputScanner::CsiKind OutputScanner::LastCsiKind() const {
  // The final letter means something else once there is an intermediate, and nothing certain when
  // the sequence was malformed or cut.
  if (malformed_ || intermediate_ != 0 || parametersCut_) return CsiKind::kOther;
  // The leader has to be absent: 'ESC [ > 4 ; 1 m' sets a keyboard option of xterm, not a colour.
  if (leader_ == 0 && final_ == 'm') return CsiKind::kPen;
  if (leader_ == 0 && kInPlaceFinals.find(final_) != std::string_view::npos)
    return CsiKind::kInPlace;
  if (leader_ == 0 && kUpwardFinals.find(final_) != std::string_view::npos) return CsiKind::kUpward;
  if (leader_ == '?' && kDecEraseFinals.find(final_) != std::string_view::npos) {
    return CsiKind::kInPlace;
  }
  return CsiKind::kOther;
}

// Gives the bytes that undo just those modes that would spoil other output. The scanner keeps its
// own record, so RestoreModes can bring them back later; feeding these bytes to Step would lose
// it. Switching origin mode also moves the cursor home, here and in RestoreModes, so the cursor
// has to be placed afterwards.
std::string OutputScanner::NeutralModes() const {
  std::string out;
  if (modes_.g0 != 'B') out += "\x1b(B";
  if (modes_.shifted) out += static_cast<char>(kShiftIn);
  if (insertMode_) out += "\x1b[4l";
  if (modes_.originMode) out += "\x1b[?6l";
  if (reverseScreen_) out += "\x1b[?5l";
  return out;
}

std::string OutputScanner::RestoreModes() const {
  std::string out;
  if (reverseScreen_) out += "\x1b[?5h";
  if (modes_.originMode) out += "\x1b[?6h";
  if (insertMode_) out += "\x1b[4h";
  if (modes_.g0 != 'B') {
    out += "\x1b(";
    out += modes_.g0;
  }
  if (modes_.shifted) out += static_cast<char>(kShiftOut);
  return out;
}

bool OutputScanner::InString() const {
  return phase_ == Phase::kString || phase_ == Phase::kStringEscape;
}

// Gives what must be sent before other output can follow: nothing in ground phase, the terminator
// for a string, and CAN for any other sequence, which drops it without effect.
std::string_view OutputScanner::SequenceEnding() const {
  if (phase_ == Phase::kStringEscape) return "\\";  // the ESC of the ST is there already
  if (InString()) return "\x1b\\";
  if (phase_ != Phase::kGround) return "\x18";  // CAN
  return {};
}

void OutputScanner::SetBracketedPaste(bool on) {
  // Counts only a change from on to off, not a repeated off. By the count a reader can tell that
  // the mode was off in between, even if it is on again.
  if (bracketedPaste_ && !on) ++bracketedPasteEnds_;
  bracketedPaste_ = on;
}

// Finds how many bytes of more must pass before the first safe point, the byte that reaches it
// included, or npos if none does. The scanner is passed by value, so looking ahead leaves the
// caller's state alone. The state before the first byte is not tested.
size_t SafePointIn(OutputScanner scanner, std::string_view more) {
  for (size_t i = 0; i < more.size(); ++i) {
    scanner.Step(static_cast<uint8_t>(more[i]));
    if (scanner.AtSafePoint()) return i + 1;
  }
  return std::string_view::npos;
}

}  // namespace platform
