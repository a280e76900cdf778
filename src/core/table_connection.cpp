#include "core/table_connection.h"

#include "core/column_cache.h"
#include "core/engine_adapter.h"
#include "core/engine_error.h"
#include "core/table_schema.h"
#include "core/text_column.h"

#include <QFileInfo>

#include <algorithm>
#include <bit>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

// Runs `steps` over a bound statement. The statement is reset afterwards, and when a step throws, the ids
// collected so far are dropped, so that no half result is ever kept.
template <typename Steps>
void collectRows(SqliteStatement &statement, RowIds &ids, Steps steps)
{
    try {
        steps();
    } catch (...) {
        statement.reset();
        ids.clear();
        throw;
    }
    statement.reset();
}

} // namespace

TableConnection::TableConnection(const QString &path, const QueryTemplate &queryTemplate)
    : m_db(path, SqliteDatabase::Mode::ReadOnly), m_signature(fileSignature(path)),
      m_fileLabel(QFileInfo(path).fileName())
{
    m_checked = asEngineErrors(
        [&] { return engine::checkTable(m_db.lean(), queryTemplate.parsed(), m_fileLabel.toStdString()); });
    m_tableSql = QString::fromStdString(m_checked.tableSql);
    for (const std::u16string &column : m_checked.criterionColumns)
        m_criterionColumns.append(fromLookupText(column));
    m_rowStatement = SqliteStatement(asEngineErrors([&] {
        return engine::prepareInRowOrder(m_db.lean(), m_checked,
                                         "SELECT " + m_checked.selectedColumns + " FROM " + m_checked.tableSql +
                                             " WHERE rowid = ?1");
    }));
}

QString TableConnection::whereClause(quint32 mask) const
{
    return QString::fromStdString(engine::whereClause(m_checked, mask));
}

TableConnection::Select &TableConnection::selectStatement(quint32 mask)
{
    auto found = m_selects.find(mask);
    if (found != m_selects.end())
        return **found;
    const QString where = whereClause(mask);
    auto select = std::make_shared<Select>();
    select->statement = SqliteStatement(m_db, u"SELECT rowid FROM "_s + m_tableSql + where);
    // A plan that walks the table itself delivers the rows by id; one through an index does not.
    SqliteStatement plan(m_db, u"EXPLAIN QUERY PLAN SELECT rowid FROM "_s + m_tableSql + where);
    select->tableOrder = true;
    while (plan.step()) {
        if (plan.text(3).value_or(QString()).contains(u"INDEX"_s, Qt::CaseInsensitive))
            select->tableOrder = false;
    }
    m_selects.insert(mask, select);
    return *select;
}

quint32 TableConnection::restrictingMask(const QList<QString> &likePatterns) const
{
    return engine::restrictingMask(lookupTexts(likePatterns));
}

void TableConnection::bindPatterns(SqliteStatement &statement, const QList<QString> &likePatterns, quint32 mask)
{
    asEngineErrors([&] { engine::bindPatterns(statement.lean(), lookupTexts(likePatterns), mask); });
}

void TableConnection::learnRowIds()
{
    if (m_allRows)
        return;
    // Separate statements: min and max come from the ends of the tree; together
    // with a count they would scan every row.
    auto single = [this](const QString &sql) {
        SqliteStatement statement(m_db, sql.arg(m_tableSql));
        return statement.step() ? statement.int64(0) : 0;
    };
    AllRows all;
    all.first = single(u"SELECT min(rowid) FROM %1"_s);
    all.last = single(u"SELECT max(rowid) FROM %1"_s);
    m_allRows = all;
}

