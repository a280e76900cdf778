#pragma once

#include <QString>
#include <QStringList>

// The sample directory as the predecessor kept it: its tables as Paradox tables, packed in a zip archive.
namespace abonentary::test {

// Writes the table of an SQLite directory file as a Paradox table (header version `version`, text in
// `codePage`): every column an alpha field as wide as its widest value (at least 1 byte), rows in rowid
// order, NULL blank.
void sqliteTableAsParadox(const QString &sqlitePath, const QString &paradoxPath, int codePage = 1251,
                          int version = 12);

// The five sample tables as Paradox tables in `dir`, under their names, in upper case as DOS stored them
// when `upperCase`; returns the file names.
QStringList writeSampleAsParadox(const QString &dir, bool upperCase = false);


// Every row of a table file as text, in rowid order, NULL as NullMark; then its indexes.
QStringList tableDump(const QString &path);

} // namespace abonentary::test
