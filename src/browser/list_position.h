// Where the name list stands: its first row and highlighted row, kept
// between calls. The list, the locate dialog and the menus between them
// share it here, so that none of them includes another.
#pragma once

#include <cstdint>

#include "records/list_geometry.h"

struct ListState {
  int16_t listOffset = 1;   // first row shows entry listOffset + 1
  int16_t listRow = 1;      // highlighted row, 1-16
  int16_t scrollLimit = 22; // one past the highest entry that may be shown
  int16_t savedListPos = 0;     // kept between calls
  int16_t savedListOffset = 0;  // kept between calls
};

// Puts `entry` on the list: on its own row when it is among the first
// fifteen, else on row 15 with the rows above it.
void PositionOnEntry(ListState& list, int entry);
