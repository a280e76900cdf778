#pragma once

#include "core/engine_adapter.h"
#include "core/file_signature.h"
#include "core/row_ids.h"
#include "core/sqlite_database.h"
#include "engine/table.h"

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace abonentary {

struct SelectObserver {
    qint64 firstRowsWanted = 0;
    std::function<void(const RowIds &firstRows)> firstRows;
};

// One directory table opened read-only for one query template: checks the file,
// runs the template's criteria as SQLite statements, and reads rows by id.
class TableConnection {
public:
    TableConnection(const QString &path, const QueryTemplate &queryTemplate);

    // Collects the ids of the rows that match, one pattern per criterion of the
    // template (in the template's order), in table order. When the rows arrive in
    // table order, `firstRows` (if set) is told the first `firstRowsWanted` ids as
    // soon as they are known. An interrupt raises EngineError.
    void select(const QList<QString> &likePatterns, RowIds &ids, const SelectObserver &observer = SelectObserver());
    // Calls `visit` for every row that matches, in table order, with the template's
    // columns as SQLite holds them (UTF-8; a null view for NULL), from one statement.
    // Answers the number of rows.
    using RowVisitor = std::function<void(const QByteArrayView *values, int count)>;
    qint64 forEachRow(const QList<QString> &likePatterns, const RowVisitor &visit);
    // Stops the statement or the scan running on this connection; safe from
    // another thread. Holds until clearInterrupt().
    void interrupt();
    // Readies the connection for the next search after an interrupt.
    void clearInterrupt();
    // The template's columns of one row; empty when the row is gone.
    const std::vector<std::optional<QString>> &row(qint64 rowId);
    void forgetRows();
    QString path() const { return m_db.path(); }

private:
    struct Select {
        SqliteStatement statement;
        bool tableOrder = false; // rows arrive by row id
    };
    Select &selectStatement(quint32 mask);
    quint32 restrictingMask(const QList<QString> &likePatterns) const;
    void bindPatterns(SqliteStatement &statement, const QList<QString> &likePatterns, quint32 mask);
    QString whereClause(quint32 mask) const;
    void learnRowIds();
    // Serves the criteria that begin with a wildcard from columns held in memory
    // (ColumnCache); false when there are none, or when a column does not fit.
    bool selectByScan(const QList<QString> &likePatterns, RowIds &ids);
    // Before a column is read in for its first search, or every row is counted: the first rows from SQLite.
    void showFirstRowsEarly(const QList<QString> &likePatterns, quint32 mask, const SelectObserver &observer);

    SqliteDatabase m_db;
    engine::CheckedTable m_checked;           // the table as the template needs it, in SQL text
    std::optional<FileSignature> m_signature; // of the file as it was opened
    std::stop_source m_stop;
    QString m_fileLabel;
    QString m_tableSql;
    QStringList m_criterionColumns;
    QHash<quint32, std::shared_ptr<Select>> m_selects;
    QHash<quint32, std::shared_ptr<engine::Statement>> m_rowScans;
    QHash<quint32, std::shared_ptr<SqliteStatement>> m_earlyScans;
    SqliteStatement m_rowStatement;

    // The table's row ids as a whole, learnt at the first search for every row:
    // the file is opened immutable, so they cannot change while it is open.
    struct AllRows {
        qint64 first = 0;
        qint64 last = 0;
        qint64 count = -1; // counted at the first search for every row
    };
    std::optional<AllRows> m_allRows;

    // A small direct-mapped cache of the rows on screen.
    struct CachedRow {
        std::optional<qint64> rowId; // none while the slot is empty: any 64-bit value can be a row id
        std::vector<std::optional<QString>> values;
    };
    std::array<CachedRow, 256> m_cache;
};

} // namespace abonentary
