#pragma once

#include "core/sqlite_database.h"
#include "core/table_layout.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <span>
#include <string>
#include <vector>

namespace abonentary {

// Builds a new table file row by row: the table with every column TEXT, the rows
// in the order given, then the indexes. Raises EngineError when SQLite fails or
// the file exists already.
class TableBuilder {
public:
    // `orderedColumns` names indexed columns whose values arrive already in the
    // index's order (byte order, blanks first): their indexes are made before the
    // rows and grow at their end, which costs less than sorting every key afterwards.
    // Any other order still makes the same index, only slower.
    TableBuilder(const TableLayout &layout, const QString &tablePath, const QStringList &orderedColumns = {});
    TableBuilder(const TableBuilder &) = delete;
    TableBuilder &operator=(const TableBuilder &) = delete;

    int columnCount() const { return int(m_layout.columns.size()); }
    // One row, its fields in the layout's column order as UTF-8; an empty field is
    // stored as NULL. The bytes are copied.
    void addRow(std::span<const QByteArrayView> fields);
    // Stores the rows not yet written, makes the remaining indexes and closes the
    // file. Returns the number of rows.
    qint64 finish();
    // Refuses to grow the file past `bytes`: the write that would is refused with an EngineError.
    void setSizeLimit(qint64 bytes);

private:
    SqliteStatement insertStatement(int rows);
    void bindPending(SqliteStatement &statement);
    void createIndex(const QString &column);

    TableLayout m_layout;
    QStringList m_orderedColumns;
    SqliteDatabase m_db;
    SqliteStatement m_batch;
    // The fields of the rows not inserted yet, so that the last few can go into a shorter statement.
    std::string m_bytes;
    std::vector<qsizetype> m_ends; // end of each field in m_bytes, -1 for a blank value
    qint64 m_rows = 0;
};

} // namespace abonentary
