#include "resident/shadow_cut.h"

#include <vterm.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "base/escape_sequence.h"

namespace platform {

namespace {

using namespace control_byte;

// VT and FF go down a row as a line feed does.
bool IsLineFeed(uint8_t byte) { return byte == '\n' || byte == '\v' || byte == '\f'; }

bool IsAbove127(char c) { return static_cast<uint8_t>(c) >= 0x80; }

// SO and SI choose the charset of GL: the last one before a part left
// unparsed is fed in its place.
bool IsShift(uint8_t byte) { return byte == kShiftOut || byte == kShiftIn; }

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

}  // namespace

struct ShadowCallbacks {
  static int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
    ShadowCut& shadow = *static_cast<ShadowCut*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) shadow.cursorVisible_ = value->boolean != 0;
    if (prop == VTERM_PROP_ALTSCREEN) shadow.feed_.ScreenSwitched(value->boolean != 0);
    if (prop == VTERM_PROP_REVERSE) shadow.screenReversed_ = value->boolean != 0;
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

ShadowCut::ShadowCut(int rows, int columns, bool skipFloods, InvalidUtf8 invalidUtf8,
                     Trace* trace, SavedCursorRules savedCursorRules)
    : trace_(trace),
      vt_(vterm_new(std::max(rows, 1), std::max(columns, 1))),
      screen_(vterm_obtain_screen(vt_)),
      state_(vterm_obtain_state(vt_)),
      skipFloods_(skipFloods),
      rows_(std::max(rows, 1)),
      columns_(std::max(columns, 1)),
      feed_(vt_, invalidUtf8, savedCursorRules) {
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &DropAnswer, nullptr);
  vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
  cursorVisible_ = true;
  scanner_.SetRows(rows_);
}

ShadowCut::~ShadowCut() { vterm_free(vt_); }

void ShadowCut::Resize(int rows, int columns) {
  Flush();  // a stretch is judged by the rows it was written on
  rows_ = std::max(rows, 1);
  columns_ = std::max(columns, 1);
  vterm_set_size(vt_, rows_, columns_);
  feed_.Resized();
  scanner_.SetRows(rows_);
}

bool ShadowCut::ReleaseWork(size_t bytes) {
  if (work_.capacity() <= bytes || work_.size() >= bytes) return false;
  work_.shrink_to_fit();
  return true;
}

void ShadowCut::FeedTo(size_t end) {
  if (end <= fed_) return;
  feed_.Feed(std::string_view(work_).substr(fed_, end - fed_));
  fed_ = end;
}

// Drops what has been fed from the front of work_; while a stretch is
// held, only once that is half of it, so holding it stays linear.
void ShadowCut::Compact() {
  if (fed_ == 0 || (stretch_.open && fed_ < work_.size() / 2)) return;
  work_.erase(0, fed_);
  if (stretch_.open) {
    stretch_.start -= fed_;
    stretch_.firstAscii -= fed_;
    for (Stretch::Return& r : stretch_.returns) r.at -= fed_;
    bool frameBehind = frame_.row >= 0 && frame_.anchor < fed_;
    for (size_t& from : frame_.rowFrom) {
      if (from == std::string::npos) continue;
      if (from < fed_) frameBehind = true;
      from -= fed_;
    }
    if (frameBehind) {
      ForgetFrame();
    } else if (frame_.row >= 0) {
      frame_.anchor -= fed_;
    }
  }
  // A sequence a batch ended inside begins where it is now; one begun in
  // what was fed is taken as beginning at the front (nothing before it is
  // left to cut).
  sequenceAt_ = sequenceAt_ >= fed_ ? sequenceAt_ - fed_ : 0;
  workStart_ += fed_;
  fed_ = 0;
}

