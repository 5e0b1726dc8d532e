/*
 * Turns a terminal screen into text that can be compared: Take stores one description per cell
 * plus the cursor, and Difference words the first mismatch between two such snapshots, so an
 * attribute that Describe leaves out goes unnoticed.
 */
#include "e2e/screen_snapshot.h"

#include <sstream>

namespace e2e {

std::string Describe(const Cell& cell) {
  std::ostringstream out;
  // Default, palette and RGB colours stay distinct even where they look alike on screen: palette
  // entry 9 gives "#9", never its RGB value.
  const auto color = [](const CellColor& c) {
    if (c.isDefault) return std::string("default");
    if (c.indexed) return "#" + std::to_string(c.index);
    return "rgb(" + std::to_string(c.red) + "," + std::to_string(c.green) + "," +
           std::to_string(c.blue) + ")";
  };
  out << "'" << cell.text << "' " << color(cell.foreground) << " on " << color(cell.background)
      << (cell.bold ? " bold" : "") << (cell.blink ? " blink" : "")
      << (cell.reverse ? " reverse" : "") << (cell.underline ? " underline" : "");
  return out.str();
}

Snapshot Take(const PtySession& session) {
  Snapshot snapshot;
  // Row by row from 1;1, the order Difference relies on to turn an index back into a position.
  for (int row = 1; row <= session.Rows(); ++row) {
    for (int column = 1; column <= session.Columns(); ++column) {
      snapshot.cells.push_back(Describe(session.CellAt(row, column)));
    }
  }
  snapshot.cursorRow = session.CursorRow();
  snapshot.cursorColumn = session.CursorColumn();
  snapshot.cursorVisible = session.CursorVisible();
  return snapshot;
}

// `columns` must be the width the snapshots were taken at: with 80, index 85 is reported as row 2
// column 6. The cursor is compared only when no cell differs.
std::string Difference(const Snapshot& before, const Snapshot& after, int columns) {
  for (size_t i = 0; i < before.cells.size() && i < after.cells.size(); ++i) {
    if (before.cells[i] != after.cells[i]) {
      return "row " + std::to_string(i / columns + 1) + " column " +
             std::to_string(i % columns + 1) + ": " + before.cells[i] + " became " + after.cells[i];
    }
  }
  if (before.cursorRow != after.cursorRow || before.cursorColumn != after.cursorColumn) {
    return "cursor " + std::to_string(before.cursorRow) + ";" +
           std::to_string(before.cursorColumn) + " became " + std::to_string(after.cursorRow) +
           ";" + std::to_string(after.cursorColumn);
  }
  if (before.cursorVisible != after.cursorVisible) return "cursor visibility changed";
  return "";
}

}  // namespace e2e
