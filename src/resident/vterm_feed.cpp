#include "resident/vterm_feed.h"

#include <vterm.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "base/cp437.h"
#include "base/escape_sequence.h"
#include "base/split.h"
#include "base/utf8.h"
#include "resident/output_scanner.h"

namespace platform {

namespace {

using namespace control_byte;

constexpr size_t kNone = std::numeric_limits<size_t>::max();


// libvterm is given the rewritten bytes in pieces of about this size.
constexpr size_t kFeedChunk = 64 << 10;
// No SGR sequence is longer; a CSI sequence that is goes to libvterm as it comes.
constexpr size_t kMaxHeldSequence = 256;

// A parameter of a control sequence and its sub-parameters (see
// SequenceParameters).
using SgrParameter = std::vector<int>;

std::string TextOf(const SgrParameter& parameter) {
  std::string text;
  for (size_t i = 0; i < parameter.size(); ++i) {
    if (i > 0) text += ':';
    if (parameter[i] >= 0) text += std::to_string(parameter[i]);
  }
  return text;
}

struct SgrColor {
  PenExtras::Color kind = PenExtras::Color::kNone;
  uint8_t index = 0, red = 0, green = 0, blue = 0;
};

uint8_t Channel(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

// The colour of SGR 38, 48 or 58 at `at`, as tmux reads it: in the colon
// form within the parameter (5:n, 2:r:g:b, or 2:cs:r:g:b with a colour
// space), or in the semicolon form over the parameters after it, which
// `at` is moved past.
SgrColor ColorAt(const std::vector<SgrParameter>& parameters, size_t& at) {
  std::vector<int> values;  // the colour's kind, then its numbers
  if (parameters[at].size() > 1) {
    values.assign(parameters[at].begin() + 1, parameters[at].end());
  } else if (at + 1 < parameters.size()) {
    const int kind = parameters[at + 1][0];
    const size_t wanted = kind == 5 ? 2 : kind == 2 ? 4 : 1;
    const size_t count = std::min(wanted, parameters.size() - 1 - at);
    for (size_t i = 1; i <= count; ++i) values.push_back(parameters[at + i][0]);
    at += count;
  }
  SgrColor color;
  if (values.size() >= 2 && values[0] == 5) {
    color.kind = PenExtras::Color::kIndexed;
    color.index = Channel(values[1]);
  } else if (values.size() >= 4 && values[0] == 2) {
    const size_t red = values.size() >= 5 ? 2 : 1;
    color.kind = PenExtras::Color::kRgb;
    color.red = Channel(values[red]);
    color.green = Channel(values[red + 1]);
    color.blue = Channel(values[red + 2]);
  }
  return color;
}

// Whether libvterm would read the SGR otherwise than the terminal, or lose
// part of it. Most SGR is not: this reads it without taking it apart.
bool NeedsRewriting(std::string_view parameters) {
  size_t at = 0;
  int code = -1;
  bool colon = false;
  const auto next = [&]() {
    if (at > parameters.size()) return false;
    code = -1;
    colon = false;
    for (; at < parameters.size() && parameters[at] != ';'; ++at) {
      if (parameters[at] == ':') {
        colon = true;
      } else if (!colon) {
        code = std::min((code < 0 ? 0 : code) * 10 + (parameters[at] - '0'), 100000);
      }
    }
    ++at;
    return true;
  };
  while (next()) {
    if (code == 38 || code == 48) {
      if (colon) return true;
      if (!next()) return false;
      // Past the colour's numbers: they are no attributes.
      const int numbers = code == 5 ? 1 : code == 2 ? 3 : 0;
      for (int i = 0; i < numbers && next(); ++i) {
      }
      continue;
    }
    if (code == 2 || code == 4 || code == 6 || code == 8 || (code >= 10 && code <= 19) ||
        code == 22 || code == 25 || code == 28 || code == 53 || code == 55 || code == 58 ||
        code == 59) {
      return true;
    }
  }
  return false;
}

}  // namespace

InvalidUtf8 InvalidUtf8OfTerminal(const char* tmux, const char* termProgram,
                                  const char* termProgramVersion) {
  if (tmux == nullptr || *tmux == '\0') return InvalidUtf8::kOneCell;
  // tmux before 3.2 does not name itself, and is older than 3.6.
  if (termProgram == nullptr || std::string_view(termProgram) != "tmux" ||
      termProgramVersion == nullptr) {
    return InvalidUtf8::kNoCell;
  }
  // "3.3a", "next-3.6"; a build without a number is taken as a new one.
  const std::string_view version(termProgramVersion);
  const size_t digits = version.find_first_of("0123456789");
  if (digits == std::string_view::npos) return InvalidUtf8::kOneCell;
  int major = 0, minor = 0;
  size_t at = digits;
  while (at < version.size() && version[at] >= '0' && version[at] <= '9') {
    major = std::min(major * 10 + (version[at++] - '0'), 1000);
  }
  if (at < version.size() && version[at] == '.') {
    ++at;
    while (at < version.size() && version[at] >= '0' && version[at] <= '9') {
      minor = std::min(minor * 10 + (version[at++] - '0'), 1000);
    }
  }
  return major < 3 || (major == 3 && minor < 6) ? InvalidUtf8::kNoCell : InvalidUtf8::kOneCell;
}

SavedCursorRules SavedCursorRulesOfTerminal(const char* tmux, const char* sty) {
  if (tmux != nullptr && *tmux != '\0') return SavedCursorRules::kTmux;
  if (sty != nullptr && *sty != '\0') return SavedCursorRules::kGnuScreen;
  return SavedCursorRules::kXterm;
}

VtermFeed::VtermFeed(VTerm* vt, InvalidUtf8 invalidUtf8, SavedCursorRules savedCursorRules)
    : vt_(vt),
      screen_(vterm_obtain_screen(vt)),
      state_(vterm_obtain_state(vt)),
      invalidUtf8_(invalidUtf8),
      savedCursorRules_(savedCursorRules) {}

void VtermFeed::Feed(std::string_view bytes) {
  if (bytes.empty()) return;
  bytesFed_ += bytes.size();
  Filter(bytes);
  WriteOut();
}

// The main screen's cells are out of sight while the alternate one is up:
// every font taken may be among them until it comes back.
void VtermFeed::ScreenSwitched(bool toAlternate) {
  onAlternate_ = toAlternate;
  mainScreenFonts_ = 0;
  if (!toAlternate) return;
  for (size_t font = 1; font <= kExtrasSlots; ++font) {
    if (fontTaken_[font]) mainScreenFonts_ |= 1u << font;
  }
}

void VtermFeed::WriteOut() {
  if (stream_.out.empty()) return;
  WriteFollowingWrap(wrap_, vt_, stream_.out);
  if (inputCopy_ != nullptr) inputCopy_->append(stream_.out);
  stream_.out.clear();
}

void VtermFeed::Filter(std::string_view bytes) {
  Stream& f = stream_;
  const size_t start = f.position;
  size_t i = 0;
  while (i < bytes.size()) {
    if (cursorAboveScreen_ && LibvtermInGround()) PutCursorOnScreen();
    if (f.state == OutputState::kGround && f.utf8Due == 0) {
      // Text and controls, most of any output, go as they are.
      size_t end = i;
      while (end < bytes.size() && bytes[end] != '\x1b') {
        if (static_cast<uint8_t>(bytes[end]) < 0x80) {
          ++end;
        } else if (const size_t length = platform::Utf8CharacterLength(bytes, end); length > 0) {
          end += length;
        } else {
          break;
        }
      }
      f.out.append(bytes.data() + i, end - i);
      NoteLastText(bytes.substr(i, end - i));
      NoteTextRun(wrap_, bytes.substr(i, end - i), f.out.size() - (end - i));
      if (f.out.size() >= kFeedChunk) WriteOut();
      if (end == bytes.size()) break;
      i = end;
    }
    if (f.state == OutputState::kCsi && !f.csiPassed) {
      // A sequence's parameters and intermediates in one go.
      size_t end = i;
      while (end < bytes.size() && IsCsiBodyByte(static_cast<uint8_t>(bytes[end])) &&
             f.held.size() + (end - i) < kMaxHeldSequence) {
        ++end;
      }
      f.held.append(bytes.data() + i, end - i);
      if (end == bytes.size()) break;
      i = end;
    }
    f.position = start + i;
    FilterByte(static_cast<uint8_t>(bytes[i]));
    ++i;
  }
  f.position = start + bytes.size();
}

// Each byte as the output's tokenizer reads it; sequences are held until
// it is known what libvterm should get of them.
void VtermFeed::FilterByte(uint8_t byte) {
  using A = OutputAction;
  Stream& f = stream_;
  const OutputState before = f.state;
  const OutputTransition t = NextOutputTransition(before, byte);
  f.state = t.next;
  switch (before) {
    case OutputState::kGround:
      if (byte >= 0x80) {
        FilterTextByte(byte);
        return;
      }
      if (f.utf8Due > 0) {  // a character left unfinished
        InvalidPart(static_cast<uint8_t>(f.held[0]));
        f.held.clear();
        f.utf8Due = 0;
      }
      if (t.action != A::kEscapeStart) {  // the ESC is held
        f.out += static_cast<char>(byte);
        NoteTextRun(wrap_, f.out.substr(f.out.size() - 1), f.out.size() - 1);
        if (byte >= 0x20 && byte < 0x7F) f.lastRepeatable = true;
      }
      return;

    case OutputState::kEscape:  // after an ESC, which is held
      switch (t.action) {
        case A::kCancel:
        case A::kExecuteInSequence:
          f.out += static_cast<char>(byte);
          if (ControlSetsColumn(byte)) NoteColumnSet(wrap_);
          return;
        case A::kCsiEnter:
          f.held = "\x1b[";
          f.csiPassed = false;
          return;
        case A::kEscapeDispatch:
          if (EscapeSetsColumn(byte)) NoteColumnSet(wrap_);
          if (byte == '7') return SaveCursor(DecscSlot());     // DECSC
          if (byte == '8') return RestoreCursor(DecscSlot());  // DECRC
          if (byte == 'c') ForgetSavedCursors();               // RIS
          [[fallthrough]];
        case A::kStringStart:  // OSC and DCS
        case A::kIntermediate:
          f.out += '\x1b';
          f.out += static_cast<char>(byte);
          return;
        case A::kHighEndsSequence:
          FilterTextByte(byte);
          return;
        default:
          // A second ESC begins anew (the first did nothing), DEL does
          // nothing, and SOS, PM, APC and screen's title are strings
          // libvterm 0.1 prints: left out.
          return;
      }

    case OutputState::kEscapeIntermediate:
    case OutputState::kCsi:
      // A byte above ASCII inside a sequence is passed over, as terminals
      // and the output's scanner pass it over; libvterm would end the
      // sequence there and take the rest as text.
      if (t.action == A::kHighInSequence) return;
      if (before == OutputState::kEscapeIntermediate || f.csiPassed) {
        if (t.action == A::kRestart) {
          // libvterm is inside the sequence: CAN ends it there, as the
          // terminal's ESC did, whatever follows.
          f.out += static_cast<char>(kCan);
        } else if (before == OutputState::kCsi) {
          // A REP libvterm cannot repeat safely is cancelled; so is any
          // sequence while a resize has left the cursor above the screen
          // (libvterm would write outside its rows).
          const bool unsafe = t.action == A::kCsiDispatch &&
                              ((byte == 'b' && !f.lastRepeatable) || cursorAboveScreen_);
          if (unsafe) {
            f.out += static_cast<char>(kCan);
          } else {
            PassCsiByte(byte);
          }
        } else {
          f.out += static_cast<char>(byte);
        }
        return;
      }
      // A control sequence held.
      if (t.action == A::kRestart) {  // the sequence is dropped, as terminals drop it
        f.held.clear();
        return;
      }
      if (t.action == A::kCancel) {
        f.held.clear();
        f.out += static_cast<char>(byte);
        return;
      }
      if (t.action == A::kExecuteInSequence) {  // executed at once, before the sequence ends
        f.out += static_cast<char>(byte);
        if (ControlSetsColumn(byte)) NoteColumnSet(wrap_);
        return;
      }
      f.held += static_cast<char>(byte);
      if (t.action == A::kCsiDispatch) {
        FilterCsiDone();
        f.held.clear();
      } else if (f.held.size() > kMaxHeldSequence) {
        // No SGR is this long: it goes as it is, but for the arguments
        // libvterm has no room for.
        f.separators = 0;
        for (const char c : f.held) PassCsiByte(static_cast<uint8_t>(c));
        f.held.clear();
        f.csiPassed = true;
      }
      return;

    case OutputState::kString:  // OSC or DCS: passed on
      // Terminals execute no control inside a string; libvterm would.
      if (t.action == A::kStringEscape || t.action == A::kStringControl) return;
      f.out += static_cast<char>(byte);
      return;

    case OutputState::kStringEscape:
    case OutputState::kIgnoredStringEscape:
      if (t.action == A::kStringEnd) {
        if (before == OutputState::kStringEscape) f.out += "\x1b\\";
        return;
      }
      // Any other escape ends the string and begins a sequence of its own.
      if (before == OutputState::kStringEscape) f.out += static_cast<char>(kCan);
      FilterByte(byte);  // as the byte after an ESC
      return;

    case OutputState::kIgnoredString:
      // APC, PM, SOS, screen's title: not passed on, until ST (BEL does not
      // end these, tmux and xterm alike).
      return;
  }
}

// A byte of text above ASCII: a UTF-8 character is passed on whole, once
// it is complete and valid; anything else is an invalid part.
void VtermFeed::FilterTextByte(uint8_t byte) {
  Stream& f = stream_;
  if (f.utf8Due > 0) {
    if (byte >= f.utf8Low && byte <= f.utf8High) {
      f.held += static_cast<char>(byte);
      f.utf8Low = 0x80;
      f.utf8High = 0xBF;
      if (--f.utf8Due == 0) {
        NoteCharacter(wrap_, f.out.size(), f.out.size() + f.held.size());
        f.out += f.held;
        f.held.clear();
        f.lastRepeatable = false;
      }
      return;
    }
    InvalidPart(static_cast<uint8_t>(f.held[0]));
    f.held.clear();
    f.utf8Due = 0;
    // tmux takes the byte that broke the character with it; the others
    // read it afresh.
    if (invalidUtf8_ == InvalidUtf8::kNoCell) return;
  }
  uint8_t due = 0, low = 0x80, high = 0xBF;
  if (byte >= 0xC2 && byte <= 0xDF) {
    due = 1;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    due = 2;
    if (byte == 0xE0) low = 0xA0;   // no overlong forms
    if (byte == 0xED) high = 0x9F;  // no surrogates
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    due = 3;
    if (byte == 0xF0) low = 0x90;
    if (byte == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  }
  if (due == 0) {
    InvalidPart(byte);
    return;
  }
  f.held.assign(1, static_cast<char>(byte));
  f.utf8Due = due;
  f.utf8Low = low;
  f.utf8High = high;
}

void VtermFeed::InvalidPart(uint8_t lead) {
  if (invalidUtf8_ == InvalidUtf8::kNoCell) return;
  const size_t at = stream_.out.size();
  AppendUtf8(stream_.out, kInvalidByteBase + lead);
  NoteCharacter(wrap_, at, stream_.out.size());
  stream_.lastRepeatable = false;
}

// The last character of a run of text and controls given to libvterm, if
// the run has one (controls do not change what REP repeats).
void VtermFeed::NoteLastText(std::string_view run) {
  for (size_t i = run.size(); i-- > 0;) {
    const auto byte = static_cast<uint8_t>(run[i]);
    if (byte < 0x20 || byte == 0x7F) continue;
    stream_.lastRepeatable = byte < 0x80;
    return;
  }
}

void VtermFeed::Resized() {
  VTermPos cursor;
  vterm_state_get_cursorpos(state_, &cursor);
  NoteColumnSet(wrap_);  // the terminal's cursor may have moved in
  if (cursor.row >= 0) return;
  cursorAboveScreen_ = true;
  if (LibvtermInGround()) PutCursorOnScreen();
}

// libvterm has been given no part of the sequence or string the stream is
// in: the feed holds it, or leaves it out.
bool VtermFeed::LibvtermInGround() const {
  switch (stream_.state) {
    case OutputState::kGround:
    case OutputState::kEscape:
    case OutputState::kIgnoredString:
    case OutputState::kIgnoredStringEscape:
      return true;
    case OutputState::kCsi:
      return !stream_.csiPassed;
    default:
      return false;
  }
}

// Any control sequence ends with libvterm's cursor brought within the
// screen; a cursor down does it without touching the column or a cell.
void VtermFeed::PutCursorOnScreen() {
  cursorAboveScreen_ = false;
  WriteOut();
  static constexpr std::string_view kDown = "\x1b[B";
  vterm_input_write(vt_, kDown.data(), kDown.size());
}

namespace {

// libvterm 0.1 keeps 16 arguments of a control sequence (sub-parameters
// count as arguments) and writes past them when there are more, into the
// rest of its state: it crashes later. Terminals take at least that many.
constexpr int kLibvtermArguments = 16;

int ArgumentsOf(std::string_view parameters) {
  return 1 + static_cast<int>(std::count_if(parameters.begin(), parameters.end(),
                                            [](char c) { return c == ';' || c == ':'; }));
}

// A byte of a control sequence's body, appended unless it is a separator
// past the arguments libvterm keeps or a parameter byte after one; leader
// and intermediates stay, so that the sequence keeps its meaning.
void AppendKeptByte(std::string& out, int& separators, uint8_t byte) {
  if (byte == ';' || byte == ':') {
    if (++separators >= kLibvtermArguments) return;
  } else if (byte >= 0x30 && byte <= 0x3F && separators >= kLibvtermArguments) {
    return;
  }
  out += static_cast<char>(byte);
}

}  // namespace

// The sequence cut after the arguments libvterm keeps.
void VtermFeed::WriteCutSequence(std::string_view body, char final) {
  stream_.out += "\x1b[";
  int separators = 0;
  for (const char c : body) AppendKeptByte(stream_.out, separators, static_cast<uint8_t>(c));
  stream_.out += final;
}

// A control sequence with more arguments than libvterm keeps: an SGR is
// given as several, each whole colour kept in one; any other, and a single
// parameter of more sub-parameters, is cut after the arguments libvterm keeps.
void VtermFeed::WriteSequence(std::string_view sequence) {
  const std::string_view parameters = sequence.substr(2, sequence.size() - 3);
  if (ArgumentsOf(parameters) <= kLibvtermArguments) {
    stream_.out += sequence;
    return;
  }
  const char final = sequence.back();
  if (final != 'm' || parameters.find_first_not_of("0123456789;:") != std::string_view::npos) {
    WriteCutSequence(parameters, final);
    return;
  }
  // SGR: split between parameters, 38, 48 and 58 with what they take kept
  // together (5;n or 2;r;g;b; the colon form is one parameter).
  const std::vector<std::string_view> pieces = SplitAt(parameters, ';');
  std::string chunk;
  int chunkArguments = 0;
  const auto flush = [&] {
    if (chunkArguments == 0) return;
    stream_.out += "\x1b[" + chunk + "m";
    chunk.clear();
    chunkArguments = 0;
  };
  for (size_t i = 0; i < pieces.size();) {
    size_t take = 1;
    if ((pieces[i] == "38" || pieces[i] == "48" || pieces[i] == "58") && i + 1 < pieces.size()) {
      take = pieces[i + 1] == "5" ? 3 : pieces[i + 1] == "2" ? 5 : 1;
      take = std::min(take, pieces.size() - i);
    }
    std::string group;
    for (size_t k = i; k < i + take; ++k) group += (k > i ? ";" : "") + std::string(pieces[k]);
    const int arguments = ArgumentsOf(group);
    if (chunkArguments + arguments > kLibvtermArguments) flush();
    if (arguments > kLibvtermArguments) {
      WriteCutSequence(group, 'm');
    } else {
      chunk += (chunkArguments > 0 ? ";" : "") + group;
      chunkArguments += arguments;
    }
    i += take;
  }
  flush();
}

// A byte of a control sequence too long to hold, passed on as it comes.
void VtermFeed::PassCsiByte(uint8_t byte) { AppendKeptByte(stream_.out, stream_.separators, byte); }

void VtermFeed::FilterCsiDone() {
  const std::string& sequence = stream_.held;
  const char final = sequence.back();
  const std::string_view body(sequence.data() + 2, sequence.size() - 3);
  if (ControlSequenceSetsColumn(sequence)) NoteColumnSet(wrap_);
  if (final == 'b' && !stream_.lastRepeatable) return;  // REP: see Stream::lastRepeatable
  if (final == 'm' && body.find_first_not_of("0123456789;:") == std::string_view::npos) {
    FilterSgr(body);
    return;
  }
  // SCOSC and SCORC, unless DECLRMM makes CSI s the left and right margins.
  if (body.empty() && final == 's' && !leftRightMarginMode_) return SaveCursor(DecscSlot());
  if (body.empty() && final == 'u') return RestoreCursor(DecscSlot());
  if ((final == 'h' || final == 'l') && !body.empty() && body[0] == '?' &&
      FilterDecModes(body.substr(1), final == 'h')) {
    return;
  }
  if (final == 'r' && body.find_first_not_of("0123456789;") == std::string_view::npos) {
    const SequenceParameters margins = ReadSequenceParameters(body, kLargestOutputNumber);
    int rows = 0, columns = 0;
    vterm_get_size(vt_, &rows, &columns);
    const int top = margins.At(0) > 0 ? margins.At(0) : 1;
    const int bottom = margins.At(1) > 0 ? margins.At(1) : rows;
    if (top < bottom) marginTop_ = top;
  }
  if (final == 'p' && body == "!") {  // DECSTR
    ForgetSavedCursors();
    originMode_ = false;
  }
  WriteSequence(sequence);
}

void VtermFeed::FilterSgr(std::string_view body) {
  if (!NeedsRewriting(body)) {
    WriteSequence(stream_.held);
    return;
  }
  const std::vector<SgrParameter> parameters =
      ReadSequenceParameters(body, kLargestOutputNumber).values;
  PenExtras extras = ExtrasOf(CurrentFont());
  std::string out;
  const auto add = [&out](std::string_view piece) {
    if (!out.empty()) out += ';';
    out += piece;
  };
  for (size_t i = 0; i < parameters.size(); ++i) {
    const SgrParameter& p = parameters[i];
    const int code = p[0];
    switch (code) {
      case -1:
      case 0:
        extras = PenExtras{};  // libvterm resets the rest itself
        add("0");
        break;
      case 2:
        extras.dim = true;
        break;
      case 22:
        extras.dim = false;
        add("22");
        break;
      case 4: {
        // Dotted and dashed are single underlines to libvterm.
        const int style = p.size() > 1 ? p[1] : 1;
        extras.underlineStyle = style == 4 || style == 5 ? static_cast<uint8_t>(style) : 0;
        add(extras.underlineStyle != 0 ? "4" : TextOf(p));
        break;
      }
      case 6:
        extras.rapidBlink = true;
        break;
      case 25:
        extras.rapidBlink = false;
        add("25");
        break;
      case 8:
        extras.hidden = true;
        break;
      case 28:
        extras.hidden = false;
        break;
      case 53:
        extras.overline = true;
        break;
      case 55:
        extras.overline = false;
        break;
      case 38:
      case 48:
      case 58:
      case 59: {
        const SgrColor color = code == 59 ? SgrColor{} : ColorAt(parameters, i);
        if (code == 58 || code == 59) {
          extras.underlineColor = color.kind;
          extras.index = color.index;
          extras.red = color.red;
          extras.green = color.green;
          extras.blue = color.blue;
        } else if (color.kind == PenExtras::Color::kIndexed) {
          add(std::to_string(code) + ";5;" + std::to_string(color.index));
        } else if (color.kind == PenExtras::Color::kRgb) {
          add(std::to_string(code) + ";2;" + std::to_string(color.red) + ";" +
              std::to_string(color.green) + ";" + std::to_string(color.blue));
        }
        break;
      }
      default:
        if (code >= 10 && code <= 19) {
          extras.font = static_cast<uint8_t>(code - 10);
        } else {
          add(TextOf(p));
        }
        break;
    }
  }
  add(std::to_string(10 + FontFor(extras)));
  WriteSequence("\x1b[" + out + "m");
}

int VtermFeed::CurrentFont() {
  WriteOut();  // libvterm's pen is then that of every byte so far
  VTermValue value;
  if (!vterm_state_get_penattr(state_, VTERM_ATTR_FONT, &value)) return 0;
  return std::clamp(value.number, 0, kExtrasSlots);
}

PenExtras VtermFeed::ExtrasOf(int font) const {
  return extrasOfFont_[static_cast<size_t>(std::clamp(font, 0, kExtrasSlots))];
}

// ---- The saved cursor, by the terminal's rules ----

size_t VtermFeed::DecscSlot() {
  WriteOut();  // a screen switch written before is then known
  return savedCursorRules_ == SavedCursorRules::kXterm && onAlternate_ ? kAlternateSlot : kMainSlot;
}

std::string VtermFeed::PenSgr() {
  WriteOut();
  std::string sgr = "\x1b[0";
  VTermValue value;
  const auto flag = [&](VTermAttr attr, const char* code) {
    if (vterm_state_get_penattr(state_, attr, &value) && value.boolean) {
      sgr += ';';
      sgr += code;
    }
  };
  flag(VTERM_ATTR_BOLD, "1");
  flag(VTERM_ATTR_ITALIC, "3");
  flag(VTERM_ATTR_BLINK, "5");
  flag(VTERM_ATTR_REVERSE, "7");
  flag(VTERM_ATTR_STRIKE, "9");
  if (vterm_state_get_penattr(state_, VTERM_ATTR_UNDERLINE, &value) && value.number > 0) {
    sgr += value.number == 2 ? ";21" : value.number == 3 ? ";4:3" : ";4";
  }
  if (vterm_state_get_penattr(state_, VTERM_ATTR_FONT, &value) && value.number > 0) {
    sgr += ';' + std::to_string(10 + std::clamp(value.number, 0, 9));
  }
  for (const auto& [attr, code] : {std::pair{VTERM_ATTR_FOREGROUND, "38"},
                                   std::pair{VTERM_ATTR_BACKGROUND, "48"}}) {
    if (!vterm_state_get_penattr(state_, attr, &value)) continue;
    const VTermColor& color = value.color;
    if (VTERM_COLOR_IS_DEFAULT_FG(&color) || VTERM_COLOR_IS_DEFAULT_BG(&color)) continue;
    if (VTERM_COLOR_IS_INDEXED(&color)) {
      sgr += std::string(";") + code + ";5;" + std::to_string(color.indexed.idx);
    } else {
      sgr += std::string(";") + code + ";2;" + std::to_string(color.rgb.red) + ";" +
             std::to_string(color.rgb.green) + ";" + std::to_string(color.rgb.blue);
    }
  }
  return sgr + "m";
}

void VtermFeed::SaveCursor(size_t slot) {
  SavedCursor& saved = savedCursors_[slot];
  saved.pen = PenSgr();  // after WriteOut: libvterm's cursor is that of every byte so far
  VTermPos cursor;
  vterm_state_get_cursorpos(state_, &cursor);
  saved.saved = true;
  saved.row = std::max(cursor.row, 0);
  saved.column = std::max(cursor.col, 0);
  saved.font = CurrentFont();
  saved.originMode = originMode_;
}

// libvterm is told where the cursor goes and with which pen; the cursor's
// visibility and shape stay as they are, as on the terminal.
void VtermFeed::RestoreCursor(size_t slot) {
  SavedCursor saved = savedCursors_[slot];
  if (!saved.saved) {
    if (savedCursorRules_ == SavedCursorRules::kGnuScreen) return;
    saved = SavedCursor{};
    saved.pen = "\x1b[0m";
    saved.originMode = savedCursorRules_ == SavedCursorRules::kXterm ? false : originMode_;
  }
  int rows = 0, columns = 0;
  vterm_get_size(vt_, &rows, &columns);
  std::string& out = stream_.out;
  if (saved.originMode != originMode_) {
    out += saved.originMode ? "\x1b[?6h" : "\x1b[?6l";
    originMode_ = saved.originMode;
  }
  const int row = std::clamp(saved.row, 0, std::max(rows - 1, 0)) -
                  (originMode_ ? std::max(marginTop_ - 1, 0) : 0);
  const int column = std::clamp(saved.column, 0, std::max(columns - 1, 0));
  out += "\x1b[" + std::to_string(std::max(row, 0) + 1) + ";" + std::to_string(column + 1) + "H";
  out += saved.pen;
  NoteColumnSet(wrap_);
}

// ?1049: the alternate screen, with the cursor saved on the way there and
// given back on the way back. libvterm is given ?1047 for the switch (which
// clears the alternate screen as its ?1049 does) and the cursor apart.
void VtermFeed::AlternateScreen(bool on) {
  if (savedCursorRules_ == SavedCursorRules::kXterm) {
    if (on) {
      SaveCursor(DecscSlot());
      stream_.out += "\x1b[?1047h";
    } else {
      stream_.out += "\x1b[?1047l";
      WriteOut();  // the screen switched: the main screen's slot
      RestoreCursor(kMainSlot);
    }
    return;
  }
  if (on) {
    if (onAlternate_ && savedCursorRules_ == SavedCursorRules::kTmux) return;  // tmux does nothing
    SaveCursor(kAlternateScreenSlot);
    stream_.out += "\x1b[?1047h";
  } else {
    stream_.out += "\x1b[?1047l";
    WriteOut();
    if (savedCursors_[kAlternateScreenSlot].saved) RestoreCursor(kAlternateScreenSlot);
    // screen gives it back once; tmux each time the mode is reset.
    if (savedCursorRules_ == SavedCursorRules::kGnuScreen) savedCursors_[kAlternateScreenSlot] = {};
  }
}

// A DEC private mode sequence that saves or gives back the cursor (?1048,
// ?1049) is taken apart, each mode in its order; the modes a restore needs
// are noted. False when the sequence goes to libvterm as it is.
bool VtermFeed::FilterDecModes(std::string_view body, bool on) {
  if (body.find_first_not_of("0123456789;") != std::string_view::npos) return false;
  const std::vector<SgrParameter> modes = ReadSequenceParameters(body, kLargestOutputNumber).values;
  bool cursor = false;
  for (const SgrParameter& mode : modes) {
    if (mode[0] == 6) originMode_ = on;
    if (mode[0] == 69) leftRightMarginMode_ = on;
    cursor = cursor || mode[0] == 1048 || mode[0] == 1049;
  }
  if (!cursor) return false;
  for (const SgrParameter& mode : modes) {
    if (mode[0] == 1049) {
      AlternateScreen(on);
    } else if (mode[0] == 1048) {
      if (savedCursorRules_ == SavedCursorRules::kTmux) continue;  // tmux has no ?1048
      if (on) {
        SaveCursor(DecscSlot());
      } else {
        RestoreCursor(DecscSlot());
      }
    } else if (mode[0] >= 0) {
      stream_.out += "\x1b[?" + std::to_string(mode[0]) + (on ? "h" : "l");
    }
  }
  return true;
}

void VtermFeed::ForgetSavedCursors() {
  savedCursors_ = {};
  originMode_ = false;
  marginTop_ = 1;
  leftRightMarginMode_ = false;
}

// The font that stands for `extras`: the one that already does, else one
// not taken, else one given back by ReclaimFonts. With more sets on the
// screen at once than there are fonts, the new one goes without.
int VtermFeed::FontFor(const PenExtras& extras) {
  if (extras == PenExtras{}) return 0;
  // The fonts are 1 to kExtrasSlots: each fits an int.
  for (size_t font = 1; font <= kExtrasSlots; ++font) {
    if (fontTaken_[font] && extrasOfFont_[font] == extras) return static_cast<int>(font);
  }
  for (int round = 0; round < 2; ++round) {
    for (size_t font = 1; font <= kExtrasSlots; ++font) {
      if (!fontTaken_[font]) {
        fontTaken_[font] = true;
        extrasOfFont_[font] = extras;
        return static_cast<int>(font);
      }
    }
    if (!ReclaimFonts()) break;
  }
  return 0;
}

// Gives back the fonts that no cell of the screen, the pen, the saved
// cursor or the main screen behind the alternate one may hold. It reads
// the whole screen, so it looks at most once per screenful of output.
bool VtermFeed::ReclaimFonts() {
  int rows = 0, columns = 0;
  vterm_get_size(vt_, &rows, &columns);
  const size_t screenful = static_cast<size_t>(rows) * static_cast<size_t>(columns);
  if (reclaimedAt_ != kNone && stream_.position - reclaimedAt_ < screenful) return false;
  reclaimedAt_ = stream_.position;
  uint32_t used = mainScreenFonts_ | (1u << CurrentFont());
  for (const SavedCursor& saved : savedCursors_) {
    if (saved.saved) used |= 1u << std::clamp(saved.font, 0, kExtrasSlots);
  }
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
      used |= 1u << std::min<int>(cell.attrs.font, kExtrasSlots);
    }
  }
  bool freed = false;
  for (size_t font = 1; font <= kExtrasSlots; ++font) {
    if (fontTaken_[font] && (used & (1u << font)) == 0) {
      fontTaken_[font] = false;
      freed = true;
    }
  }
  return freed;
}

}  // namespace platform
