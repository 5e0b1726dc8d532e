#include "resident/shadow_screen.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>

#include "base/cp437.h"

namespace platform {

namespace {

constexpr uint8_t kEsc = 0x1B, kCan = 0x18, kSub = 0x1A, kBel = 0x07;
constexpr uint8_t kShiftOut = 0x0E, kShiftIn = 0x0F, kDel = 0x7F;
constexpr size_t kMaxParameterBytes = 64;
constexpr size_t kNone = std::numeric_limits<size_t>::max();
// CSI finals (no leader, no intermediates) that change cells or move the
// cursor sideways or down: ICH CUD CUF CUB CNL CHA CHT ED EL DL DCH SU ECH
// CBT HPA HPR VPR.
constexpr std::string_view kInPlaceFinals = "@BCDEGIJKMPSXZ`ae";
// Those that move it up or to a row, or push rows down: CUU CPL CUP IL SD
// VPA HVP.
constexpr std::string_view kUpwardFinals = "AFHLTdf";
// With the DEC leader: selective erase in display and line.
constexpr std::string_view kDecEraseFinals = "JK";
// Controls that a stretch of plain lines may hold.
bool IsPlainControl(uint8_t byte) {
  return byte == '\n' || byte == '\r' || byte == '\t' || byte == '\b' || byte == kBel || byte == 0;
}

// The PC's sixteen colours as the VGA shows them, in PC order.
struct Rgb {
  int red, green, blue;
};
constexpr std::array<Rgb, 16> kVgaPalette{{
    {0, 0, 0},
    {0, 0, 170},
    {0, 170, 0},
    {0, 170, 170},
    {170, 0, 0},
    {170, 0, 170},
    {170, 85, 0},
    {170, 170, 170},
    {85, 85, 85},
    {85, 85, 255},
    {85, 255, 85},
    {85, 255, 255},
    {255, 85, 85},
    {255, 85, 255},
    {255, 255, 85},
    {255, 255, 255},
}};
constexpr int kDefaultForeground = 7, kDefaultBackground = 0;
constexpr uint8_t kBlinkBit = 0x80;

// ANSI colour numbers put red in bit 0 and blue in bit 2; the PC the other
// way round.
int PcOfAnsi(int ansi) { return (ansi & 0x0A) | ((ansi & 1) << 2) | ((ansi >> 2) & 1); }

int NearestPcColor(int red, int green, int blue) {
  int best = 0;
  long bestDistance = std::numeric_limits<long>::max();
  for (int i = 0; i < 16; ++i) {
    const long dr = red - kVgaPalette[i].red, dg = green - kVgaPalette[i].green,
               db = blue - kVgaPalette[i].blue;
    const long distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return best;
}

bool IsDefault(const VTermColor& color, bool foreground) {
  return foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color);
}

int PcColorOf(const VTermState* state, VTermColor color, bool foreground) {
  if (IsDefault(color, foreground)) return foreground ? kDefaultForeground : kDefaultBackground;
  if (VTERM_COLOR_IS_INDEXED(&color) && color.indexed.idx < 16) return PcOfAnsi(color.indexed.idx);
  vterm_state_convert_color_to_rgb(state, &color);
  return NearestPcColor(color.rgb.red, color.rgb.green, color.rgb.blue);
}

// The SGR parameters of a colour exactly as the shell set it.
void AppendColorParameters(std::string& out, const VTermColor& color, bool foreground) {
  if (IsDefault(color, foreground)) return;
  if (VTERM_COLOR_IS_INDEXED(&color)) {
    const int index = color.indexed.idx;
    if (index < 8) {
      out += ";" + std::to_string((foreground ? 30 : 40) + index);
    } else if (index < 16) {
      out += ";" + std::to_string((foreground ? 90 : 100) + index - 8);
    } else {
      out += std::string(foreground ? ";38;5;" : ";48;5;") + std::to_string(index);
    }
    return;
  }
  out += std::string(foreground ? ";38;2;" : ";48;2;") + std::to_string(color.rgb.red) + ";" +
         std::to_string(color.rgb.green) + ";" + std::to_string(color.rgb.blue);
}

using PenExtras = ShadowScreen::PenExtras;

struct Pen {
  bool bold = false, italic = false, blink = false, reverse = false, strike = false;
  int underline = VTERM_UNDERLINE_OFF;
  VTermColor foreground{}, background{};
  PenExtras extras;
};

// SGR 0 and then the pen's attributes and colours.
std::string SgrOf(const Pen& pen) {
  const PenExtras& extras = pen.extras;
  std::string out = "\x1b[0";
  if (pen.bold) out += ";1";
  if (extras.dim) out += ";2";
  if (pen.italic) out += ";3";
  if (pen.underline == VTERM_UNDERLINE_SINGLE) {
    out += extras.underlineStyle != 0 ? ";4:" + std::to_string(extras.underlineStyle) : ";4";
  }
  if (pen.underline == VTERM_UNDERLINE_DOUBLE) out += ";21";
  if (pen.underline == VTERM_UNDERLINE_CURLY) out += ";4:3";
  if (pen.blink) out += ";5";
  if (extras.rapidBlink) out += ";6";
  if (pen.reverse) out += ";7";
  if (extras.hidden) out += ";8";
  if (pen.strike) out += ";9";
  if (extras.font != 0) out += ";" + std::to_string(10 + extras.font);
  AppendColorParameters(out, pen.foreground, true);
  AppendColorParameters(out, pen.background, false);
  if (extras.overline) out += ";53";
  // The colon forms: a terminal that does not know 58 skips them whole.
  if (extras.underlineColor == PenExtras::Color::kIndexed) {
    out += ";58:5:" + std::to_string(extras.index);
  } else if (extras.underlineColor == PenExtras::Color::kRgb) {
    out += ";58:2::" + std::to_string(extras.red) + ":" + std::to_string(extras.green) + ":" +
           std::to_string(extras.blue);
  }
  out += "m";
  return out;
}

Pen PenOfCell(const VTermScreenCell& cell, const PenExtras& extras) {
  Pen pen;
  pen.bold = cell.attrs.bold;
  pen.italic = cell.attrs.italic;
  pen.blink = cell.attrs.blink;
  pen.reverse = cell.attrs.reverse;
  pen.strike = cell.attrs.strike;
  pen.underline = cell.attrs.underline;
  pen.foreground = cell.fg;
  pen.background = cell.bg;
  pen.extras = extras;
  return pen;
}

Pen PenOfState(const VTermState* state, const PenExtras& extras) {
  Pen pen;
  VTermValue value;
  if (vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &value)) pen.bold = value.boolean;
  if (vterm_state_get_penattr(state, VTERM_ATTR_ITALIC, &value)) pen.italic = value.boolean;
  if (vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &value)) pen.blink = value.boolean;
  if (vterm_state_get_penattr(state, VTERM_ATTR_REVERSE, &value)) pen.reverse = value.boolean;
  if (vterm_state_get_penattr(state, VTERM_ATTR_STRIKE, &value)) pen.strike = value.boolean;
  if (vterm_state_get_penattr(state, VTERM_ATTR_UNDERLINE, &value)) pen.underline = value.number;
  if (vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &value)) pen.foreground = value.color;
  if (vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &value)) pen.background = value.color;
  pen.extras = extras;
  return pen;
}

