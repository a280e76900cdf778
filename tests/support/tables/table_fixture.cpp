#include "support/tables/table_fixture.h"

#include "core/engine_adapter.h"
#include "core/sqlite_database.h"

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace abonentary::test {

namespace {

struct NewTable {
    QStringList columns;
    // ?1 the row id (NULL for the next one), then the values in the order of the columns.
    SqliteStatement insert;
};

NewTable createTable(SqliteDatabase &db, const QString &table, const QString &columns)
{
    db.exec(u"PRAGMA synchronous=OFF"_s);
    db.exec(u"CREATE TABLE %1(%2)"_s.arg(table, columns));
    QStringList names;
    {
        SqliteStatement info(db, u"SELECT name FROM pragma_table_info(?1)"_s);
        info.bindText(1, table);
        while (info.step())
            names.append(info.text(0).value_or(QString()));
    }
    QStringList places;
    for (qsizetype i = 0; i <= names.size(); ++i)
        places.append(u"?%1"_s.arg(i + 1));
    return {names, SqliteStatement(db, u"INSERT INTO %1(rowid, %2) VALUES(%3)"_s.arg(table, names.join(u", "_s),
                                                                                     places.join(u", "_s)))};
}

} // namespace

void writeTable(const QString &path, const QString &table, const QString &columns, const QList<FixtureRow> &rows,
                const QStringList &extraSql, const QList<qint64> &rowIds)
{
    QList<StoredRow> stored;
    stored.reserve(rows.size());
    for (const FixtureRow &row : rows) {
        StoredRow values;
        for (const FixtureValue &value : row)
            values.append(value ? StoredValue{StoredValue::Kind::Text, value->toUtf8(), 0} : StoredValue{});
        stored.append(values);
    }
    writeStoredTable(path, table, columns, stored, extraSql, rowIds);
}

QList<FixtureRow> nullableRows(const QList<QStringList> &rows)
{
    QList<FixtureRow> result;
    result.reserve(rows.size());
    for (const QStringList &row : rows) {
        FixtureRow values;
        for (const QString &value : row)
            values.append(value.isNull() ? FixtureValue() : FixtureValue(value));
        result.append(values);
    }
    return result;
}

void writeStoredTable(const QString &path, const QString &table, const QString &columns, const QList<StoredRow> &rows,
                      const QStringList &extraSql, const QList<qint64> &rowIds)
{
    SqliteDatabase db(path, SqliteDatabase::Mode::Create);
    {
        NewTable created = createTable(db, table, columns);
        SqliteStatement &insert = created.insert;
        db.exec(u"BEGIN"_s);
        QList<std::pair<qint64, QString>> blobs; // row id, column
        for (qsizetype r = 0; r < rows.size(); ++r) {
            insert.reset();
            insert.clearBindings();
            if (!rowIds.isEmpty())
                insert.bindInt64(1, rowIds[r]);
            for (qsizetype c = 0; c < rows[r].size(); ++c) {
                const StoredValue &value = rows[r][c];
                const int index = int(c) + 2;
                if (value.kind == StoredValue::Kind::Integer)
                    insert.bindInt64(index, value.integer);
                else if (value.kind != StoredValue::Kind::Null)
                    insert.bindUtf8(index, value.bytes);
            }
            insert.step();
            for (qsizetype c = 0; c < rows[r].size(); ++c) {
                if (rows[r][c].kind == StoredValue::Kind::Blob)
                    blobs.append({db.lastInsertRowId(), created.columns[c]});
            }
        }
        // Text cast to a blob keeps its bytes, and a blob is stored as it is whatever the column's affinity.
        for (const auto &[rowId, column] : blobs) {
            SqliteStatement update(db, u"UPDATE %1 SET %2 = CAST(%2 AS BLOB) WHERE rowid = ?1"_s.arg(table, column));
            update.bindInt64(1, rowId);
            update.step();
        }
    }
    db.exec(u"COMMIT"_s);
    for (const QString &sql : extraSql)
        db.exec(sql);
}

QString declaredColumns(const engine::DirectoryTable &table)
{
    QStringList columns;
    for (const engine::Column &column : table.columns)
        columns.append(fromLookupText(column.name) + u" TEXT"_s);
    return columns.join(u", "_s);
}

QStringList globSelect(const QString &path, const QString &table, const QString &selected,
                       const QList<ColumnPattern> &likePatterns)
{
    SqliteDatabase db(path, SqliteDatabase::Mode::ReadOnly);
    // The WHERE clause as the program writes it: only the patterns that restrict,
    // each a plain GLOB on its column, so that SQLite may serve a prefix from an
    // index as it does for the program. No ORDER BY: it may change that plan.
    QStringList tests;
    QStringList patterns;
    for (const auto &[column, pattern] : likePatterns) {
        if (matchesEverything(pattern))
            continue;
        patterns.append(likeToGlob(pattern));
        tests.append(u"%1 GLOB ?%2"_s.arg(column).arg(patterns.size()));
    }
    const QString where = tests.isEmpty() ? QString() : u" WHERE "_s + tests.join(u" AND "_s);
    SqliteStatement statement(db, u"SELECT rowid, %1 FROM %2%3"_s.arg(selected, table, where));
    for (qsizetype i = 0; i < patterns.size(); ++i)
        statement.bindText(int(i) + 1, patterns[i]);
    std::vector<std::pair<qint64, QString>> rows;
    while (statement.step())
        rows.emplace_back(statement.int64(0), statement.text(1).value_or(QString()));
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList values;
    for (const auto &row : rows)
        values.append(row.second);
    return values;
}

} // namespace abonentary::test
