#include "table_writer.h"

#include "csv_reader.h"
#include "pack_error.h"

#include "core/engine_error.h"
#include "core/sqlite_connection.h"
#include "core/table_schema.h"

#include <QFileInfo>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace abonentary::pack {

namespace {

constexpr int kRowsPerInsert = 64;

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
    std::vector<QByteArrayView> header;
    if (!reader.next(header))
        reader.fail(1, u"файл пуст: нет строки заголовка (%1)."_s.arg(layout.columns.join(u',')));
    std::vector<int> target;
    for (const QByteArrayView field : header) {
        const QString name = QString::fromUtf8(field);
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
        columns.append(quotedIdentifier(column) + u" TEXT"_s);
    db.exec(u"CREATE TABLE %1 (%2)"_s.arg(quotedIdentifier(layout.name), columns.join(u", "_s)));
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
        // Many rows a statement: the per-statement work of SQLite is paid once for the lot.
        const auto insertStatement = [&](int rows) {
            const QString row = u"("_s + QStringList(layout.columns.size(), u"?"_s).join(u", "_s) + u")"_s;
            QStringList columns;
            for (const QString &column : layout.columns)
                columns.append(quotedIdentifier(column));
            return SqliteStatement(db, u"INSERT INTO %1 (%2) VALUES %3"_s.arg(quotedIdentifier(layout.name),
                                                                              columns.join(u", "_s),
                                                                              QStringList(rows, row).join(u", "_s)));
        };
        const int columnCount = int(layout.columns.size());
        SqliteStatement batch = insertStatement(kRowsPerInsert);
        // The fields of the rows not inserted yet, so that the last few can go into a shorter statement.
        std::string bytes;
        std::vector<qsizetype> ends; // end of each field in bytes, -1 for a blank value
        const auto bindRows = [&](SqliteStatement &statement) {
            qsizetype begin = 0;
            for (size_t i = 0; i < ends.size(); ++i) {
                if (ends[i] < 0) {
                    statement.bindNull(int(i) + 1);
                    continue;
                }
                statement.bindUtf8Unowned(int(i) + 1, QByteArrayView(bytes.data() + begin, ends[i] - begin));
                begin = ends[i];
            }
        };
        db.exec(u"BEGIN"_s);
        std::vector<QByteArrayView> fields;
        std::vector<QByteArrayView> ordered(target.size());
        while (reader.next(fields)) {
            if (fields.size() != target.size())
                reader.fail(reader.recordLine(),
                            u"полей в записи %1, а в заголовке %2."_s.arg(fields.size()).arg(target.size()));
            for (size_t i = 0; i < fields.size(); ++i)
                ordered[size_t(target[i])] = fields[i];
            for (const QByteArrayView field : ordered) {
                if (field.isEmpty()) {
                    ends.push_back(-1);
                } else {
                    bytes.append(field.data(), size_t(field.size()));
                    ends.push_back(qsizetype(bytes.size()));
                }
            }
            ++rows;
            if (ends.size() == size_t(kRowsPerInsert * columnCount)) {
                bindRows(batch);
                batch.step();
                batch.reset();
                bytes.clear();
                ends.clear();
            }
        }
        if (!ends.empty()) {
            SqliteStatement tail = insertStatement(int(ends.size()) / columnCount);
            bindRows(tail);
            tail.step();
        }
        db.exec(u"COMMIT"_s);
        for (const QString &column : layout.indexedColumns)
            db.exec(u"CREATE INDEX %1 ON %2 (%3)"_s.arg(quotedIdentifier(layout.name + u'_' + column),
                                                        quotedIdentifier(layout.name), quotedIdentifier(column)));
        db.close();
    } catch (const EngineError &error) {
        throw PackError(error.message());
    }
    return rows;
}

} // namespace abonentary::pack