// The right half of a wide character.
constexpr uint32_t kWideRightHalf = 0xFFFFFFFFu;
// A byte of text that begins no UTF-8 character, and the bytes of one left
// unfinished, are one cell on most terminals. libvterm is given a private-
// use character for the cell, this plus the (first) byte, and the cell is
// painted back with the byte itself: the terminal shows it as it did.
constexpr char32_t kInvalidByteBase = 0x10FF00;

void AppendCharacters(std::string& out, const VTermScreenCell& cell) {
  if (cell.chars[0] == 0) {
    out += "\x1b[X";  // an erased cell is erased again (ECH), in its colours
    return;
  }
  if (cell.chars[0] >= kInvalidByteBase + 0x80 && cell.chars[0] <= kInvalidByteBase + 0xFF) {
    out += static_cast<char>(cell.chars[0] - kInvalidByteBase);
    return;
  }
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
    AppendUtf8(out, cell.chars[i]);
}

// A cell of the shadow with its own attributes: while the whole screen is
// reversed (DECSCNM), libvterm says so in every cell's reverse attribute.
VTermScreenCell CellOf(VTermScreen* screen, bool screenReversed, int row, int column) {
  VTermScreenCell cell;
  std::memset(&cell, 0, sizeof cell);
  vterm_screen_get_cell(screen, VTermPos{row, column}, &cell);
  if (screenReversed) cell.attrs.reverse = !cell.attrs.reverse;
  return cell;
}

// A wide character painted from its left cell: its right half is erased
// first, in the colours a terminal keeps for that half, then the character
// is written in its own pen.
void AppendWideCharacter(std::string& out, const VTermScreenCell& left, const std::string& leftSgr,
                         const std::string& rightSgr) {
  out += rightSgr + "\x1b[C\x1b[X\x1b[D" + leftSgr;
  AppendCharacters(out, left);
}

// libvterm answers queries (cursor position, device attributes) as a
// terminal would; the real terminal answers them already.
void DropAnswer(const char*, size_t, void*) {}

// Whether an SGR sequence's parameters start with a reset (empty or 0).
bool StartsWithReset(std::string_view parameters) {
  const size_t end = parameters.find_first_of(";:");
  const std::string_view first = parameters.substr(0, end);
  if (end != std::string_view::npos && parameters[end] == ':') return false;
  return first.find_first_not_of('0') == std::string_view::npos;
}

// The length of the valid UTF-8 character that begins at `at`, 0 when
// there is none there (not whole, or not valid).
size_t ValidCharacterAt(std::string_view bytes, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  const uint8_t lead = byte(at);
  size_t length = 0;
  uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  if (length == 0 || at + length > bytes.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

// libvterm is given the rewritten bytes in pieces of about this size.
constexpr size_t kFeedChunk = 64 << 10;
// No SGR sequence is longer; a CSI sequence that is goes to libvterm as it comes.
constexpr size_t kMaxHeldSequence = 256;

// A parameter of a control sequence and its sub-parameters (after colons);
// -1 where one is left empty.
using SgrParameter = std::vector<int>;

std::vector<SgrParameter> ParametersOf(std::string_view text) {
  std::vector<SgrParameter> parameters(1);
  int value = -1;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      value = std::min((value < 0 ? 0 : value) * 10 + (c - '0'), 100000);
    } else if (c == ':' || c == ';') {
      parameters.back().push_back(value);
      value = -1;
      if (c == ';') parameters.emplace_back();
    }
  }
  parameters.back().push_back(value);
  return parameters;
}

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

// ---------------------------------------------------------------------------
// OutputScanner

void OutputScanner::BeginSequence() {
  leader_ = 0;
  intermediate_ = 0;
  manyIntermediates_ = false;
  final_ = 0;
  parameters_.clear();
  parametersCut_ = false;
}

void OutputScanner::TextByte(uint8_t byte) {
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
  // Lead bytes as libvterm reads them, the old five- and six-byte forms too.
  const uint8_t due = byte < 0xE0   ? 1
                      : byte < 0xF0 ? 2
                      : byte < 0xF8 ? 3
                      : byte < 0xFC ? 4
                      : byte < 0xFE ? 5
                                    : 0;
  utf8Due_ = due;
  utf8Seen_ = due > 0 ? 1 : 0;
}

