// Whether the terminal has a wrap pending: the last character written
// ended in the last column with auto-wrap on, and the cursor waits past it
// (the next character begins the next row, scrolling at the bottom). A
// repaint that puts the cursor back by position cannot say so; only
// writing that last cell again can.
//
// libvterm 0.1 keeps this to itself, so the feed follows it from what it
// gives libvterm. Terminals (tmux foremost) clear it where the column is
// set: CR, BS, cursor addressing, motion sideways and CUU and CUD, a
// restored cursor, margins and origin mode (which home it), a full reset,
// leaving the alternate screen, and (here) a resize. Erasing, scrolling,
// IND, RI, VPA, tabs, the pen, the other modes and strings leave it pending.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

typedef struct VTerm VTerm;

namespace platform {

struct PendingWrap {
  bool pending = false;
  // The last character in the bytes not yet given to libvterm, after which
  // no column was set: [characterAt, characterEnd) of them. kNoCharacter: none.
  static constexpr size_t kNoCharacter = static_cast<size_t>(-1);
  size_t characterAt = kNoCharacter, characterEnd = 0;
};

// A character (one cell or two, or a combining one) is at [at, end) of the bytes held for libvterm.
void NoteCharacter(PendingWrap& wrap, size_t at, size_t end);
// The column was set after everything held so far.
void NoteColumnSet(PendingWrap& wrap);
// The same, for text and controls appended at `offset` of the bytes held:
// its last character, or a CR or BS after it.
void NoteTextRun(PendingWrap& wrap, std::string_view run, size_t offset);

// C0 controls and sequences that set the column. `sequence` is a whole
// control sequence from its ESC [ to its final byte.
bool ControlSetsColumn(uint8_t control);
bool ControlSequenceSetsColumn(std::string_view sequence);
bool EscapeSetsColumn(uint8_t final);

// Gives `bytes` to libvterm, reading its cursor on either side of the
// character noted in them, and so whether it ended in the last column.
void WriteFollowingWrap(PendingWrap& wrap, VTerm* vt, std::string_view bytes);

}  // namespace platform
