#include "resident/pending_wrap.h"

#include <vterm.h>

#include "base/escape_sequence.h"
#include "base/utf8.h"
#include "resident/output_scanner.h"

namespace platform {

void NoteCharacter(PendingWrap& wrap, size_t at, size_t end) {
  wrap.characterAt = at;
  wrap.characterEnd = end;
}

void NoteColumnSet(PendingWrap& wrap) {
  wrap.pending = false;
  wrap.characterAt = PendingWrap::kNoCharacter;
}

void NoteTextRun(PendingWrap& wrap, std::string_view run, size_t offset) {
  for (size_t i = run.size(); i-- > 0;) {
    const auto byte = static_cast<uint8_t>(run[i]);
    if (ControlSetsColumn(byte)) {
      NoteColumnSet(wrap);
      return;
    }
    if (byte < 0x20 || byte == 0x7F) continue;  // the other controls leave the column
    size_t at = i;
    while (at > 0 && (static_cast<uint8_t>(run[at]) & 0xC0) == 0x80) --at;
    NoteCharacter(wrap, offset + at, offset + i + 1);
    return;
  }
}

bool ControlSetsColumn(uint8_t control) { return control == '\r' || control == '\b'; }

bool ControlSequenceSetsColumn(std::string_view sequence) {
  if (sequence.size() < 3) return false;
  const char final = sequence.back();
  const std::string_view body = sequence.substr(2, sequence.size() - 3);
  const bool dec = !body.empty() && body[0] == '?';
  const std::string_view parameters = dec ? body.substr(1) : body;
  if (parameters.find_first_not_of("0123456789;:") != std::string_view::npos) return false;
  if (dec) {
    if (final != 'h' && final != 'l') return false;
    // Column and origin mode home the cursor; leaving the alternate screen
    // puts a cursor back (as tmux does, entering it keeps this one).
    for (const std::vector<int>& mode :
         ReadSequenceParameters(parameters, kLargestOutputNumber).values) {
      if (mode[0] == 3 || mode[0] == 6) return true;
      const bool screenMode =
          mode[0] == 47 || mode[0] == 1047 || mode[0] == 1048 || mode[0] == 1049;
      if (final == 'l' && screenMode) return true;
    }
    return false;
  }
  switch (final) {
    case 'H': case 'f': case 'G': case '`': case 'C': case 'D': case 'a': case 'j':
    case 'A': case 'B': case 'E': case 'F': case 'Z': case 'r': case 'u':
    case 'b':  // REP writes on from a column of its own: not followed
      return true;
    case 's':  // SCOSC saves; with parameters it sets the side margins
      return !parameters.empty();
    default:
      return false;
  }
}

// DECRC, a full reset, next line.
bool EscapeSetsColumn(uint8_t final) { return final == '8' || final == 'c' || final == 'E'; }

namespace {

// libvterm 0.1 decodes a run of text by its first byte: one that begins
// above ASCII is all UTF-8, its ASCII not turned into line drawing. So a
// write may end before a character only where no such run is cut.
bool SplitKeepsDecoding(std::string_view bytes, size_t at) {
  for (size_t i = at; i-- > 0;) {
    const auto byte = static_cast<uint8_t>(bytes[i]);
    if (byte >= 0x80) return false;
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return true;
}

}  // namespace

void WriteFollowingWrap(PendingWrap& wrap, VTerm* vt, std::string_view bytes) {
  if (wrap.characterAt == PendingWrap::kNoCharacter || wrap.characterEnd > bytes.size()) {
    vterm_input_write(vt, bytes.data(), bytes.size());
    return;
  }
  const size_t at = wrap.characterAt, end = wrap.characterEnd;
  wrap.characterAt = PendingWrap::kNoCharacter;
  VTermState* state = vterm_obtain_state(vt);
  VTermScreen* screen = vterm_obtain_screen(vt);
  int rows = 0, columns = 0;
  vterm_get_size(vt, &rows, &columns);
  // libvterm leaves its cursor on a character that ends in the last
  // column (on its left half), and moves it past any other.
  VTermPos cursor;
  VTermScreenCell cell{};
  if (static_cast<uint8_t>(bytes[at]) < 0x80 && SplitKeepsDecoding(bytes, at)) {
    // ASCII in a run of ASCII: the cursor read on either side of it says
    // where it went.
    vterm_input_write(vt, bytes.data(), at);
    VTermPos before;
    vterm_state_get_cursorpos(state, &before);
    vterm_input_write(vt, bytes.data() + at, end - at);
    vterm_state_get_cursorpos(state, &cursor);
    vterm_screen_get_cell(screen, before, &cell);
    wrap.pending = cursor.row == before.row && cursor.col == before.col &&
                   before.col + cell.width == columns;
  } else {
    // Anything else is given whole: libvterm 0.1 takes a combining
    // character that begins a write as one of its own, past a wrap. The
    // cell under the cursor holds the character when it stayed on it (as
    // a cell not yet written that holds the same one would look).
    vterm_input_write(vt, bytes.data(), end);
    vterm_state_get_cursorpos(state, &cursor);
    vterm_screen_get_cell(screen, cursor, &cell);
    const uint32_t character = Utf8CharacterAt(bytes, at, end - at);
    bool holds = false;
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && !holds; ++i) holds = cell.chars[i] == character;
    wrap.pending = holds && cursor.col + cell.width == columns;
  }
  vterm_input_write(vt, bytes.data() + end, bytes.size() - end);
}

}  // namespace platform