OutputScanner::Event OutputScanner::EscapeByte(uint8_t byte) {
  if (byte == kEsc) {
    BeginSequence();
    return Event::kEscape;
  }
  if (byte == kCan || byte == kSub) {
    phase_ = Phase::kGround;
    return Event::kCancelled;
  }
  if (byte < 0x20) {
    if (byte == kShiftOut) modes_.shifted = true;
    if (byte == kShiftIn) modes_.shifted = false;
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

OutputScanner::Event OutputScanner::Step(uint8_t byte) {
  switch (phase_) {
    case Phase::kGround:
      if (byte >= 0x20 && byte != kDel) {
        TextByte(byte);
        return Event::kText;
      }
      utf8Due_ = utf8Seen_ = 0;
      if (byte == kEsc) {
        BeginSequence();
        phase_ = Phase::kEscape;
        return Event::kEscape;
      }
      if (byte == kShiftOut) modes_.shifted = true;
      if (byte == kShiftIn) modes_.shifted = false;
      return Event::kControl;

    case Phase::kEscape:
      return EscapeByte(byte);

    case Phase::kEscapeIntermediate:
      if (byte >= 0x20 && byte <= 0x2F) {
        manyIntermediates_ = true;
        return Event::kInSequence;
      }
      if (byte >= 0x30 && byte <= 0x7E) {
        phase_ = Phase::kGround;
        FinishEscape(byte);
        return Event::kEscapeDone;
      }
      if (byte == kEsc) {
        BeginSequence();
        phase_ = Phase::kEscape;
        return Event::kEscape;
      }
      if (byte == kCan || byte == kSub) {
        phase_ = Phase::kGround;
        return Event::kCancelled;
      }
      return byte < 0x20 ? Event::kControlInSequence : Event::kInSequence;

    case Phase::kCsi:
      if (byte >= 0x30 && byte <= 0x3F) {
        if (intermediate_ != 0) {
          manyIntermediates_ = true;  // parameters after intermediates: malformed
        } else if (parameters_.empty() && leader_ == 0 && byte >= '<') {
          leader_ = static_cast<char>(byte);
        } else if (parameters_.size() < kMaxParameterBytes) {
          parameters_ += static_cast<char>(byte);
        } else {
          parametersCut_ = true;
        }
        return Event::kInSequence;
      }
      if (byte >= 0x20 && byte <= 0x2F) {
        if (intermediate_ != 0) manyIntermediates_ = true;
        intermediate_ = static_cast<char>(byte);
        return Event::kInSequence;
      }
      if (byte >= 0x40 && byte <= 0x7E) {
        phase_ = Phase::kGround;
        FinishCsi(byte);
        return Event::kCsiDone;
      }
      if (byte == kEsc) {
        BeginSequence();
        phase_ = Phase::kEscape;
        return Event::kEscape;
      }
      if (byte == kCan || byte == kSub) {
        phase_ = Phase::kGround;
        return Event::kCancelled;
      }
      if (byte < 0x20) {
        if (byte == kShiftOut) modes_.shifted = true;
        if (byte == kShiftIn) modes_.shifted = false;
        return Event::kControlInSequence;
      }
      return Event::kInSequence;

    case Phase::kString:
      if (byte == kBel) {
        phase_ = Phase::kGround;
        return Event::kStringDone;
      }
      if (byte == kEsc) {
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
      EscapeByte(byte);
      return Event::kCancelled;
  }
  return Event::kInSequence;
}

size_t OutputScanner::TakeAsciiText(const char* bytes, size_t length) {
  if (phase_ != Phase::kGround) return 0;
  size_t taken = 0;
  while (taken < length && static_cast<uint8_t>(bytes[taken] - 0x20) < 0x5F) ++taken;
  if (taken > 0) {
    utf8Due_ = utf8Seen_ = 0;
    lastTextAscii_ = true;
  }
  return taken;
}

std::vector<int> OutputScanner::Parameters() const {
  std::vector<int> values;
  int value = -1;
  bool inSub = false;
  for (const char c : parameters_) {
    if (c >= '0' && c <= '9') {
      if (!inSub) value = (value < 0 ? 0 : value) * 10 + (c - '0');
      if (value > 100000) value = 100000;
    } else if (c == ';') {
      values.push_back(value);
      value = -1;
      inSub = false;
    } else if (c == ':') {
      inSub = true;
    }
  }
  values.push_back(value);
  return values;
}

void OutputScanner::SetMode(int mode, bool on) {
  if (mode == 4) insertMode_ = on;  // IRM
}

void OutputScanner::SetDecMode(int mode, bool on) {
  switch (mode) {
    case 5:  // DECSCNM: the whole screen in reverse video
      reverseScreen_ = on;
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

void OutputScanner::FinishCsi(uint8_t final) {
  final_ = static_cast<char>(final);
  if (manyIntermediates_ || parametersCut_) return;
  const std::vector<int> p = Parameters();
  if (intermediate_ == 0 && leader_ == 0) {
    if (final == 'r') {  // DECSTBM
      const int top = p[0] > 0 ? p[0] : 1;
      const int bottom = p.size() > 1 && p[1] > 0 ? p[1] : rows_;
      if (bottom <= top) return;  // refused by the terminal
      marginsSet_ = !(top <= 1 && bottom >= rows_);
      marginTop_ = top;
    } else if (final == 'h' || final == 'l') {
      for (const int mode : p) SetMode(mode, final == 'h');
    }
  } else if (intermediate_ == 0 && leader_ == '?') {
    if (final == 'h' || final == 'l') {
      for (const int mode : p) SetDecMode(mode, final == 'h');
    }
  } else if (intermediate_ == ' ' && leader_ == 0 && final == 'q') {  // DECSCUSR
    const int style = p[0] < 0 ? 0 : p[0];
    if (style <= 6) cursorStyle_ = style;
  } else if (intermediate_ == '!' && leader_ == 0 && final == 'p') {  // DECSTR
    insertMode_ = false;
    modes_ = SavedModes{};
    savedModes_ = SavedModes{};
  }
}

void OutputScanner::FinishEscape(uint8_t final) {
  if (manyIntermediates_) return;
  if (intermediate_ == 0) {
    if (final == '7') savedModes_ = modes_;  // DECSC
    if (final == '8') modes_ = savedModes_;  // DECRC
    if (final == 'c') Reset();               // RIS
  } else if (intermediate_ == '(') {
    modes_.g0 = static_cast<char>(final);
  }
}

void OutputScanner::Reset() {
  SetBracketedPaste(false);
  marginsSet_ = false;
  marginTop_ = 1;
  leftRightMarginMode_ = false;
  insertMode_ = false;
  reverseScreen_ = false;
  cursorStyle_ = 0;
  modes_ = SavedModes{};
  savedModes_ = SavedModes{};
}

OutputScanner::CsiKind OutputScanner::LastCsiKind() const {
  if (manyIntermediates_ || intermediate_ != 0 || parametersCut_) return CsiKind::kOther;
  if (leader_ == 0 && final_ == 'm') return CsiKind::kPen;
  if (leader_ == 0 && kInPlaceFinals.find(final_) != std::string_view::npos)
    return CsiKind::kInPlace;
  if (leader_ == 0 && kUpwardFinals.find(final_) != std::string_view::npos) return CsiKind::kUpward;
  if (leader_ == '?' && kDecEraseFinals.find(final_) != std::string_view::npos) {
    return CsiKind::kInPlace;
  }
  return CsiKind::kOther;
}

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

std::string_view OutputScanner::SequenceEnding() const {
  if (phase_ == Phase::kStringEscape) return "\\";  // the ESC of the ST is there already
  if (InString()) return "\x1b\\";
  if (phase_ != Phase::kGround) return "\x18";  // CAN
  return {};
}

void OutputScanner::SetBracketedPaste(bool on) {
  if (bracketedPaste_ && !on) ++bracketedPasteEnds_;
  bracketedPaste_ = on;
}

// ---------------------------------------------------------------------------
// ShadowScreen

struct ShadowCallbacks {
  static int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
    ShadowScreen& shadow = *static_cast<ShadowScreen*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) shadow.cursorVisible_ = value->boolean != 0;
    if (prop == VTERM_PROP_ALTSCREEN) {
      // The main screen's cells are out of sight: every font taken may be
      // among them until it comes back.
      shadow.mainScreenFonts_ = 0;
      if (value->boolean) {
        for (int font = 1; font <= ShadowScreen::kExtrasSlots; ++font) {
          if (shadow.fontTaken_[font]) shadow.mainScreenFonts_ |= 1u << font;
        }
      }
    }
    if (prop == VTERM_PROP_REVERSE) {
      static_cast<ShadowScreen*>(user)->screenReversed_ = value->boolean != 0;
    }
    return 1;
  }
};

namespace {
VTermScreenCallbacks MakeScreenCallbacks() {
  VTermScreenCallbacks callbacks;
  std::memset(&callbacks, 0, sizeof callbacks);
  callbacks.settermprop = &ShadowCallbacks::SetTermProp;
  return callbacks;
}
const VTermScreenCallbacks kScreenCallbacks = MakeScreenCallbacks();
}  // namespace

ShadowScreen::ShadowScreen(int rows, int columns, bool skipFloods, InvalidUtf8 invalidUtf8)
    : skipFloods_(skipFloods),
      rows_(std::max(rows, 1)),
      columns_(std::max(columns, 1)),
      invalidUtf8_(invalidUtf8) {
  vt_ = vterm_new(rows_, columns_);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &DropAnswer, nullptr);
  screen_ = vterm_obtain_screen(vt_);
  state_ = vterm_obtain_state(vt_);
  vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
  cursorVisible_ = true;
  scanner_.SetRows(rows_);
  roomFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = std::thread([this] { ParseLoop(); });
}

ShadowScreen::~ShadowScreen() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  workArrived_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (roomFd_ >= 0) close(roomFd_);
  vterm_free(vt_);
}

void ShadowScreen::Append(std::string_view bytes) {
  if (bytes.empty()) return;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The parser is woken for a batch worth its while; what little comes
    // between pop-ups waits for Drain.
    wake = queue_.size() < kBatchBytes && queue_.size() + bytes.size() >= kBatchBytes;
    queue_.append(bytes);
    queued_.store(queue_.size());
  }
  if (wake) workArrived_.notify_one();
}

