// The tokens of the byte stream the shell writes: text, C0 controls,
// escape and control sequences, strings, and what ends them unfinished.
// One state table, in the manner of a DEC/ECMA-48 parser, says for each
// state and byte what the byte does; the output's scanner and libvterm's
// feed both read the stream by it, so that they end every sequence at the
// same byte. docs/OUTPUT_SEQUENCES.md lists what each sequence does here.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class OutputState : uint8_t {
  kGround,
  kEscape,              // after ESC
  kEscapeIntermediate,  // after ESC and an intermediate (0x20-0x2F)
  kCsi,                 // after ESC [: parameters and intermediates
  kString,              // OSC or DCS: BEL or ST ends it
  kStringEscape,        // ESC inside it: ST, or a new sequence
  kIgnoredString,       // SOS, PM, APC, screen's title (ESC k): only ST ends it
  kIgnoredStringEscape,
};
constexpr int kOutputStates = 8;

// What a byte does in a state.
enum class OutputAction : uint8_t {
  kPrint,              // text (a byte of a UTF-8 character too), in the ground state
  kExecute,            // a C0 control or DEL in the ground state
  kEscapeStart,        // ESC in the ground state: a sequence begins
  kRestart,            // ESC inside a sequence: it ends unfinished and a new one begins
  kCancel,             // CAN or SUB: the sequence or string ends unfinished
  kExecuteInSequence,  // a C0 control inside an escape or control sequence: executed at once
  kIgnore,             // DEL inside a sequence: nothing
  kIntermediate,       // 0x20-0x2F of a sequence
  kCsiEnter,           // the [ of ESC [
  kParameter,          // 0x30-0x3F of a control sequence (the first may be its leader)
  kEscapeDispatch,     // the final byte of an escape sequence
  kCsiDispatch,        // the final byte of a control sequence
  kStringStart,        // the ] or P that opens an OSC or DCS string
  kIgnoredStringStart,  // the X, ^, _ or k that opens SOS, PM, APC or screen's title
  kStringByte,         // data of a string
  kStringControl,      // a C0 control inside a string: data, terminals do not execute it
  kStringEscape,       // ESC inside a string: ST or a new sequence follows
  kStringEnd,          // BEL ending an OSC or DCS, or the backslash of ST
  kStringRestart,      // ESC and a byte other than backslash inside a string: the string
                       // ends, the byte is taken again as the one after an ESC
  kHighEndsSequence,   // a byte above ASCII right after ESC: the sequence ends, the byte is text
  kHighInSequence,     // a byte above ASCII inside a sequence: passed over
};

struct OutputTransition {
  OutputAction action;
  OutputState next;
};