void ShadowCut::Parse(std::string_view bytes) {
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

void ShadowCut::Flush() {
  if (stretch_.open) EndStretch();
  FeedTo(work_.size() - std::min(scanner_.UnfinishedCharacterBytes(), work_.size() - fed_));
  Compact();
}

// The pen and the shift at the end of a part of a stretch that is not
// parsed: its SGR sequences from the last full reset on (the stretch holds
// no other pen changes) and its last SO or SI.
void ShadowCut::FeedSkippedState(std::string_view skipped) {
  if (stretch_.shifts) {
    const size_t shift = skipped.find_last_of("\x0e\x0f");
    if (shift != std::string_view::npos) feed_.Feed(skipped.substr(shift, 1));
  }
  // The sequences of a stretch are whole, and each begins with its ESC.
  const auto sequenceAt = [skipped](size_t at) {
    size_t end = at + 2;
    while (end < skipped.size() && !(skipped[end] >= 0x40 && skipped[end] <= 0x7E)) ++end;
    return end < skipped.size() ? skipped.substr(at, end + 1 - at) : std::string_view();
  };
  const auto isSgr = [](std::string_view sequence) {
    return !sequence.empty() && sequence.back() == 'm';
  };
  // From the last SGR that begins with a reset: what came before it is
  // undone by it (colour every few characters has one on each line).
  size_t from = 0;
  for (size_t at = skipped.size(); at > 0;) {
    at = skipped.rfind('\x1b', at - 1);
    if (at == std::string_view::npos) break;
    const std::string_view sequence = sequenceAt(at);
    if (isSgr(sequence) && StartsWithReset(sequence.substr(2, sequence.size() - 3))) {
      from = at;
      break;
    }
  }
  std::string pen;
  for (size_t at = from; (at = skipped.find('\x1b', at)) != std::string_view::npos;) {
    const std::string_view sequence = sequenceAt(at);
    if (sequence.empty()) break;
    if (isSgr(sequence)) pen.append(sequence);
    at += sequence.size();
  }
  feed_.Feed(pen);
}

void ShadowCut::StartStretch(size_t at) {
  stretch_.open = true;
  stretch_.start = at;
  stretch_.haveAscii = false;
  stretch_.lineFeeds = 0;
  stretch_.column = -1;
  stretch_.returns.clear();
  stretch_.shifts = false;
  ForgetFrame();
}

void ShadowCut::AdvanceRows(size_t rows) {
  const size_t lineFeedsAfterCut = 2 * static_cast<size_t>(rows_) + 2;
  stretch_.lineFeeds += rows;
  std::deque<Stretch::Return>& returns = stretch_.returns;
  while (returns.size() >= 2 &&
         stretch_.lineFeeds - returns[1].lineFeedsBefore >= lineFeedsAfterCut) {
    returns.pop_front();
  }
}

// A stretch of plain lines holds only text, C0 controls (no ESC), SGR and
// sequences that only move the cursor or change cells. From
// its first ASCII character on, the part up to a CR is not parsed when
//   - after that CR the cursor goes down at least 2 * rows + 2 rows in the
//     stretch, and nothing moves it up, to a row, or pushes rows down. The
//     rows are line feeds and the wraps of ASCII text written from a known
//     column with auto-wrap on (from a CR on, as the same bytes write the
//     same cells whether or not the part before is parsed): a wrap goes to
//     the next row as a line feed does. Where the column is not known no
//     wrap is counted, so the count is never above the rows gone down;
//   - the text byte before the CR is ASCII (no UTF-8 character is open);
//   - no scrolling region or side margins can be in force.
// Then the cursor reaches the bottom row and every row scrolls in anew
// before the stretch ends: each cell, the cursor, the pen and the shift
// (fed from the SGR sequences and the last SO or SI of the part left out)
// are what parsing everything gives. VT and FF are line feeds.
// Modes and everything else come only from sequences that end a stretch,
// and those are always parsed.
void ShadowCut::EndStretch() {
  stretch_.open = false;
  CutLines();
  ForgetFrame();
}

void ShadowCut::CutLines() {
  const size_t lineFeedsAfterCut = 2 * static_cast<size_t>(rows_) + 2;
  if (stretch_.returns.empty() ||
      stretch_.lineFeeds - stretch_.returns.front().lineFeedsBefore < lineFeedsAfterCut) {
    return;
  }
  const size_t cutFrom = stretch_.firstAscii + 1;
  const size_t cutTo = stretch_.returns.front().at;
  FeedTo(cutFrom);
  FeedSkippedState(std::string_view(work_).substr(cutFrom, cutTo - cutFrom));
  TraceCut(trace_, "lines", workStart_ + cutFrom, workStart_ + cutTo);
  fed_ = cutTo;
}

// A frame: from a cursor position sequence (the anchor) on, the cursor's
// place is followed through ASCII text, CR, line feeds above the bottom row
// and further cursor positions; a row counts as written since the anchor
// when text from its first column and an erase to its end (or erases alone)
// have set each of its cells. Once every row is written since some anchor,
// no cell, nor the cursor (placed by the earliest of those anchors), depends
// on anything of the stretch before that anchor but the pen, which is fed
// from its SGR sequences: that part is not parsed. Whatever could move the
// rows (scrolling, inserting or deleting lines, a line feed at the bottom,
// a wrap) or write cells the frame does not follow (other characters than
// ASCII, insert mode) forgets the frame, and whatever moves the cursor
// otherwise loses its place until the next anchor.
void ShadowCut::ClearFrame() {
  frame_.row = frame_.column = -1;
  frame_.written = -1;
  frame_.rowFrom.assign(static_cast<size_t>(rows_), std::string::npos);
  frame_.rowsWritten = 0;
  frame_.textSince = false;
}

void ShadowCut::FrameLost() {
  frame_.row = frame_.column = -1;
  frame_.written = -1;
}

void ShadowCut::FrameRowWritten(int row) {
  if (row < 0 || row >= rows_) return;
  size_t& from = frame_.rowFrom[static_cast<size_t>(row)];
  if (from == std::string::npos) ++frame_.rowsWritten;
  from = frame_.anchor;
  if (frame_.rowsWritten == rows_) CutFrame();
}

void ShadowCut::FrameRowsWritten(int from, int to) {
  for (int row = std::max(from, 0); row <= std::min(to, rows_ - 1); ++row) FrameRowWritten(row);
}

void ShadowCut::FrameText(size_t count) {
  if (frame_.row < 0) return;
  if (scanner_.InsertMode() || scanner_.LineSizesMayBeSet() ||
      static_cast<size_t>(frame_.column) + count > static_cast<size_t>(columns_)) {
    ForgetFrame();  // shifted or wrapped
    return;
  }
  frame_.textSince = true;
  const int end = frame_.column + static_cast<int>(count);
  if (frame_.column <= frame_.written) frame_.written = std::max(frame_.written, end);
  frame_.column = end;
  if (frame_.written >= columns_) FrameRowWritten(frame_.row);
  if (frame_.column >= columns_) FrameLost();  // a wrap is pending
}

void ShadowCut::FrameCsi(size_t sequenceAt) {
  if (!scanner_.LastCsiPlain()) return;  // selective erases: cells written stay written
  const char final = scanner_.LastFinal();
  if (final == 'm') return;
  const std::string_view parameters = scanner_.LastParameters();
  if (parameters.find(':') != std::string_view::npos) {
    ForgetFrame();  // libvterm counts sub-parameters as parameters of their own
    return;
  }
  const auto parameterAt = [parameters](size_t index) {
    return SequenceParameterAt(parameters, index, kLargestOutputNumber);
  };
  const int first = std::max(parameterAt(0), 0);
  switch (final) {
    case 'H':
    case 'f':
      frame_.row = std::min(std::max(parameterAt(0), 1), rows_) - 1;
      frame_.column = std::min(std::max(parameterAt(1), 1), columns_) - 1;
      frame_.anchor = sequenceAt;
      frame_.written = 0;
      frame_.textSince = false;
      return;
    case 'K':
      if (frame_.row < 0) return;
      if (first == 2 || (first == 0 && frame_.column <= frame_.written)) {
        FrameRowWritten(frame_.row);
      } else if (first == 1 && frame_.column <= frame_.written + 1) {
        frame_.written = std::max(frame_.written, frame_.column + 1);
      }
      return;
    case 'J':
      if (frame_.row < 0) return;
      if (first == 0) {
        if (frame_.column <= frame_.written) FrameRowWritten(frame_.row);
        FrameRowsWritten(frame_.row + 1, rows_ - 1);
      } else if (first == 1) {
        FrameRowsWritten(0, frame_.row - 1);
      } else if (first == 2) {
        FrameRowsWritten(0, rows_ - 1);
      }
      return;
    case 'X':
    case '@':
    case 'P':
      // Cells change in the cursor's row only: a row written stays so.
      if (frame_.row >= 0) frame_.written = std::min(frame_.written, frame_.column);
      return;
    case 'S':
    case 'T':
    case 'L':
    case 'M':
      ForgetFrame();  // rows move
      return;
    default:
      FrameLost();
      return;
  }
}

void ShadowCut::CutFrame() {
  if (!frame_.textSince) return;  // a combining character could reach back
  const size_t from = *std::min_element(frame_.rowFrom.begin(), frame_.rowFrom.end());
  FeedTo(stretch_.start);
  const size_t unfed = std::max(fed_, stretch_.start);
  if (from <= unfed) return;
  FeedSkippedState(std::string_view(work_).substr(unfed, from - unfed));
  TraceCut(trace_, "frame", workStart_ + unfed, workStart_ + from);
  fed_ = from;
  stretch_.start = from;
}

void ShadowCut::ScanAsciiText(size_t at, size_t count) {
  if (!stretch_.open && !scanner_.MarginsMayBeSet()) StartStretch(at);
  if (!stretch_.open) return;
  if (!stretch_.haveAscii) {
    stretch_.firstAscii = at;
    stretch_.haveAscii = true;
  }
  FrameText(count);
  if (stretch_.column < 0) return;
  if (scanner_.AutoWrap() && !scanner_.LineSizesMayBeSet()) {
    // Each character written while a wrap is pending goes to the next row
    // first; the last column holds a pending wrap.
    const size_t total = static_cast<size_t>(stretch_.column) + count;
    const size_t wraps = (total - 1) / static_cast<size_t>(columns_);
    stretch_.column = static_cast<int>(total - wraps * static_cast<size_t>(columns_));
    if (wraps > 0) AdvanceRows(wraps);
  } else {
    stretch_.column = -1;
  }
}

// While the stretch follows neither the column nor a frame (after text
// above ASCII, until the next CR), of its bytes only line feeds (rows gone
// down), SO and SI count, and a CR or an ESC ends the skim: the rest of
// the text and the other controls are passed over many bytes at a time.
// Returns where the bytes are to be scanned one by one again: at a CR or
// ESC, or just after the last line feed, SO or SI taken.
size_t ShadowCut::SkimUnfollowedText(size_t from) {
  if (!stretch_.open || !stretch_.haveAscii || stretch_.column >= 0 || frame_.row >= 0 ||
      frame_.rowsWritten > 0 || !scanner_.InGround()) {
    return from;
  }
  const char* const data = work_.data();
  const size_t size = work_.size();
  size_t resume = from;
  for (size_t at = from;;) {
    const size_t stop = NextSkimStop(data, at, size);
    if (stop >= size) break;
    const auto byte = static_cast<uint8_t>(data[stop]);
    if (byte == '\r' || byte == 0x1B) {
      resume = stop;
      break;
    }
    if (IsLineFeed(byte)) {
      AdvanceRows(1);
    } else {
      stretch_.shifts = true;
    }
    scanner_.TakeControl(byte);
    at = resume = stop + 1;
  }
  if (resume == from) return from;
  // The scanner as the bytes passed over leave it: the byte before `resume`
  // is a control, or a CR or ESC that resets it is next.
  size_t text = resume;
  while (text > from && (static_cast<uint8_t>(data[text - 1]) < 0x20 || data[text - 1] == 0x7F)) {
    --text;
  }
  std::optional<bool> lastTextAscii;
  if (text > from) lastTextAscii = static_cast<uint8_t>(data[text - 1]) < 0x80;
  scanner_.TextPassedOver(lastTextAscii);
  return resume;
}

void ShadowCut::Scan(size_t from) {
  using Event = OutputScanner::Event;
  using CsiKind = OutputScanner::CsiKind;
  for (size_t i = from; i < work_.size(); ++i) {
    // Text up to the next control, most of any output, in one go.
    bool above127 = false;
    const size_t text = scanner_.TakeText(work_.data() + i, work_.size() - i, i, &above127);
    if (text > 0) {
      const size_t start = i;
      i += text - 1;
      if (!skipFloods_) continue;
      if (!above127) {
        ScanAsciiText(start, text);
        continue;
      }
      // Wide, combining or invalid characters: their cells are not counted,
      // only the ASCII before them where the column or the frame is followed.
      if (stretch_.open && (stretch_.column >= 0 || frame_.row >= 0)) {
        const size_t ascii = static_cast<size_t>(
            std::find_if(work_.data() + start, work_.data() + start + text, IsAbove127) -
            (work_.data() + start));
        if (ascii > 0) ScanAsciiText(start, ascii);
      }
      if (!stretch_.open) {
        if (scanner_.MarginsMayBeSet()) continue;
        StartStretch(start);
      }
      if (!stretch_.haveAscii) {
        const char* const begin = work_.data() + start;
        const char* const ascii =
            std::find_if(begin, begin + text, [](char c) { return !IsAbove127(c); });
        if (ascii != begin + text) {
          stretch_.firstAscii = start + static_cast<size_t>(ascii - begin);
          stretch_.haveAscii = true;
        }
      }
      ForgetFrame();
      stretch_.column = -1;
      i = SkimUnfollowedText(i + 1) - 1;
      continue;
    }
    const uint8_t byte = static_cast<uint8_t>(work_[i]);
    if (scanner_.TakeControl(byte)) {
      if (!skipFloods_) continue;
      // Every C0 control but ESC may be in a stretch: those not followed
      // below (NUL, BEL, ENQ, CAN and SUB outside a sequence, DEL and the
      // rest) neither write a cell nor move the cursor.
      if (!stretch_.open) {
        if (scanner_.MarginsMayBeSet()) continue;
        StartStretch(i);
      }
      if (IsLineFeed(byte)) {
        // A line feed keeps the column; one at a pending wrap is not followed.
        if (stretch_.column != 0) stretch_.column = -1;
        AdvanceRows(1);
        if (frame_.row >= 0 && frame_.row < rows_ - 1) {
          ++frame_.row;
          frame_.written = 0;
        } else {
          ForgetFrame();  // the screen may scroll
        }
      } else if (byte == '\r') {
        stretch_.column = 0;
        if (frame_.row >= 0) frame_.column = 0;
      } else if (byte == '\t' || byte == '\b') {
        stretch_.column = -1;
        FrameLost();
      } else if (IsShift(byte)) {
        stretch_.shifts = true;
      }
      if (byte == '\r' && stretch_.haveAscii && scanner_.LastTextWasAscii()) {
        if (!stretch_.returns.empty() &&
            stretch_.returns.back().lineFeedsBefore == stretch_.lineFeeds) {
          stretch_.returns.back().at = i;
        } else {
          stretch_.returns.push_back({i, stretch_.lineFeeds});
        }
      }
      continue;
    }
    bool wasGround = scanner_.InGround();
    Event event = Event::kCsiDone;
    if (const size_t taken = scanner_.TakeControlSequence(work_.data() + i, work_.size() - i)) {
      sequenceAt_ = i;
      i += taken - 1;
      wasGround = false;  // as after the sequence's last byte
    } else {
      event = scanner_.Step(byte);
    }
    if (!skipFloods_) continue;
    if (wasGround) {  // an ESC: the stretch goes on if the sequence may
      sequenceAt_ = i;
      continue;
    }
    if (event == Event::kInSequence) continue;
    if (!stretch_.open) {
      // A redraw begins with a cursor position: the stretch begins there.
      if (event == Event::kCsiDone && scanner_.LastCsiKind() == CsiKind::kUpward &&
          !scanner_.MarginsMayBeSet()) {
        StartStretch(sequenceAt_);
      } else {
        continue;
      }
    }
    if (event == Event::kCsiDone) {
      const CsiKind kind = scanner_.LastCsiKind();
      if (kind == CsiKind::kPen) continue;
      if (kind == CsiKind::kInPlace) {
        stretch_.column = -1;  // moved or scrolled: not followed
        FrameCsi(sequenceAt_);
        continue;
      }
      if (kind == CsiKind::kUpward) {
        // A line cut may not reach past it: the lines before it are judged
        // now, and counting begins anew after it; the frame goes on.
        CutLines();
        stretch_.start = std::max(stretch_.start, fed_);
        stretch_.haveAscii = false;
        stretch_.lineFeeds = 0;
        stretch_.column = -1;
        stretch_.returns.clear();
        FrameCsi(sequenceAt_);
        continue;
      }
    }
    // Anything else ends the stretch (before its sequence, which is parsed).
    EndStretch();
  }
}

std::string ShadowCut::DropUnfinishedCharacter() {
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

ShadowView ShadowCut::View() const {
  return ShadowView{screen_, state_, rows_, columns_, screenReversed_,
                    cursorVisible_, scanner_, feed_};
}

}  // namespace platform