void ShadowScreen::Resize(int rows, int columns) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    resizes_.push_back({queue_.size(), std::max(rows, 1), std::max(columns, 1)});
  }
  workArrived_.notify_one();
}

bool ShadowScreen::WantRoom() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (queue_.size() < kQueueLimit) return false;
  roomWanted_ = true;
  return true;
}

void ShadowScreen::TakeRoomSignal() {
  uint64_t count = 0;
  [[maybe_unused]] ssize_t ignored = read(roomFd_, &count, sizeof count);
}

void ShadowScreen::ReleaseFloodBuffers() {
  bool released = false;
  if (parsing_.capacity() > kBatchBytes) {
    std::string().swap(parsing_);
    released = true;
  }
  if (work_.capacity() > kBatchBytes && work_.size() < kBatchBytes) {
    work_.shrink_to_fit();
    released = true;
  }
#ifdef __GLIBC__
  if (released) malloc_trim(0);
#endif
}

void ShadowScreen::ParseLoop() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);  // signals are the pass-through's
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    workArrived_.wait(lock, [this] {
      return stop_ || flushWanted_ || queue_.size() >= kBatchBytes || !resizes_.empty();
    });
    if (stop_) return;
    parsing_.clear();
    std::swap(parsing_, queue_);
    std::vector<PendingResize> resizes;
    std::swap(resizes, resizes_);
    const bool flush = flushWanted_;
    queued_.store(0);
    busy_ = true;
    if (roomWanted_) {
      roomWanted_ = false;
      const uint64_t one = 1;
      [[maybe_unused]] ssize_t ignored = write(roomFd_, &one, sizeof one);
    }
    lock.unlock();

    size_t at = 0;
    for (const PendingResize& resize : resizes) {
      Parse(std::string_view(parsing_).substr(at, resize.at - at));
      at = resize.at;
      ApplyResize(resize.rows, resize.columns);
    }
    Parse(std::string_view(parsing_).substr(at));
    if (flush) Flush();
    // A flood has passed: what it made the buffers grow goes back to the
    // system, so that a sleeping copy stays small.
    if (queued_.load() < kBatchBytes) ReleaseFloodBuffers();

    lock.lock();
    busy_ = false;
    if (flush) flushWanted_ = false;
    idle_.notify_all();
  }
}

void ShadowScreen::Drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  flushWanted_ = true;
  workArrived_.notify_one();
  idle_.wait(lock,
             [this] { return !flushWanted_ && queue_.empty() && resizes_.empty() && !busy_; });
}

size_t ShadowScreen::BytesParsed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytesParsed_;
}

void ShadowScreen::ApplyResize(int rows, int columns) {
  Flush();  // a stretch is judged by the rows it was written on
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vt_, rows, columns);
  scanner_.SetRows(rows);
}

// ---------------------------------------------------------------------------
// The feed to libvterm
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

void ShadowScreen::Feed(std::string_view bytes) {
  if (bytes.empty()) return;
  bytesParsed_ += bytes.size();
  Filter(bytes);
  WriteOut();
}

void ShadowScreen::WriteOut() {
  if (feeder_.out.empty()) return;
  vterm_input_write(vt_, feeder_.out.data(), feeder_.out.size());
  feeder_.out.clear();
}

