#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>

#include <optional>

namespace abonentary::test {

using FixtureValue = std::optional<QString>; // nullopt: NULL
using FixtureRow = QList<FixtureValue>;

// Writes `table` into a new SQLite file at `path` the way the data tool does:
// the columns as declared in `columns` ("Fio TEXT, ..."), the rows in the given
// order (under `rowIds` when given), then the extra statements (indexes, views...).
void writeTable(const QString &path, const QString &table, const QString &columns, const QList<FixtureRow> &rows,
                const QStringList &extraSql = {}, const QList<qint64> &rowIds = {});

} // namespace abonentary::test

// Readable failures for nullable values.
namespace QTest {
template <> inline char *toString(const std::optional<QString> &value)
{
    return value ? QTest::toString(u'"' + *value + u'"') : qstrdup("Null");
}
} // namespace QTest
