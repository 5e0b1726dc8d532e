// The " [Name Details] " form that adds and changes records.
#pragma once

#include <array>
#include <string>

struct Ui;

struct RecordsContext;

// One row of the layout data: type letter, length, label, row, column.
struct FormField {
  char type;
  int length;
  std::string label;
  int row;     // from the window's top edge (form) or a screen row (defaults)
  int column;  // screen column
};
// The layout data: the twelve form rows, then the six defaults rows.
constexpr int kFormFields = 12;
constexpr int kDefaultsFields = 6;
extern const std::array<FormField, kFormFields + kDefaultsFields> kLayoutData;

// Add mode finds a free entry and record number itself; edit mode changes
// the record of `entry`. Writes at most one record and one key entry, and
// leaves the screen as it found it.
enum class FormMode { Add, Edit };
void RecordForm(RecordsContext& ctx, FormMode mode, int entry);

// The notice of a full table when a name is added: "MAXIMUM NUMBER OF NAMES
// REACHED." and its pauses.
void ShowTableFullNotice(Ui& ui);