void ShadowScreen::Filter(std::string_view bytes) {
  Feeder& f = feeder_;
  const size_t start = f.position;
  size_t i = 0;
  while (i < bytes.size()) {
    if (f.phase == Feeder::Phase::kGround && f.utf8Due == 0) {
      // Text and controls, most of any output, go as they are.
      size_t end = i;
      while (end < bytes.size() && bytes[end] != '\x1b') {
        if (static_cast<uint8_t>(bytes[end]) < 0x80) {
          ++end;
        } else if (const size_t length = ValidCharacterAt(bytes, end); length > 0) {
          end += length;
        } else {
          break;
        }
      }
      f.out.append(bytes.data() + i, end - i);
      if (f.out.size() >= kFeedChunk) WriteOut();
      if (end == bytes.size()) break;
      i = end;
    }
    if (f.phase == Feeder::Phase::kCsi) {
      // A sequence's parameters and intermediates in one go.
      size_t end = i;
      while (end < bytes.size() && static_cast<uint8_t>(bytes[end] - 0x20) < 0x20 &&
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

void ShadowScreen::FilterByte(uint8_t byte) {
  using Phase = Feeder::Phase;
  Feeder& f = feeder_;
  switch (f.phase) {
    case Phase::kGround:
      if (byte >= 0x80) {
        FilterTextByte(byte);
        return;
      }
      if (f.utf8Due > 0) {  // a character left unfinished
        InvalidPart(static_cast<uint8_t>(f.held[0]));
        f.held.clear();
        f.utf8Due = 0;
      }
      if (byte == kEsc) {
        f.phase = Phase::kEscape;
      } else {
        f.out += static_cast<char>(byte);
      }
      return;

    case Phase::kEscape:
      FilterEscapeByte(byte);
      return;

    case Phase::kEscapeIntermediate:
    case Phase::kCsiPassed:
      if (byte == kEsc) {
        // libvterm is inside the sequence: CAN ends it there, as the
        // terminal's ESC did, whatever follows.
        f.out += static_cast<char>(kCan);
        f.phase = Phase::kEscape;
        return;
      }
      f.out += static_cast<char>(byte);
      if (byte == kCan || byte == kSub) f.phase = Phase::kGround;
      if (f.phase == Phase::kEscapeIntermediate && byte >= 0x30 && byte <= 0x7E) {
        f.phase = Phase::kGround;
      }
      if (f.phase == Phase::kCsiPassed && byte >= 0x40 && byte <= 0x7E) f.phase = Phase::kGround;
      return;

    case Phase::kCsi:
      if (byte == kEsc) {  // the sequence is dropped, as terminals drop it
        f.held.clear();
        f.phase = Phase::kEscape;
        return;
      }
      if (byte == kCan || byte == kSub) {
        f.held.clear();
        f.out += static_cast<char>(byte);
        f.phase = Phase::kGround;
        return;
      }
      if (byte < 0x20) {  // executed at once, before the sequence ends
        f.out += static_cast<char>(byte);
        return;
      }
      f.held += static_cast<char>(byte);
      if (byte >= 0x40 && byte <= 0x7E) {
        FilterCsiDone();
        f.held.clear();
        f.phase = Phase::kGround;
      } else if (f.held.size() > kMaxHeldSequence) {
        f.out += f.held;  // no SGR is this long: it goes as it is
        f.held.clear();
        f.phase = Phase::kCsiPassed;
      }
      return;

    case Phase::kString:
      if (byte == kEsc) {
        f.phase = Phase::kStringEscape;
        return;
      }
      // Terminals execute no control inside a string; libvterm would.
      if (byte < 0x20 && byte != kBel && byte != kCan && byte != kSub) return;
      f.out += static_cast<char>(byte);
      if (byte == kBel || byte == kCan || byte == kSub) f.phase = Phase::kGround;
      return;

    case Phase::kStringEscape:
      if (byte == '\\') {
        f.out += "\x1b\\";
        f.phase = Phase::kGround;
        return;
      }
      // Any other escape ends the string and begins a sequence of its own.
      f.out += static_cast<char>(kCan);
      f.phase = Phase::kEscape;
      FilterEscapeByte(byte);
      return;

    case Phase::kDroppedString:
      // Until ST; BEL does not end these (tmux and xterm alike).
      if (byte == kEsc) f.phase = Phase::kDroppedStringEscape;
      if (byte == kCan || byte == kSub) f.phase = Phase::kGround;
      return;

    case Phase::kDroppedStringEscape:
      if (byte == '\\') {
        f.phase = Phase::kGround;
        return;
      }
      f.phase = Phase::kEscape;
      FilterEscapeByte(byte);
      return;
  }
}

// After an ESC, which is held: what it begins decides what libvterm gets.
void ShadowScreen::FilterEscapeByte(uint8_t byte) {
  using Phase = Feeder::Phase;
  Feeder& f = feeder_;
  if (byte == kEsc) return;  // it begins anew; the first did nothing
  if (byte == kCan || byte == kSub) {
    f.out += static_cast<char>(byte);
    f.phase = Phase::kGround;
    return;
  }
  if (byte < 0x20) {  // executed in the middle of the sequence
    f.out += static_cast<char>(byte);
    return;
  }
  if (byte == '[') {
    f.held = "\x1b[";
    f.phase = Phase::kCsi;
    return;
  }
  if (byte == ']' || byte == 'P') {
    f.out += '\x1b';
    f.out += static_cast<char>(byte);
    f.phase = Phase::kString;
    return;
  }
  // SOS, PM, APC and screen's title (ESC k): strings libvterm 0.1 prints.
  if (byte == 'X' || byte == '^' || byte == '_' || byte == 'k') {
    f.phase = Phase::kDroppedString;
    return;
  }
  if (byte >= 0x20 && byte <= 0x2F) {
    f.out += '\x1b';
    f.out += static_cast<char>(byte);
    f.phase = Phase::kEscapeIntermediate;
    return;
  }
  if (byte >= 0x30 && byte <= 0x7E) {
    if (byte == '7') NoteCursorSaved();  // DECSC
    f.out += '\x1b';
    f.out += static_cast<char>(byte);
    f.phase = Phase::kGround;
    return;
  }
  if (byte == kDel) return;
  // A byte above ASCII ends the sequence and is text.
  f.phase = Phase::kGround;
  FilterTextByte(byte);
}

// A byte of text above ASCII: a UTF-8 character is passed on whole, once
// it is complete and valid; anything else is an invalid part.
void ShadowScreen::FilterTextByte(uint8_t byte) {
  Feeder& f = feeder_;
  if (f.utf8Due > 0) {
    if (byte >= f.utf8Low && byte <= f.utf8High) {
      f.held += static_cast<char>(byte);
      f.utf8Low = 0x80;
      f.utf8High = 0xBF;
      if (--f.utf8Due == 0) {
        f.out += f.held;
        f.held.clear();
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

void ShadowScreen::InvalidPart(uint8_t lead) {
  if (invalidUtf8_ == InvalidUtf8::kOneCell) AppendUtf8(feeder_.out, kInvalidByteBase + lead);
}

void ShadowScreen::FilterCsiDone() {
  const std::string& sequence = feeder_.held;
  const char final = sequence.back();
  const std::string_view body(sequence.data() + 2, sequence.size() - 3);
  if (final == 'm' && body.find_first_not_of("0123456789;:") == std::string_view::npos) {
    FilterSgr(body);
    return;
  }
  // The cursor saved, with its pen: by SCOSC, or with the alternate screen.
  if (final == 's' && body.empty()) NoteCursorSaved();
  if (final == 'h' && !body.empty() && body[0] == '?') {
    for (const SgrParameter& mode : ParametersOf(body.substr(1))) {
      if (mode[0] == 1048 || mode[0] == 1049) NoteCursorSaved();
    }
  }
  feeder_.out += sequence;
}

void ShadowScreen::FilterSgr(std::string_view body) {
  if (!NeedsRewriting(body)) {
    feeder_.out += feeder_.held;
    return;
  }
  const std::vector<SgrParameter> parameters = ParametersOf(body);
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
  feeder_.out += "\x1b[" + out + "m";
}

int ShadowScreen::CurrentFont() {
  WriteOut();  // libvterm's pen is then that of every byte so far
  VTermValue value;
  if (!vterm_state_get_penattr(state_, VTERM_ATTR_FONT, &value)) return 0;
  return std::clamp(value.number, 0, kExtrasSlots);
}

ShadowScreen::PenExtras ShadowScreen::ExtrasOf(int font) const {
  return extrasOfFont_[std::clamp(font, 0, kExtrasSlots)];
}

void ShadowScreen::NoteCursorSaved() { savedFont_ = CurrentFont(); }

// The font that stands for `extras`: the one that already does, else one
// not taken, else one given back by ReclaimFonts. With more sets on the
// screen at once than there are fonts, the new one goes without.
int ShadowScreen::FontFor(const PenExtras& extras) {
  if (extras == PenExtras{}) return 0;
  for (int font = 1; font <= kExtrasSlots; ++font) {
    if (fontTaken_[font] && extrasOfFont_[font] == extras) return font;
  }
  for (int round = 0; round < 2; ++round) {
    for (int font = 1; font <= kExtrasSlots; ++font) {
      if (!fontTaken_[font]) {
        fontTaken_[font] = true;
        extrasOfFont_[font] = extras;
        return font;
      }
    }
    if (!ReclaimFonts()) break;
  }
  return 0;
}

// Gives back the fonts that no cell of the screen, the pen, the saved
// cursor or the main screen behind the alternate one may hold. It reads
// the whole screen, so it looks at most once per screenful of output.
bool ShadowScreen::ReclaimFonts() {
  const size_t screenful = static_cast<size_t>(rows_) * static_cast<size_t>(columns_);
  if (reclaimedAt_ != kNone && feeder_.position - reclaimedAt_ < screenful) return false;
  reclaimedAt_ = feeder_.position;
  uint32_t used = mainScreenFonts_ | (1u << savedFont_) | (1u << CurrentFont());
  for (int row = 0; row < rows_; ++row) {
    for (int column = 0; column < columns_; ++column) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
      used |= 1u << std::min<int>(cell.attrs.font, kExtrasSlots);
    }
  }
  bool freed = false;
  for (int font = 1; font <= kExtrasSlots; ++font) {
    if (fontTaken_[font] && (used & (1u << font)) == 0) {
      fontTaken_[font] = false;
      freed = true;
    }
  }
  return freed;
}

void ShadowScreen::FeedTo(size_t end) {
  if (end <= fed_) return;
  Feed(std::string_view(work_).substr(fed_, end - fed_));
  fed_ = end;
}

// Drops what has been fed from the front of work_; while a stretch is
// held, only once that is half of it, so holding it stays linear.
void ShadowScreen::Compact() {
  if (fed_ == 0 || (stretch_.open && fed_ < work_.size() / 2)) return;
  work_.erase(0, fed_);
  if (stretch_.open) {
    stretch_.start -= fed_;
    stretch_.firstAscii -= fed_;
    for (Stretch::Return& r : stretch_.returns) r.at -= fed_;
  }
  fed_ = 0;
}

void ShadowScreen::Parse(std::string_view bytes) {
  if (bytes.empty()) return;
  const size_t from = work_.size();
  work_.append(bytes);
  Scan(from);
  if (stretch_.open && work_.size() - stretch_.start > kStretchLimit) EndStretch();
  if (stretch_.open) {
    FeedTo(stretch_.start);  // the stretch waits for what follows it
  } else {
    FeedTo(work_.size() - std::min(scanner_.UnfinishedCharacterBytes(), work_.size() - fed_));
  }
  Compact();
}

void ShadowScreen::Flush() {
  if (stretch_.open) EndStretch();
  FeedTo(work_.size() - std::min(scanner_.UnfinishedCharacterBytes(), work_.size() - fed_));
  Compact();
}

// The pen at the end of a stretch that is not parsed: its SGR sequences
// from the last full reset on (the stretch holds no other pen changes).
void ShadowScreen::FeedPenChanges(std::string_view skipped) {
  std::string pen;
  size_t at = 0;
  while ((at = skipped.find('\x1b', at)) != std::string_view::npos) {
    size_t end = at + 2;
    while (end < skipped.size() && !(skipped[end] >= 0x40 && skipped[end] <= 0x7E)) ++end;
    if (end >= skipped.size()) break;
    if (skipped[end] == 'm') {
      const std::string_view sequence = skipped.substr(at, end + 1 - at);
      if (StartsWithReset(sequence.substr(2, sequence.size() - 3))) pen.clear();
      pen.append(sequence);
    }
    at = end + 1;
  }
  Feed(pen);
}

void ShadowScreen::StartStretch(size_t at) {
  stretch_.open = true;
  stretch_.start = at;
  stretch_.haveAscii = false;
  stretch_.lineFeeds = 0;
  stretch_.returns.clear();
}

// A stretch of plain lines holds only text, CR, LF, tab, backspace, BEL,
// NUL, SGR and sequences that only move the cursor or change cells. From
// its first ASCII character on, the part up to a CR is not parsed when
//   - after that CR at least 2 * rows + 2 line feeds follow in the stretch,
//     and nothing that moves the cursor up, to a row, or pushes rows down;
//   - the text byte before the CR is ASCII (no UTF-8 character is open);
//   - no scrolling region or side margins can be in force.
// Then the cursor reaches the bottom row and every row scrolls in anew
// before the stretch ends: each cell, the cursor and the pen (fed from the
// SGR sequences of the part left out) are what parsing everything gives.
// Modes and everything else come only from sequences that end a stretch,
// and those are always parsed.
void ShadowScreen::EndStretch() {
  stretch_.open = false;
  const size_t lineFeedsAfterCut = 2 * static_cast<size_t>(rows_) + 2;
  if (stretch_.returns.empty() ||
      stretch_.lineFeeds - stretch_.returns.front().lineFeedsBefore < lineFeedsAfterCut) {
    return;
  }
  const size_t cutFrom = stretch_.firstAscii + 1;
  const size_t cutTo = stretch_.returns.front().at;
  FeedTo(cutFrom);
  FeedPenChanges(std::string_view(work_).substr(cutFrom, cutTo - cutFrom));
  fed_ = cutTo;
}

void ShadowScreen::Scan(size_t from) {
  using Event = OutputScanner::Event;
  using CsiKind = OutputScanner::CsiKind;
  const size_t lineFeedsAfterCut = 2 * static_cast<size_t>(rows_) + 2;
  for (size_t i = from; i < work_.size(); ++i) {
    // Printable ASCII, most of any output, in one go.
    const size_t ascii = scanner_.TakeAsciiText(work_.data() + i, work_.size() - i);
    if (ascii > 0) {
      if (skipFloods_ && !stretch_.open && !scanner_.MarginsMayBeSet()) StartStretch(i);
      if (stretch_.open && !stretch_.haveAscii) {
        stretch_.firstAscii = i;
        stretch_.haveAscii = true;
      }
      i += ascii - 1;
      continue;
    }
    const uint8_t byte = static_cast<uint8_t>(work_[i]);
    const bool wasGround = scanner_.InGround();
    const Event event = scanner_.Step(byte);
    if (!skipFloods_) continue;
    if (wasGround) {
      if (event == Event::kEscape) continue;  // the stretch goes on if the sequence may
      const bool plain = event == Event::kText || IsPlainControl(byte);
      if (!plain) {
        if (stretch_.open) EndStretch();
        continue;
      }
      if (!stretch_.open) {
        if (scanner_.MarginsMayBeSet()) continue;
        StartStretch(i);
      }
      if (event == Event::kText) {
        if (byte < 0x80 && !stretch_.haveAscii) {
          stretch_.firstAscii = i;
          stretch_.haveAscii = true;
        }
      } else if (byte == '\n') {
        ++stretch_.lineFeeds;
        std::deque<Stretch::Return>& returns = stretch_.returns;
        while (returns.size() >= 2 &&
               stretch_.lineFeeds - returns[1].lineFeedsBefore >= lineFeedsAfterCut) {
          returns.pop_front();
        }
      } else if (byte == '\r' && stretch_.haveAscii && scanner_.LastTextWasAscii()) {
        if (!stretch_.returns.empty() &&
            stretch_.returns.back().lineFeedsBefore == stretch_.lineFeeds) {
          stretch_.returns.back().at = i;
        } else {
          stretch_.returns.push_back({i, stretch_.lineFeeds});
        }
      }
      continue;
    }
    if (!stretch_.open || event == Event::kInSequence) continue;
    if (event == Event::kCsiDone) {
      const CsiKind kind = scanner_.LastCsiKind();
      if (kind == CsiKind::kPen || kind == CsiKind::kInPlace) continue;
      if (kind == CsiKind::kUpward) {
        // A cut may not reach past it: what is before it is judged now, and
        // a new stretch begins after it.
        EndStretch();
        StartStretch(i + 1);
        continue;
      }
    }
    // Anything else ends the stretch (before its sequence, which is parsed).
    EndStretch();
  }
}

bool ShadowScreen::AtSafePoint() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return scanner_.AtSafePoint();
}

bool ShadowScreen::InsideSequence() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !scanner_.InGround();
}

size_t ShadowScreen::SafePointIn(std::string_view more) const {
  std::lock_guard<std::mutex> lock(mutex_);
  OutputScanner scanner = scanner_;
  for (size_t i = 0; i < more.size(); ++i) {
    scanner.Step(static_cast<uint8_t>(more[i]));
    if (scanner.AtSafePoint()) return i + 1;
  }
  return std::string_view::npos;
}

std::string ShadowScreen::SequenceEnding() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::string(scanner_.SequenceEnding());
}

std::string ShadowScreen::DropUnfinishedCharacter() {
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t due = scanner_.CharacterBytesDue();
  if (due == 0) return "";
  // Its bytes are held back at the end of what was scanned, never parsed.
  const size_t held = std::min(scanner_.UnfinishedCharacterBytes(), work_.size() - fed_);
  const auto lead = held > 0 ? static_cast<uint8_t>(work_[work_.size() - held]) : 0;
  work_.resize(work_.size() - held);
  scanner_.ForgetCharacter();
  // Continuation bytes, the second one above the C1 controls and the
  // overlong forms where the lead needs that.
  std::string completion(due, '\x80');
  if (held == 1 && (lead == 0xC2 || lead == 0xE0)) completion[0] = '\xA0';
  if (held == 1 && lead == 0xF0) completion[0] = '\x90';
  return completion;
}

std::string ShadowScreen::RepaintAroundCursor() const {
  std::lock_guard<std::mutex> lock(mutex_);
  VTermPos cursor;
  vterm_state_get_cursorpos(state_, &cursor);
  const auto cellAt = [&](int row, int column) {
    return CellOf(screen_, screenReversed_, row, column);
  };
  const auto moveTo = [](int row, int column) {
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
  };
  const bool nearTheMargin = cursor.col >= columns_ - 2;
  int row = nearTheMargin ? 0 : cursor.row;
  int column = nearTheMargin ? 0 : std::max(cursor.col - 1, 0);
  if (column > 0 && cellAt(row, column).chars[0] == kWideRightHalf) --column;
  const int lastRow = nearTheMargin ? rows_ - 1 : cursor.row;
  std::string out;
  for (; row <= lastRow; ++row, column = 0) {
    for (; column < columns_; ++column) {
      const VTermScreenCell cell = cellAt(row, column);
      if (cell.chars[0] == kWideRightHalf) continue;  // drawn with its left half
      out += moveTo(row, column);
      out += SgrOf(PenOfCell(cell, ExtrasOf(cell.attrs.font)));
      AppendCharacters(out, cell);
    }
  }
  out += "\x1b[0m" + moveTo(cursor.row, cursor.col);
  return out;
}

PasteMode ShadowScreen::BracketedPaste() {
  Drain();
  std::lock_guard<std::mutex> lock(mutex_);
  return PasteMode{scanner_.BracketedPaste(), scanner_.BracketedPasteEnds()};
}

std::string ShadowScreen::NeutralModes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return scanner_.NeutralModes();
}

TerminalBackdrop ShadowScreen::Backdrop() const {
  std::lock_guard<std::mutex> lock(mutex_);
  TerminalBackdrop backdrop;
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      const int index = row * kScreenColumns + column;
      uint8_t& character = backdrop.cells[2 * index];
      uint8_t& attribute = backdrop.cells[2 * index + 1];
      character = ' ';
      attribute = AttributeOf(kDefaultForeground, kDefaultBackground);
      if (row >= rows_ || column >= columns_) continue;  // not on this terminal
      const VTermScreenCell cell = CellOf(screen_, screenReversed_, row, column);
      const bool rightHalf = cell.chars[0] == kWideRightHalf;
      const bool leftHalf = cell.width > 1 && column + 1 < columns_;
      if (cell.chars[0] != 0 && !rightHalf) {
        const std::optional<uint8_t> cp437 = UnicodeToCp437(static_cast<char32_t>(cell.chars[0]));
        character = cp437.value_or('?');
        // What code page 437 cannot say is drawn as the shell wrote it.
        if (!cp437 || cell.width > 1 || cell.chars[1] != 0) {
          AppendCharacters(backdrop.glyphs.text[index], cell);
        }
      }
      if (rightHalf) backdrop.glyphs.rightHalves.set(index);
      int foreground = PcColorOf(state_, cell.fg, true);
      int background = PcColorOf(state_, cell.bg, false);
      if (cell.attrs.bold && foreground < 8) foreground |= 8;
      if (cell.attrs.reverse) std::swap(foreground, background);
      attribute = static_cast<uint8_t>((foreground & 15) | ((background & 7) << 4) |
                                       (cell.attrs.blink ? kBlinkBit : 0));

      std::string& repaint = backdrop.repaint[index];
      if (rightHalf) {
        // Painting half a wide character paints all of it: from its left cell.
        repaint = "\x1b[D";
        const VTermScreenCell left = CellOf(screen_, screenReversed_, row, column - 1);
        AppendWideCharacter(repaint, left, SgrOf(PenOfCell(left, ExtrasOf(left.attrs.font))), SgrOf(PenOfCell(cell, ExtrasOf(cell.attrs.font))));
      } else if (leftHalf) {
        const VTermScreenCell right = CellOf(screen_, screenReversed_, row, column + 1);
        AppendWideCharacter(repaint, cell, SgrOf(PenOfCell(cell, ExtrasOf(cell.attrs.font))), SgrOf(PenOfCell(right, ExtrasOf(right.attrs.font))));
      } else {
        repaint = SgrOf(PenOfCell(cell, ExtrasOf(cell.attrs.font)));
        AppendCharacters(repaint, cell);
      }
    }
  }

  backdrop.restoreState = StateAfterRepaint();
  return backdrop;
}

std::string ShadowScreen::StateAfterRepaint() const {
  VTermPos cursor;
  vterm_state_get_cursorpos(state_, &cursor);
  std::string out = scanner_.RestoreModes();
  out += "\x1b[" + std::to_string(cursor.row + 1 - scanner_.OriginRowOffset()) + ";" +
         std::to_string(cursor.col + 1) + "H";
  out += cursorVisible_ ? "\x1b[?25h" : "\x1b[?25l";
  out += "\x1b[" + std::to_string(scanner_.CursorStyle()) + " q";
  VTermValue font;
  const int penFont = vterm_state_get_penattr(state_, VTERM_ATTR_FONT, &font) ? font.number : 0;
  out += SgrOf(PenOfState(state_, ExtrasOf(penFont)));
  return out;
}

std::string ShadowScreen::Repaint() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string out = "\x1b[?25l" + scanner_.NeutralModes();
  // Side margins would wrap a row at its margin: then every cell is placed.
  const bool placeEach = scanner_.MarginsMayBeSet();
  std::string pen;
  for (int row = 0; row < rows_; ++row) {
    bool placed = false;  // the terminal's cursor is at this cell
    for (int column = 0; column < columns_; ++column) {
      const VTermScreenCell cell = CellOf(screen_, screenReversed_, row, column);
      if (cell.chars[0] == kWideRightHalf) continue;  // painted with its left half
      if (!placed || placeEach) {
        out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
      }
      if (cell.width > 1 && column + 1 < columns_) {
        const VTermScreenCell right = CellOf(screen_, screenReversed_, row, column + 1);
        pen = SgrOf(PenOfCell(cell, ExtrasOf(cell.attrs.font)));
        AppendWideCharacter(out, cell, pen, SgrOf(PenOfCell(right, ExtrasOf(right.attrs.font))));
        placed = true;
        continue;
      }
      const std::string sgr = SgrOf(PenOfCell(cell, ExtrasOf(cell.attrs.font)));
      if (sgr != pen) out += sgr;
      pen = sgr;
      AppendCharacters(out, cell);
      placed = cell.chars[0] != 0;  // an erased cell is erased in place
    }
  }
  out += "\x1b[0m" + StateAfterRepaint();
  return out;
}

}  // namespace platform
