#pragma once

#include "core/table_builder.h"

#include <QString>

namespace abonentary::pack {

// Builds a new table file at tablePath from the CSV file at csvPath: the header
// names the table's columns (any order, letter case ignored), every column TEXT,
// an empty field stored as NULL, rows in file order, then the indexes.
// Returns the number of rows. Raises PackError naming the file and line.
qint64 buildTableFromCsv(const TableLayout &layout, const QString &csvPath, const QString &tablePath);

} // namespace abonentary::pack
