#pragma once

#include <QString>
#include <QStringList>

namespace abonentary {

// The distinct non-blank values of one column of a directory table, in Russian
// alphabetical order (ties broken by code points, so the order is always the same).
// `tableFile` is the table's file ("pphones.db"; relative to the working
// directory); the table inside it bears the file's name without ".db".
// Raises EngineError when the file is missing or not a table of ours, or lacks
// the column.
QStringList distinctValues(const QString &tableFile, const QString &column);

// Sorts in Russian alphabetical order, deterministically.
void sortRussian(QStringList &values);

} // namespace abonentary
