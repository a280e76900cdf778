#include "core/table_builder.h"

#include "core/engine_error.h"
#include "core/table_schema.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

constexpr int kRowsPerInsert = 64;
constexpr int kPageSize = 8192;

SqliteDatabase openNewFile(const QString &path)
{
    if (QFileInfo::exists(path))
        throw EngineError(u"%1: файл уже существует."_s.arg(QFileInfo(path).fileName()));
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
    m_db.exec(u"PRAGMA page_size=%1"_s.arg(kPageSize));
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

void TableBuilder::setSizeLimit(qint64 bytes)
{
    m_db.exec(u"PRAGMA max_page_count=%1"_s.arg(std::max<qint64>(1, bytes / kPageSize)));
}

} // namespace abonentary
