// The name list window.
#pragma once

#include <cstdint>

#include "records/list_geometry.h"

struct ProgramContext;

// Action codes of BrowseNames.
constexpr int kActionClose = -1;
constexpr int kActionAdd = 1001;
constexpr int kActionRemove = 9999;

struct ListState {
  int16_t listOffset = 1;   // first row shows entry listOffset + 1
  int16_t listRow = 1;      // highlighted row, 1-16
  int16_t scrollLimit = 22; // one past the highest entry that may be shown
  int16_t savedListPos = 0;     // kept between calls
  int16_t savedListOffset = 0;  // kept between calls
};

int BrowseNames(ProgramContext& ctx);
void PositionOnEntry(ProgramContext& ctx, int entry);
