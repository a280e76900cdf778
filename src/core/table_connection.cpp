#include "core/table_connection.h"

#include "core/engine_error.h"

#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

QString quoted(const QString &identifier)
{
    QString escaped = identifier;
    escaped.replace(u'"', u"\"\""_s);
    return u'"' + escaped + u'"';
}

} // namespace

void RowIds::assign(std::vector<qint64> ids)
{
    m_ids = std::move(ids);
    m_isRange = false;
}

void RowIds::assignRange(qint64 first, qint64 count)
{
    m_ids.clear();
    m_ids.shrink_to_fit();
    m_isRange = true;
    m_rangeFirst = first;
    m_rangeCount = count;
}

void RowIds::clear()
{
    m_ids.clear();
    m_ids.shrink_to_fit();
    m_isRange = false;
    m_rangeCount = 0;
}

TableConnection::TableConnection(const QString &path, const QueryTemplate &queryTemplate)
    : m_db(path, SqliteDatabase::Mode::ReadOnly), m_fileLabel(QFileInfo(path).fileName())
{
    const QString table = queryTemplate.tableName();
    const QString notOurs = u"Файл «%1» не является таблицей справочника: %2."_s;

    // The file must hold an ordinary table of that name; a view or a virtual table is not ours.
    SqliteStatement schema(m_db, u"SELECT type, name, sql FROM sqlite_schema WHERE name = ?1 COLLATE NOCASE"_s);
    schema.bindText(1, table);
    if (!schema.step())
        throw EngineError(notOurs.arg(m_fileLabel, u"в нем нет таблицы «%1»"_s.arg(table)));
    const QString sql = schema.text(2).value_or(QString());
    if (schema.text(0) != u"table"_s || sql.startsWith(u"CREATE VIRTUAL"_s, Qt::CaseInsensitive))
        throw EngineError(notOurs.arg(m_fileLabel, u"«%1» не является обычной таблицей"_s.arg(table)));
    m_tableSql = quoted(table);

    QStringList present;
    SqliteStatement info(m_db, u"SELECT name FROM pragma_table_info(?1)"_s);
    info.bindText(1, table);
    while (info.step())
        present.append(info.text(0).value_or(QString()));
    auto requireColumn = [&](const QString &column) {
        const bool found = std::any_of(present.cbegin(), present.cend(), [&](const QString &name) {
            return name.compare(column, Qt::CaseInsensitive) == 0;
        });
        if (!found)
            throw EngineError(u"В таблице «%1» нет поля «%2»."_s.arg(m_fileLabel, column));
    };
    for (const QString &column : queryTemplate.columns())
        requireColumn(column);
    for (const LikeCriterion &criterion : queryTemplate.criteria()) {
        requireColumn(criterion.column);
        m_criterionColumns.append(criterion.column);
    }

    QStringList selected;
    for (const QString &column : queryTemplate.columns())
        selected.append(quoted(column));
    try {
        m_rowStatement = SqliteStatement(m_db, u"SELECT %1 FROM %2 WHERE rowid = ?1"_s.arg(selected.join(u", "_s),
                                                                                              m_tableSql));
    } catch (const EngineError &) {
        // A WITHOUT ROWID table has no row order of its own.
        throw EngineError(notOurs.arg(m_fileLabel, u"у таблицы нет порядка строк"_s));
    }
}

SqliteStatement &TableConnection::selectStatement(quint32 mask)
{
    auto found = m_selects.find(mask);
    if (found != m_selects.end())
        return **found;
    // Each criterion that restricts anything is one GLOB test; the others are left
    // out, which is what lets a blank value pass a "%" criterion.
    QStringList tests;
    for (int i = 0; i < m_criterionColumns.size(); ++i) {
        if (mask & (1u << i))
            tests.append(u"%1 GLOB ?%2"_s.arg(quoted(m_criterionColumns[i])).arg(i + 1));
    }
    QString sql = u"SELECT rowid FROM "_s + m_tableSql;
    if (!tests.isEmpty())
        sql += u" WHERE "_s + tests.join(u" AND "_s);
    auto statement = std::make_shared<SqliteStatement>(m_db, sql);
    m_selects.insert(mask, statement);
    return *statement;
}

void TableConnection::select(const QList<QString> &likePatterns, RowIds &ids)
{
    quint32 mask = 0;
    for (int i = 0; i < likePatterns.size(); ++i) {
        if (!matchesEverything(likePatterns[i]))
            mask |= 1u << i;
    }

    if (mask == 0) {
        // Every row: when the row ids are dense, the range says it all.
        if (!m_allRows) {
            // Three statements, not one: min and max come from the ends of the tree and a
            // lone count(*) is counted page by page; together they would scan every row.
            auto single = [this](const QString &sql) {
                SqliteStatement statement(m_db, sql.arg(m_tableSql));
                return statement.step() ? statement.int64(0) : 0;
            };
            AllRows all;
            all.first = single(u"SELECT min(rowid) FROM %1"_s);
            const qint64 last = single(u"SELECT max(rowid) FROM %1"_s);
            all.count = single(u"SELECT count(*) FROM %1"_s);
            all.dense = all.count > 0 && last - all.first + 1 == all.count;
            m_allRows = all;
        }
        if (m_allRows->count == 0) {
            ids.clear();
            return;
        }
        if (m_allRows->dense) {
            ids.assignRange(m_allRows->first, m_allRows->count);
            return;
        }
    }

    SqliteStatement &statement = selectStatement(mask);
    statement.reset();
    statement.clearBindings();
    for (int i = 0; i < likePatterns.size(); ++i) {
        if (mask & (1u << i))
            statement.bindText(i + 1, likeToGlob(likePatterns[i]));
    }
    std::vector<qint64> found;
    while (statement.step())
        found.push_back(statement.int64(0));
    statement.reset();
    // An index delivers rows in its own order; the result keeps the table's.
    if (!std::is_sorted(found.begin(), found.end()))
        std::sort(found.begin(), found.end());
    ids.assign(std::move(found));
}

const std::vector<std::optional<QString>> &TableConnection::row(qint64 rowId)
{
    CachedRow &slot = m_cache[size_t(rowId) % m_cache.size()];
    if (slot.rowId == rowId)
        return slot.values;
    slot.rowId = -1;
    slot.values.clear();
    m_rowStatement.reset();
    m_rowStatement.bindInt64(1, rowId);
    if (m_rowStatement.step()) {
        const int count = m_rowStatement.columnCount();
        slot.values.reserve(size_t(count));
        for (int i = 0; i < count; ++i) {
            // Blank is one thing: an empty text reads as Null, as a NULL does.
            std::optional<QString> value = m_rowStatement.text(i);
            if (value && value->isEmpty())
                value.reset();
            slot.values.push_back(std::move(value));
        }
        slot.rowId = rowId;
    }
    m_rowStatement.reset();
    return slot.values;
}

void TableConnection::forgetRows()
{
    for (CachedRow &slot : m_cache) {
        slot.rowId = -1;
        slot.values.clear();
    }
}

} // namespace abonentary
