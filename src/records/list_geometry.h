// Where the name list window stands: the record form, the deletion
// question and the printing notice place their windows over it.
#pragma once

// The list window's frame and its 16 rows.
constexpr int kListTop = 5, kListLeft = 20, kListBottom = 22, kListRight = 61;
constexpr int kListRows = 16;