bool TableConnection::selectByScan(const QList<QString> &likePatterns, RowIds &ids)
{
    struct Scanned {
        std::shared_ptr<const TextColumn> column;
        ValueHits hits;
    };
    ids.clear();
    std::vector<Scanned> scanned;
    QList<QString> others = likePatterns;
    const std::stop_token stop = m_stop.get_token();
    for (int i = 0; i < likePatterns.size(); ++i) {
        const std::optional<ContainsPattern> pattern = ContainsPattern::compile(likePatterns[i]);
        if (!pattern || !m_signature)
            continue;
        const QString column = m_criterionColumns[i];
        std::shared_ptr<const TextColumn> data = ColumnCache::instance().column(
            m_db.path(), *m_signature, column,
            [&](qint64 maxBytes) {
                return TextColumn::load(m_db, m_tableSql, quotedIdentifier(column), maxBytes, stop);
            },
            stop);
        if (!data)
            return false;
        ValueHits hits = data->match(*pattern, stop);
        scanned.push_back({std::move(data), std::move(hits)});
        others[i] = u"%"_s;
    }
    if (scanned.empty())
        return false;

    const auto matchesAt = [&](qint64 row) {
        return std::all_of(scanned.begin(), scanned.end(),
                           [&](const Scanned &s) { return s.hits.test(s.column->valueAt(row)); });
    };
    const TextColumn &first = *scanned.front().column;
    ids.beginCollecting(m_allRows->first, m_allRows->last);
    if (std::none_of(scanned.begin(), scanned.end(), [](const Scanned &s) { return s.hits.none(); })) {
        const quint32 otherMask = restrictingMask(others);
        if (otherMask == 0 && scanned.size() == 1) {
            const bool finished = first.forEachWordIn(scanned.front().hits, stop, [&](qint64 row, quint64 bits) {
                if (first.isDense()) {
                    ids.addWord(first.rowIdAt(row), bits);
                    return;
                }
                for (; bits != 0; bits &= bits - 1)
                    ids.add(first.rowIdAt(row + std::countr_zero(bits)));
            });
            if (!finished) {
                ids.clear();
                throw SearchCancelled();
            }
        } else if (otherMask == 0) {
            const qint64 rows = first.rowCount();
            for (qint64 row = 0; row < rows; ++row) {
                if ((row & 0xFFFF) == 0 && stop.stop_requested()) {
                    ids.clear();
                    throw SearchCancelled();
                }
                if (matchesAt(row))
                    ids.add(first.rowIdAt(row));
            }
        } else {
            // The other criteria as SQLite serves them, each row then checked against the columns.
            SqliteStatement &statement = selectStatement(otherMask).statement;
            bindPatterns(statement, others, otherMask);
            collectRows(statement, ids, [&] {
                while (statement.step()) {
                    const qint64 id = statement.int64(0);
                    const qint64 row = first.rowOf(id);
                    if (row >= 0 && matchesAt(row))
                        ids.add(id);
                }
            });
        }
    }
    ids.finishCollecting();
    return true;
}

void TableConnection::showFirstRowsEarly(const QList<QString> &likePatterns, quint32 mask,
                                         const SelectObserver &observer)
{
    // Reading a whole column, or counting every row, takes seconds at ten million
    // rows. The result comes in table order, so SQLite over the first rows alone
    // gives the first screen meanwhile, at the cost of reading those rows twice.
    constexpr qint64 EarlyRows = 1 << 16;
    bool slowStart = mask == 0 && m_allRows->count < 0;
    for (int i = 0; i < likePatterns.size() && !slowStart; ++i) {
        slowStart = (mask & (1u << i)) && m_signature && ContainsPattern::compile(likePatterns[i]) &&
                    !ColumnCache::instance().answersAtOnce(m_db.path(), *m_signature, m_criterionColumns[i]);
    }
    if (!slowStart)
        return;
    auto found = m_earlyScans.find(mask);
    if (found == m_earlyScans.end()) {
        // Parameters beyond the criteria's own numbers (at most 32 of them) bound the row ids.
        const QString where = whereClause(mask);
        found = m_earlyScans.insert(
            mask, std::make_shared<SqliteStatement>(
                      m_db, u"SELECT rowid FROM %1%2 %3 rowid BETWEEN ?33 AND ?34 ORDER BY rowid LIMIT ?35"_s.arg(
                                m_tableSql, where, where.isEmpty() ? u"WHERE"_s : u"AND"_s)));
    }
    SqliteStatement &statement = **found;
    bindPatterns(statement, likePatterns, mask);
    // In unsigned arithmetic: the ids may span the whole 64-bit range.
    const quint64 span = std::min(quint64(m_allRows->last) - quint64(m_allRows->first), quint64(EarlyRows - 1));
    statement.bindInt64(33, m_allRows->first);
    statement.bindInt64(34, qint64(quint64(m_allRows->first) + span));
    statement.bindInt64(35, observer.firstRowsWanted);
    RowIds head;
    head.beginCollecting(m_allRows->first, m_allRows->last);
    try {
        while (statement.step())
            head.add(statement.int64(0));
    } catch (...) {
        statement.reset();
        throw;
    }
    statement.reset();
    head.finishCollecting();
    if (head.size() > 0)
        observer.firstRows(head);
}