namespace output_tokens_detail {

// The classes of bytes the table tells apart.
enum class ByteClass : uint8_t {
  kControl,       // C0 but the four below
  kBel,
  kCancel,        // CAN, SUB
  kEsc,
  kIntermediate,  // 0x20-0x2F
  kParameter,     // 0x30-0x3F
  kCsiOpener,     // [
  kStringOpener,  // ] P
  kIgnoredStringOpener,  // X ^ _ k
  kBackslash,
  kFinal,         // the rest of 0x40-0x7E
  kDel,
  kHigh,          // 0x80-0xFF
};
constexpr int kByteClasses = 13;

constexpr ByteClass ClassOf(uint8_t byte) {
  if (byte == 0x07) return ByteClass::kBel;
  if (byte == 0x18 || byte == 0x1A) return ByteClass::kCancel;
  if (byte == 0x1B) return ByteClass::kEsc;
  if (byte < 0x20) return ByteClass::kControl;
  if (byte < 0x30) return ByteClass::kIntermediate;
  if (byte < 0x40) return ByteClass::kParameter;
  if (byte == '[') return ByteClass::kCsiOpener;
  if (byte == ']' || byte == 'P') return ByteClass::kStringOpener;
  if (byte == 'X' || byte == '^' || byte == '_' || byte == 'k') {
    return ByteClass::kIgnoredStringOpener;
  }
  if (byte == '\\') return ByteClass::kBackslash;
  if (byte < 0x7F) return ByteClass::kFinal;
  if (byte == 0x7F) return ByteClass::kDel;
  return ByteClass::kHigh;
}

constexpr OutputTransition Transition(OutputState state, ByteClass c) {
  using A = OutputAction;
  using S = OutputState;
  using C = ByteClass;
  switch (state) {
    case S::kGround:
      switch (c) {
        case C::kControl:
        case C::kBel:
        case C::kCancel:
        case C::kDel:
          return {A::kExecute, S::kGround};
        case C::kEsc:
          return {A::kEscapeStart, S::kEscape};
        default:
          return {A::kPrint, S::kGround};
      }
    case S::kEscape:
    case S::kEscapeIntermediate:
    case S::kCsi:
      switch (c) {
        case C::kEsc:
          return {A::kRestart, S::kEscape};
        case C::kCancel:
          return {A::kCancel, S::kGround};
        case C::kControl:
        case C::kBel:
          return {A::kExecuteInSequence, state};
        case C::kDel:
          return {A::kIgnore, state};
        case C::kIntermediate:
          return {A::kIntermediate, state == S::kCsi ? S::kCsi : S::kEscapeIntermediate};
        case C::kHigh:
          return state == S::kEscape ? OutputTransition{A::kHighEndsSequence, S::kGround}
                                     : OutputTransition{A::kHighInSequence, state};
        case C::kParameter:
          if (state == S::kCsi) return {A::kParameter, S::kCsi};
          return {A::kEscapeDispatch, S::kGround};
        default:  // 0x40-0x7E
          if (state == S::kCsi) return {A::kCsiDispatch, S::kGround};
          if (state == S::kEscapeIntermediate) return {A::kEscapeDispatch, S::kGround};
          if (c == C::kCsiOpener) return {A::kCsiEnter, S::kCsi};
          if (c == C::kStringOpener) return {A::kStringStart, S::kString};
          if (c == C::kIgnoredStringOpener) return {A::kIgnoredStringStart, S::kIgnoredString};
          return {A::kEscapeDispatch, S::kGround};
      }
    case S::kString:
    case S::kIgnoredString: {
      const bool ignored = state == S::kIgnoredString;
      switch (c) {
        case C::kBel:
          // BEL ends an OSC or DCS, and none of the others (tmux and xterm alike).
          return ignored ? OutputTransition{A::kStringControl, state}
                         : OutputTransition{A::kStringEnd, S::kGround};
        case C::kEsc:
          return {A::kStringEscape, ignored ? S::kIgnoredStringEscape : S::kStringEscape};
        case C::kCancel:
          return {A::kCancel, S::kGround};
        case C::kControl:
          return {A::kStringControl, state};
        default:
          return {A::kStringByte, state};
      }
    }
    case S::kStringEscape:
    case S::kIgnoredStringEscape:
      if (c == C::kBackslash) return {A::kStringEnd, S::kGround};
      return {A::kStringRestart, S::kEscape};
  }
  return {A::kIgnore, state};
}

struct Table {
  std::array<ByteClass, 256> classes;
  std::array<OutputTransition, kOutputStates * kByteClasses> transitions;
};

constexpr Table MakeTable() {
  Table table{};
  for (size_t byte = 0; byte < 256; ++byte)
    table.classes[byte] = ClassOf(static_cast<uint8_t>(byte));
  for (int state = 0; state < kOutputStates; ++state) {
    for (int c = 0; c < kByteClasses; ++c) {
      table.transitions[static_cast<size_t>(state * kByteClasses + c)] =
          Transition(static_cast<OutputState>(state), static_cast<ByteClass>(c));
    }
  }
  return table;
}

inline constexpr Table kTable = MakeTable();

}  // namespace output_tokens_detail

// What `byte` does in `state`, and the state after it.
constexpr OutputTransition NextOutputTransition(OutputState state, uint8_t byte) {
  using namespace output_tokens_detail;
  return kTable.transitions[static_cast<size_t>(state) * kByteClasses +
                            static_cast<size_t>(kTable.classes[byte])];
}

// A byte of a control sequence's parameters and intermediates (0x20-0x3F).
constexpr bool IsCsiBodyByte(uint8_t byte) { return static_cast<uint8_t>(byte - 0x20) < 0x20; }

