#include "support/table_fixture.h"

#include "core/sqlite_connection.h"

using namespace Qt::StringLiterals;

namespace abonentary::test {

void writeTable(const QString &path, const QString &table, const QString &columns, const QList<FixtureRow> &rows,
                const QStringList &extraSql, const QList<qint64> &rowIds)
{
    SqliteDatabase db(path, SqliteDatabase::Mode::Create);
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

    db.exec(u"BEGIN"_s);
    {
        SqliteStatement insert(
            db, u"INSERT INTO %1(rowid, %2) VALUES(%3)"_s.arg(table, names.join(u", "_s), places.join(u", "_s)));
        for (qsizetype r = 0; r < rows.size(); ++r) {
            insert.reset();
            insert.clearBindings();
            if (!rowIds.isEmpty())
                insert.bindInt64(1, rowIds[r]);
            for (qsizetype c = 0; c < rows[r].size(); ++c) {
                if (rows[r][c])
                    insert.bindText(int(c) + 2, *rows[r][c]);
            }
            insert.step();
        }
    }
    db.exec(u"COMMIT"_s);
    for (const QString &sql : extraSql)
        db.exec(sql);
}

} // namespace abonentary::test
