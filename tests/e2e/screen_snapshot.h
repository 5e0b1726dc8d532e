// Everything a person sees on the terminal at one moment, to compare the
// shell's screen before a pop-up with the screen after it.
#pragma once

#include <string>
#include <vector>

#include "e2e/pty_harness.h"

namespace e2e {

// A cell as the terminal shows it: character, colours and attributes.
std::string Describe(const Cell& cell);

// Every cell, and the cursor.
struct Snapshot {
  std::vector<std::string> cells;
  int cursorRow = 0, cursorColumn = 0;
  bool cursorVisible = true;
};

Snapshot Take(const PtySession& session);

// The first difference, or "" when the screens are the same.
std::string Difference(const Snapshot& before, const Snapshot& after, int columns);

}  // namespace e2e