// What a finished control sequence without intermediates does, for the
// flood cut.
enum class CsiKind : uint8_t {
  kPen,      // SGR: changes only the pen
  kInPlace,  // changes cells, or moves the cursor sideways or down
  kUpward,   // moves the cursor up or to a row, or pushes rows down
  kOther,    // modes, margins, reports and everything else
};
// By its leader (0 for none) and final byte.
constexpr CsiKind CsiKindOf(char leader, char final) {
  // ICH CUD CUF CUB CNL CHA CHT ED EL DL DCH SU ECH CBT HPA HPR VPR.
  constexpr std::string_view kInPlaceFinals = "@BCDEGIJKMPSXZ`ae";
  // CUU CPL CUP IL SD VPA HVP.
  constexpr std::string_view kUpwardFinals = "AFHLTdf";
  // With the DEC leader: selective erase in display and line.
  constexpr std::string_view kDecEraseFinals = "JK";
  if (leader == 0 && final == 'm') return CsiKind::kPen;
  if (leader == 0 && kInPlaceFinals.find(final) != std::string_view::npos) {
    return CsiKind::kInPlace;
  }
  if (leader == 0 && kUpwardFinals.find(final) != std::string_view::npos) return CsiKind::kUpward;
  if (leader == '?' && kDecEraseFinals.find(final) != std::string_view::npos) {
    return CsiKind::kInPlace;
  }
  return CsiKind::kOther;
}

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

// Where the next LF, VT, FF, CR, SO, SI or ESC is from `at` on; `size`
// when none is: the bytes a stretch of text follows while it follows
// neither the column nor a frame. Eight bytes at a time, each test exact
// for every byte of the word.
inline size_t NextSkimStop(const char* data, size_t at, size_t size) {
  constexpr uint64_t kOnes = 0x0101010101010101, kHighBits = 0x8080808080808080;
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
  if constexpr (std::endian::native == std::endian::little) {
    for (; at + 8 <= size; at += 8) {
      uint64_t word;
      std::memcpy(&word, data + at, 8);
      const uint64_t low = word & kLow7;
      const uint64_t fromLineFeed = low + kOnes * (0x80 - '\n');  // high bit: at least LF
      const uint64_t pastShiftIn = low + kOnes * (0x80 - 0x10);   // high bit: above SI
      const uint64_t inRange = fromLineFeed & ~pastShiftIn & ~word & kHighBits;
      const uint64_t escXor = word ^ (kOnes * 0x1B);
      const uint64_t isEsc = ~(((escXor & kLow7) + kLow7) | escXor) & kHighBits;
      if (const uint64_t stops = inRange | isEsc) {
        return at + static_cast<size_t>(std::countr_zero(stops) / 8);
      }
    }
  }
  for (; at < size; ++at) {
    const auto byte = static_cast<uint8_t>(data[at]);
    if ((byte >= '\n' && byte <= 0x0F) || byte == 0x1B) return at;
  }
  return size;
}

// The tokens of the shell's output, read by the state table: the state,
// the sequence being read (leader, parameters, intermediate, final, and
// whether it is malformed or cut), and the UTF-8 character open in the
// text, as libvterm decodes it.
class OutputTokenizer {
 public:
  // Parameters of a control sequence are kept up to this many bytes.
  static constexpr size_t kMaxParameterBytes = 64;

  // Takes one byte; its action, the sequence's fields collected. After
  // kStringRestart the byte is to be taken again (as the one after ESC).
  OutputAction Step(uint8_t byte) {
    const OutputTransition t = NextOutputTransition(state_, byte);
    state_ = t.next;
    switch (t.action) {
      case OutputAction::kPrint:
        TextByte(byte);
        break;
      case OutputAction::kExecute:
        utf8Due_ = utf8Seen_ = 0;
        break;
      case OutputAction::kEscapeStart:
        utf8Due_ = utf8Seen_ = 0;
        BeginSequence();
        break;
      case OutputAction::kRestart:
      case OutputAction::kStringRestart:
        BeginSequence();
        break;
      case OutputAction::kIntermediate:
        if (intermediate_ != 0) malformed_ = true;
        intermediate_ = static_cast<char>(byte);
        break;
      case OutputAction::kParameter:
        if (intermediate_ != 0) {
          malformed_ = true;  // parameters after intermediates
        } else if (parameters_.empty() && leader_ == 0 && byte >= '<') {
          leader_ = static_cast<char>(byte);
        } else if (parameters_.size() < kMaxParameterBytes) {
          parameters_ += static_cast<char>(byte);
        } else {
          parametersCut_ = true;
        }
        break;
      case OutputAction::kCsiDispatch:
        final_ = static_cast<char>(byte);
        break;
      case OutputAction::kHighEndsSequence:
        TextByte(byte);
        break;
      case OutputAction::kHighInSequence:
        malformed_ = true;
        break;
      default:
        break;
    }
    return t.action;
  }

