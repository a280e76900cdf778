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

SqliteDatabase openNewFile(const QString &path)
{
    if (QFileInfo::exists(path))
        throw PackError(u"%1: файл уже существует."_s.arg(QFileInfo(path).fileName()));
    return SqliteDatabase(path, SqliteDatabase::Mode::Create);
}

} // namespace

TableBuilder::TableBuilder(const TableLayout &layout, const QString &tablePath, const QStringList &orderedColumns)
    : m_layout(layout), m_orderedColumns(orderedColumns), m_db(openNewFile(tablePath))
{
    // A new file nobody else sees yet: a crash only loses the file being built.
    m_db.exec(u"PRAGMA synchronous=OFF"_s);
    m_db.exec(u"PRAGMA journal_mode=MEMORY"_s);
    // Twice SQLite's default: half the reads and writes of pages while the indexes are built,
    // for a tenth less time in all; every SQLite 3 reader opens such a file.
    m_db.exec(u"PRAGMA page_size=8192"_s);
    QStringList columns;
    for (const QString &column : m_layout.columns)
        columns.append(quotedIdentifier(column) + u" TEXT"_s);
    m_db.exec(u"CREATE TABLE %1 (%2)"_s.arg(quotedIdentifier(m_layout.name), columns.join(u", "_s)));
    for (const QString &column : m_layout.indexedColumns) {
        if (m_orderedColumns.contains(column))
            createIndex(column);
    }
    m_batch = insertStatement(kRowsPerInsert);
    m_bytes.reserve(4096);
    m_ends.reserve(size_t(kRowsPerInsert * columnCount()));
    m_db.exec(u"BEGIN"_s);
}

// Many rows a statement: the per-statement work of SQLite is paid once for the lot.
SqliteStatement TableBuilder::insertStatement(int rows)
{
    const QString row = u"("_s + QStringList(m_layout.columns.size(), u"?"_s).join(u", "_s) + u")"_s;
    QStringList columns;
    for (const QString &column : m_layout.columns)
        columns.append(quotedIdentifier(column));
    return SqliteStatement(m_db, u"INSERT INTO %1 (%2) VALUES %3"_s.arg(quotedIdentifier(m_layout.name),
                                                                        columns.join(u", "_s),
                                                                        QStringList(rows, row).join(u", "_s)));
}

void TableBuilder::bindPending(SqliteStatement &statement)
{
    qsizetype begin = 0;
    for (size_t i = 0; i < m_ends.size(); ++i) {
        if (m_ends[i] < 0) {
            statement.bindNull(int(i) + 1);
            continue;
        }
        statement.bindUtf8Unowned(int(i) + 1, QByteArrayView(m_bytes.data() + begin, m_ends[i] - begin));
        begin = m_ends[i];
    }
}

void TableBuilder::addRow(std::span<const QByteArrayView> fields)
{
    Q_ASSERT(fields.size() == size_t(columnCount()));
    for (const QByteArrayView field : fields) {
        if (field.isEmpty()) {
            m_ends.push_back(-1);
        } else {
            m_bytes.append(field.data(), size_t(field.size()));
            m_ends.push_back(qsizetype(m_bytes.size()));
        }
    }
    ++m_rows;
    if (m_ends.size() == size_t(kRowsPerInsert * columnCount())) {
        bindPending(m_batch);
        m_batch.step();
        m_batch.reset();
        m_bytes.clear();
        m_ends.clear();
    }
}

void TableBuilder::createIndex(const QString &column)
{
    m_db.exec(u"CREATE INDEX %1 ON %2 (%3)"_s.arg(quotedIdentifier(m_layout.name + u'_' + column),
                                                  quotedIdentifier(m_layout.name), quotedIdentifier(column)));
}

qint64 TableBuilder::finish()
{
    if (!m_ends.empty()) {
        SqliteStatement tail = insertStatement(int(m_ends.size()) / columnCount());
        bindPending(tail);
        tail.step();
    }
    m_batch = SqliteStatement();
    m_db.exec(u"COMMIT"_s);
    for (const QString &column : m_layout.indexedColumns) {
        if (!m_orderedColumns.contains(column))
            createIndex(column);
    }
    m_db.close();
    return m_rows;
}

qint64 buildTableFromCsv(const TableLayout &layout, const QString &csvPath, const QString &tablePath)
{
    CsvReader reader(csvPath);
    const std::vector<int> target = mapHeader(layout, reader);
    try {
        TableBuilder table(layout, tablePath);
        std::vector<QByteArrayView> fields;
        std::vector<QByteArrayView> ordered(target.size());
        while (reader.next(fields)) {
            if (fields.size() != target.size())
                reader.fail(reader.recordLine(),
                            u"полей в записи %1, а в заголовке %2."_s.arg(fields.size()).arg(target.size()));
            for (size_t i = 0; i < fields.size(); ++i)
                ordered[size_t(target[i])] = fields[i];
            table.addRow(ordered);
        }
        return table.finish();
    } catch (const EngineError &error) {
        throw PackError(error.message());
    }
}

} // namespace abonentary::pack
