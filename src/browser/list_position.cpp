/*
 * Splits an entry number into offset and row that add up to it: 40 gives 25 and 15.
 */
#include "browser/list_position.h"

void PositionOnEntry(ListState& list, int entry) {
  if (entry < kListRows) {
    list.listOffset = 1;
    list.listRow = static_cast<int16_t>(entry - 1);
  } else {
    list.listOffset = static_cast<int16_t>(entry - 15);
    list.listRow = 15;
  }
}