  // In the ground state, at an ESC: a whole control sequence of parameters
  // and a final byte (a leader too) taken as Step would take it byte by
  // byte; how many bytes it took, 0 when the bytes are anything else
  // (intermediates, controls, cut short), left for Step.
  size_t TakeControlSequence(const char* bytes, size_t length) {
    if (state_ != OutputState::kGround || length < 3 || bytes[0] != '\x1b' || bytes[1] != '[') {
      return 0;
    }
    size_t at = 2;
    char leader = 0;
    if (bytes[at] >= '<' && bytes[at] <= '?') leader = bytes[at++];
    const size_t parametersAt = at;
    while (at < length && bytes[at] >= 0x30 && bytes[at] <= 0x3F) ++at;
    if (at >= length || at - parametersAt > kMaxParameterBytes) return 0;
    const auto final = static_cast<uint8_t>(bytes[at]);
    if (final < 0x40 || final > 0x7E) return 0;
    BeginSequence();
    utf8Due_ = utf8Seen_ = 0;
    leader_ = leader;
    parameters_.assign(bytes + parametersAt, at - parametersAt);
    final_ = static_cast<char>(final);
    return at + 1;
  }

  // In the ground state: how many of the bytes are text (printable ASCII,
  // and the bytes above it of UTF-8 characters and of text that is no
  // UTF-8) up to the next control, taken as Step would take them one by
  // one; whether any was above ASCII. `before` bytes before them may be
  // read too.
  size_t TakeText(const char* bytes, size_t length, size_t before, bool* above127) {
    if (state_ != OutputState::kGround) return 0;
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
  // A control in the ground state (ESC aside), taken as Step would take it.
  bool TakeControl(uint8_t byte) {
    if (state_ != OutputState::kGround || !(byte < 0x20 || byte == 0x7F) || byte == 0x1B) {
      return false;
    }
    utf8Due_ = utf8Seen_ = 0;
    return true;
  }
  // Text and controls (no ESC) were passed over in the ground state, the
  // last of them a control, or a CR or ESC comes next: no character is open,
  // and the last text byte was ASCII or not (nullopt: there was no text).
  void TextPassedOver(std::optional<bool> lastTextAscii) {
    utf8Due_ = utf8Seen_ = 0;
    if (lastTextAscii) lastTextAscii_ = *lastTextAscii;
  }

  OutputState State() const { return state_; }
  bool InString() const {
    return state_ == OutputState::kString || state_ == OutputState::kStringEscape ||
           state_ == OutputState::kIgnoredString || state_ == OutputState::kIgnoredStringEscape;
  }
  bool AtStringEscape() const {
    return state_ == OutputState::kStringEscape || state_ == OutputState::kIgnoredStringEscape;
  }
  uint8_t CharacterBytesDue() const { return utf8Due_; }
  uint8_t CharacterBytesSeen() const { return utf8Seen_; }
  void ForgetCharacter() { utf8Due_ = utf8Seen_ = 0; }
  bool LastTextWasAscii() const { return lastTextAscii_; }

  char Leader() const { return leader_; }
  char Intermediate() const { return intermediate_; }
  // Several intermediates, parameters after one, a byte above ASCII (which
  // libvterm takes as the end of the sequence): not taken as meant.
  bool Malformed() const { return malformed_; }
  bool ParametersCut() const { return parametersCut_; }
  char Final() const { return final_; }
  std::string_view Parameters() const { return parameters_; }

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

 private:
  void BeginSequence() {
    leader_ = 0;
    intermediate_ = 0;
    malformed_ = false;
    final_ = 0;
    parameters_.clear();
    parametersCut_ = false;
  }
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

  OutputState state_ = OutputState::kGround;
  uint8_t utf8Due_ = 0;   // continuation bytes still due
  uint8_t utf8Seen_ = 0;  // bytes of the unfinished character seen
  bool lastTextAscii_ = true;
  char leader_ = 0;        // < = > ? as the first parameter byte
  char intermediate_ = 0;  // the last intermediate byte
  bool malformed_ = false;
  char final_ = 0;
  std::string parameters_;  // cut at kMaxParameterBytes
  bool parametersCut_ = false;
};

}  // namespace platform
