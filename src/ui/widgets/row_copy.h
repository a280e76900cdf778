#pragma once

#include <QString>

class QContextMenuEvent;
class QKeyEvent;
class QMenu;

namespace abonentary {

class ResultGrid;

// Copying from a result grid: the current row's number (Ctrl+C) or the whole row
// as tab-separated text in the grid's column order (Ctrl+Shift+C).
namespace rowCopy {

// The number of the current row: its phone column (or the dialling code); empty without one.
QString currentNumber(const ResultGrid *grid);
QString currentRowText(const ResultGrid *grid);
// Copies on Ctrl+C or Ctrl+Shift+C; true when the key was one of them.
bool handleKey(ResultGrid *grid, QKeyEvent *event);
// Adds the two commands to a menu for the grid's current row.
void addActions(ResultGrid *grid, QMenu *menu);

} // namespace rowCopy

} // namespace abonentary
