#pragma once

#include "core/query_template.h"
#include "core/sqlite_connection.h"

#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace abonentary {

// The row ids of an open result, in table order. A search that keeps every row of
// a table with dense row ids needs no list at all: it is the range itself.
class RowIds {
public:
    void assign(std::vector<qint64> ids);
    void assignRange(qint64 first, qint64 count);
    void clear();
    qint64 size() const { return m_isRange ? m_rangeCount : qint64(m_ids.size()); }
    qint64 at(qint64 index) const { return m_isRange ? m_rangeFirst + index : m_ids[size_t(index)]; }

private:
    std::vector<qint64> m_ids;
    bool m_isRange = false;
    qint64 m_rangeFirst = 0;
    qint64 m_rangeCount = 0;
};

// One directory table opened read-only for one query template: checks the file,
// runs the template's criteria as SQLite statements, and reads rows by id.
class TableConnection {
public:
    TableConnection(const QString &path, const QueryTemplate &queryTemplate);

    // Collects the ids of the rows that match, one pattern per criterion of the
    // template (in the template's order), in table order.
    void select(const QList<QString> &likePatterns, RowIds &ids);
    // The template's columns of one row; empty when the row is gone.
    const std::vector<std::optional<QString>> &row(qint64 rowId);
    void forgetRows();

private:
    SqliteStatement &selectStatement(quint32 mask);

    SqliteDatabase m_db;
    QString m_fileLabel;
    QString m_tableSql;
    QStringList m_criterionColumns;
    QHash<quint32, std::shared_ptr<SqliteStatement>> m_selects;
    SqliteStatement m_rowStatement;

    // The table's row ids as a whole, learnt at the first search for every row:
    // the file is opened immutable, so they cannot change while it is open.
    struct AllRows {
        qint64 first = 0;
        qint64 count = 0;
        bool dense = false;
    };
    std::optional<AllRows> m_allRows;

    // A small direct-mapped cache of the rows on screen.
    struct CachedRow {
        qint64 rowId = -1;
        std::vector<std::optional<QString>> values;
    };
    std::array<CachedRow, 256> m_cache;
};

} // namespace abonentary