void TableConnection::select(const QList<QString> &likePatterns, RowIds &ids, const SelectObserver &observer)
{
    const quint32 mask = restrictingMask(likePatterns);
    learnRowIds();
    if (observer.firstRows && observer.firstRowsWanted > 0)
        showFirstRowsEarly(likePatterns, mask, observer);
    if (mask != 0 && selectByScan(likePatterns, ids))
        return;
    if (mask == 0) {
        // Every row: when the row ids are dense, the range says it all.
        if (m_allRows->count < 0) {
            SqliteStatement count(m_db, u"SELECT count(*) FROM %1"_s.arg(m_tableSql));
            m_allRows->count = count.step() ? count.int64(0) : 0;
        }
        if (m_allRows->count == 0) {
            ids.clear();
            return;
        }
        // In unsigned arithmetic: the ids may span the whole 64-bit range.
        if (quint64(m_allRows->last) - quint64(m_allRows->first) == quint64(m_allRows->count - 1)) {
            ids.assignRange(m_allRows->first, m_allRows->count);
            if (observer.firstRows)
                observer.firstRows(ids.head(observer.firstRowsWanted));
            return;
        }
    }

    Select &select = selectStatement(mask);
    SqliteStatement &statement = select.statement;
    bindPatterns(statement, likePatterns, mask);
    ids.beginCollecting(m_allRows->first, m_allRows->last);
    collectRows(statement, ids, [&] {
        qint64 found = 0;
        const bool tellFirst = observer.firstRows && select.tableOrder && observer.firstRowsWanted > 0;
        std::vector<qint64> first;
        while (statement.step()) {
            const qint64 id = statement.int64(0);
            ids.add(id);
            if (tellFirst && found < observer.firstRowsWanted) {
                first.push_back(id);
                if (qint64(first.size()) == observer.firstRowsWanted) {
                    RowIds head;
                    head.beginCollecting(m_allRows->first, m_allRows->last);
                    for (qint64 value : first)
                        head.add(value);
                    head.finishCollecting();
                    observer.firstRows(head);
                }
            }
            ++found;
        }
    });
    ids.finishCollecting();
}

qint64 TableConnection::forEachRow(const QList<QString> &likePatterns, const RowVisitor &visit)
{
    const quint32 mask = restrictingMask(likePatterns);
    auto found = m_rowScans.find(mask);
    if (found == m_rowScans.end()) {
        found = m_rowScans.insert(mask, std::make_shared<engine::Statement>(asEngineErrors(
                                            [&] { return engine::prepareRowScan(m_db.lean(), m_checked, mask); })));
    }
    std::vector<QByteArrayView> values;
    return asEngineErrors([&] {
        return engine::scanRows(**found, lookupTexts(likePatterns), mask, [&](const std::string_view *row, int count) {
            values.resize(size_t(count));
            for (int i = 0; i < count; ++i)
                values[size_t(i)] = QByteArrayView(row[i].data(), qsizetype(row[i].size()));
            visit(values.data(), count);
        });
    });
}

void TableConnection::interrupt()
{
    m_stop.request_stop();
    m_db.interrupt();
}

void TableConnection::clearInterrupt()
{
    if (m_stop.stop_requested())
        m_stop = std::stop_source();
}

const std::vector<std::optional<QString>> &TableConnection::row(qint64 rowId)
{
    CachedRow &slot = m_cache[size_t(rowId) % m_cache.size()];
    if (slot.rowId == rowId)
        return slot.values;
    slot.rowId.reset();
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
        slot.rowId.reset();
        slot.values.clear();
    }
}

} // namespace abonentary
