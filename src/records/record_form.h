// The " [Name Details] " form that adds and changes records.
#pragma once

#include <array>
#include <string>

struct ProgramContext;

// One row of the layout data: type letter, length, label, row, column.
struct FormField {
  char type;
  int length;
  std::string label;
  int row;     // from the window's top edge (form) or a screen row (defaults)
  int column;  // screen column
};
// The layout data: the twelve form rows, then the six defaults rows.
extern const std::array<FormField, 18> kLayoutData;

enum class FormMode { Add, Edit };
void RecordForm(ProgramContext& ctx, FormMode mode, int entry);
