/*
 * Follows the terminal output byte by byte and keeps a small model of the modes it leaves in
 * force. A byte goes to the tokenizer first, and its action then becomes an event. When a sequence
 * ends, the finishing functions read the leader, parameters and intermediate still held by the
 * tokenizer, so they must run before the next byte is taken. From the resulting fields come the
 * bytes that neutralise the modes for a window and those that restore them.
 */
#include "resident/output_scanner.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "base/escape_sequence.h"

namespace platform {

namespace {

using namespace control_byte;

}  // namespace

OutputScanner::Event OutputScanner::Step(uint8_t byte) {
  const OutputState before = tokens_.State();
  const OutputAction action = tokens_.Step(byte);
  // The tokenizer has only closed the string here and stands just after an ESC, so the byte must
  // be stepped again to have its effect. With ESC c inside a string, the second step runs the
  // reset, yet the caller still gets kRestarted rather than kEscapeDone.
  if (action == OutputAction::kStringRestart) {
    Apply(tokens_.Step(byte), byte, OutputState::kEscape);
    return Event::kRestarted;
  }
  return Apply(action, byte, before);
}

OutputScanner::Event OutputScanner::Apply(OutputAction action, uint8_t byte, OutputState before) {
  switch (action) {
    case OutputAction::kPrint:
      return Event::kText;
    case OutputAction::kExecute:
      TrackShift(byte);
      return Event::kControl;
    case OutputAction::kEscapeStart:
    case OutputAction::kRestart:
      return Event::kEscape;
    case OutputAction::kCancel:
      return Event::kCancelled;
    case OutputAction::kExecuteInSequence:
      // SO and SI after an escape sequence's intermediate are not followed.
      if (before != OutputState::kEscapeIntermediate) TrackShift(byte);
      return Event::kControlInSequence;
    case OutputAction::kEscapeDispatch:
      FinishEscape(byte);
      return Event::kEscapeDone;
    case OutputAction::kCsiDispatch:
      FinishCsi(byte);
      return Event::kCsiDone;
    case OutputAction::kStringStart:
    case OutputAction::kIgnoredStringStart:
      return Event::kStringStart;
    case OutputAction::kStringEnd:
      return Event::kStringDone;
    case OutputAction::kHighEndsSequence:
      return Event::kEndedByHighByte;
    default:  // parameters, intermediates, string data, DEL, bytes passed over
      return Event::kInSequence;
  }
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
    case 9:
    case 1000:
    case 1001:
    case 1002:
    case 1003:  // mouse tracking: one kind at a time; resetting any ends it
      mouseTracking_ = on ? mode : 0;
      break;
    case 1048:
    case 1049:  // the cursor saved and restored as by DECSC and DECRC
      // There is one save slot, shared with ESC 7 and ESC 8, so a later save by either route
      // replaces the earlier one. Restoring without a save gives the defaults.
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

size_t OutputScanner::TakeControlSequence(const char* bytes, size_t length) {
  const size_t taken = tokens_.TakeControlSequence(bytes, length);
  // The last byte taken is the final byte. With 0 taken the tokenizer has not moved, and the
  // caller must pass the bytes to Step.
  if (taken > 0) FinishCsi(static_cast<uint8_t>(bytes[taken - 1]));
  return taken;
}

void OutputScanner::FinishCsi(uint8_t final) {
  // A cut parameter list may end in half a number, so such a sequence changes no mode.
  if (tokens_.Malformed() || tokens_.ParametersCut()) return;
  const auto parameters = [this] {
    return ReadSequenceParameters(tokens_.Parameters(), kLargestOutputNumber);
  };
  const char leader = tokens_.Leader();
  const char intermediate = tokens_.Intermediate();
  if (intermediate == 0 && leader == 0) {
    if (final == 'r') {  // DECSTBM
      const SequenceParameters p = parameters();
      // Zero or less selects the default: with 25 rows, 0;0 becomes 1 to 25 and counts as no
      // margins, while 5;20 sets them with top 5.
      const int top = p.At(0) > 0 ? p.At(0) : 1;
      const int bottom = p.At(1) > 0 ? p.At(1) : rows_;
      if (bottom <= top) return;  // refused by the terminal
      // This compares with the row count at this moment; a later SetRows does not re-evaluate it.
      marginsSet_ = !(top <= 1 && bottom >= rows_);
      marginTop_ = top;
    } else if (final == 'h' || final == 'l') {
      // One sequence may carry several modes, so each entry is applied in turn, by its first
      // number.
      for (const std::vector<int>& mode : parameters().values) SetMode(mode[0], final == 'h');
    }
  } else if (intermediate == 0 && leader == '?') {
    if (final == 'h' || final == 'l') {
      for (const std::vector<int>& mode : parameters().values) SetDecMode(mode[0], final == 'h');
    }
  } else if (intermediate == ' ' && leader == 0 && final == 'q') {  // DECSCUSR
    const int style = std::max(parameters().At(0), 0);
    if (style <= 6) cursorStyle_ = style;
  } else if (intermediate == '!' && leader == 0 && final == 'p') {  // DECSTR
    insertMode_ = false;
    autoWrap_ = false;  // terminals differ here: not counted on
    modes_ = SavedModes{};
    savedModes_ = SavedModes{};
  }
}

void OutputScanner::FinishEscape(uint8_t final) {
  if (tokens_.Malformed()) return;
  const char intermediate = tokens_.Intermediate();
  if (intermediate == 0) {
    if (final == '7') savedModes_ = modes_;  // DECSC
    if (final == '8') modes_ = savedModes_;  // DECRC
    if (final == 'c') Reset();               // RIS
  } else if (intermediate == '(') {
    modes_.g0 = static_cast<char>(final);
  } else if (intermediate == '#' && (final == '3' || final == '4' || final == '6')) {
    // Sticky: only a full reset clears it, since single lines are not tracked.
    lineSizesSet_ = true;  // DECDHL, DECDWL
  }
}

void OutputScanner::Reset() {
  // Goes through the setter so that a reset during bracketed paste also counts as an end.
  SetBracketedPaste(false);
  marginsSet_ = false;
  marginTop_ = 1;
  leftRightMarginMode_ = false;
  insertMode_ = false;
  reverseScreen_ = false;
  autoWrap_ = true;
  lineSizesSet_ = false;
  cursorStyle_ = 0;
  mouseTracking_ = 0;
  modes_ = SavedModes{};
  savedModes_ = SavedModes{};
}

OutputScanner::CsiKind OutputScanner::LastCsiKind() const {
  if (tokens_.Malformed() || tokens_.Intermediate() != 0 || tokens_.ParametersCut()) {
    return CsiKind::kOther;
  }
  return CsiKindOf(tokens_.Leader(), tokens_.Final());
}

// Reads the modes without changing them. Passing these bytes through Step before calling
// RestoreModes would record the defaults and lose the shell's settings.
std::string OutputScanner::NeutralModes() const {
  std::string out;
  if (modes_.g0 != 'B') out += "\x1b(B";
  if (modes_.shifted) out += static_cast<char>(kShiftIn);
  if (insertMode_) out += "\x1b[4l";
  if (modes_.originMode) out += "\x1b[?6l";
  if (reverseScreen_) out += "\x1b[?5l";
  if (mouseTracking_ != 0) out += "\x1b[?" + std::to_string(mouseTracking_) + "l";
  return out;
}

// Undoes NeutralModes in reverse order, from the same fields. Terminals home the cursor when
// origin mode changes, so its position has to be set again afterwards.
std::string OutputScanner::RestoreModes() const {
  std::string out;
  if (mouseTracking_ != 0) out += "\x1b[?" + std::to_string(mouseTracking_) + "h";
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

bool OutputScanner::InString() const { return tokens_.InString(); }

std::string_view OutputScanner::SequenceEnding() const {
  // Must precede the InString test, which is also true in this state and would send a second ESC.
  if (tokens_.AtStringEscape()) return "\\";  // the ESC of the ST is there already
  if (InString()) return "\x1b\\";
  if (!InGround()) return "\x18";  // CAN
  return {};
}

void OutputScanner::SetBracketedPaste(bool on) {
  // Counts only a change from on to off, so repeated ?2004l adds nothing.
  if (bracketedPaste_ && !on) ++bracketedPasteEnds_;
  bracketedPaste_ = on;
}

// Works on a copy, so the caller's scanner stays where it was. After an open ESC [ 3, the text
// "1mX" gives 2, just past the m. The test follows each step, so empty input gives npos even if
// the scanner is already at a safe point.
size_t SafePointIn(OutputScanner scanner, std::string_view more) {
  for (size_t i = 0; i < more.size(); ++i) {
    scanner.Step(static_cast<uint8_t>(more[i]));
    if (scanner.AtSafePoint()) return i + 1;
  }
  return std::string_view::npos;
}

}  // namespace platform
