#pragma once

#include "engine/schema.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>

#include <optional>
#include <utility>

namespace abonentary::test {

using FixtureValue = std::optional<QString>; // nullopt: NULL
using FixtureRow = QList<FixtureValue>;

// A directory table's columns declared as writeTable takes them: "Fio TEXT, Ul TEXT, ...".
QString declaredColumns(const engine::DirectoryTable &table);

// Writes `table` into a new SQLite file at `path` the way the data tool does:
// the columns as declared in `columns` ("Fio TEXT, ..."), the rows in the given
// order (under `rowIds` when given), then the extra statements (indexes, views...).
void writeTable(const QString &path, const QString &table, const QString &columns, const QList<FixtureRow> &rows,
                const QStringList &extraSql = {}, const QList<qint64> &rowIds = {});

// Rows of plain strings for writeTable, a null QString standing for NULL.
QList<FixtureRow> nullableRows(const QList<QStringList> &rows);

// A value as SQLite stores it, for what no QString says: text of any bytes (no
// well-formed UTF-8 needed, zero bytes included), an integer, a blob.
struct StoredValue {
    enum class Kind { Null, Text, Integer, Blob };
    Kind kind = Kind::Null;
    QByteArray bytes;   // Text, Blob
    qint64 integer = 0; // Integer
};
using StoredRow = QList<StoredValue>;

// The same as writeTable for such values; the columns' affinities apply as they
// would to any insert.
void writeStoredTable(const QString &path, const QString &table, const QString &columns, const QList<StoredRow> &rows,
                      const QStringList &extraSql = {}, const QList<qint64> &rowIds = {});

// The `selected` column (as SQLite's text) of the rows that SQLite itself finds
// for LIKE patterns on columns, in row id order: each pattern as one GLOB test of
// likeToGlob's making, none for a pattern that matches everything, in one statement
// that SQLite plans as it plans the program's own. What the engine finds must be
// the same. (Where an index serves a prefix, SQLite reads the range of its bytes:
// a value that is no well-formed UTF-8 may then be left out that GLOB alone,
// reading it character by character, would take.)
using ColumnPattern = std::pair<QString, QString>; // column, LIKE pattern
QStringList globSelect(const QString &path, const QString &table, const QString &selected,
                       const QList<ColumnPattern> &likePatterns);

} // namespace abonentary::test

// Readable failures for nullable values.
namespace QTest {
template <> inline char *toString(const std::optional<QString> &value)
{
    return value ? QTest::toString(u'"' + *value + u'"') : qstrdup("Null");
}
} // namespace QTest
