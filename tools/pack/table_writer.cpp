#include "table_writer.h"

#include "csv_reader.h"
#include "pack_error.h"

#include "core/engine_error.h"
#include "core/sqlite_connection.h"

#include <QFileInfo>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace abonentary::pack {

namespace {

QString quoted(const QString &name)
{
    return u"\""_s + name + u"\""_s;
}

int columnIndex(const TableLayout &layout, const QString &name)
{
    for (qsizetype i = 0; i < layout.columns.size(); ++i) {
        if (layout.columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

// Where each CSV field goes: the index of its table column.
std::vector<int> mapHeader(const TableLayout &layout, CsvReader &reader)
{
    QStringList header;
    if (!reader.next(header))
        reader.fail(1, u"файл пуст: нет строки заголовка (%1)."_s.arg(layout.columns.join(u',')));
    std::vector<int> target;
    for (const QString &name : header) {
        const int index = columnIndex(layout, name);
        if (index < 0)
            reader.fail(reader.recordLine(), u"неизвестный столбец «%1» в заголовке; нужны столбцы %2."_s.arg(
                                                 name, layout.columns.join(u',')));
        if (std::find(target.begin(), target.end(), index) != target.end())
            reader.fail(reader.recordLine(), u"столбец «%1» повторяется в заголовке."_s.arg(name));
        target.push_back(index);
    }
    for (int column = 0; column < layout.columns.size(); ++column) {
        if (std::find(target.begin(), target.end(), column) == target.end())
            reader.fail(reader.recordLine(), u"в заголовке нет столбца «%1»; нужны столбцы %2."_s.arg(
                                                 layout.columns[column], layout.columns.join(u',')));
    }
    return target;
}

void createTable(SqliteDatabase &db, const TableLayout &layout)
{
    QStringList columns;
    for (const QString &column : layout.columns)
        columns.append(quoted(column) + u" TEXT"_s);
    db.exec(u"CREATE TABLE %1 (%2)"_s.arg(quoted(layout.name), columns.join(u", "_s)));
}

SqliteDatabase openNewFile(const QString &path)
{
    if (QFileInfo::exists(path))
        throw PackError(u"%1: файл уже существует."_s.arg(QFileInfo(path).fileName()));
    return SqliteDatabase(path, SqliteDatabase::Mode::Create);
}

} // namespace

qint64 buildTableFromCsv(const TableLayout &layout, const QString &csvPath, const QString &tablePath)
{
    CsvReader reader(csvPath);
    const std::vector<int> target = mapHeader(layout, reader);
    qint64 rows = 0;
    try {
        SqliteDatabase db = openNewFile(tablePath);
        // A new file nobody else sees yet: a crash only loses the file being built.
        db.exec(u"PRAGMA synchronous=OFF"_s);
        db.exec(u"PRAGMA journal_mode=MEMORY"_s);
        createTable(db, layout);
        QStringList placeholders;
        QStringList columns;
        for (const QString &column : layout.columns) {
            columns.append(quoted(column));
            placeholders.append(u"?"_s);
        }
        db.exec(u"BEGIN"_s);
        SqliteStatement insert(db, u"INSERT INTO %1 (%2) VALUES (%3)"_s.arg(quoted(layout.name), columns.join(u", "_s),
                                                                            placeholders.join(u", "_s)));
        QStringList fields;
        while (reader.next(fields)) {
            if (fields.size() != qsizetype(target.size()))
                reader.fail(reader.recordLine(),
                            u"полей в записи %1, а в заголовке %2."_s.arg(fields.size()).arg(target.size()));
            for (qsizetype i = 0; i < fields.size(); ++i) {
                const int parameter = target[size_t(i)] + 1;
                if (fields[i].isEmpty())
                    insert.bindNull(parameter);
                else
                    insert.bindText(parameter, fields[i]);
            }
            insert.step();
            insert.reset();
            ++rows;
        }
        db.exec(u"COMMIT"_s);
        for (const QString &column : layout.indexedColumns)
            db.exec(u"CREATE INDEX %1 ON %2 (%3)"_s.arg(quoted(layout.name + u'_' + column), quoted(layout.name),
                                                        quoted(column)));
        db.close();
    } catch (const EngineError &error) {
        throw PackError(error.message());
    }
    return rows;
}

} // namespace abonentary::pack
