#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace abonentary {

class RowSource;

// The rows of one result, read away from the window that shows it: by a worker
// that prints them, on a connection of its own or from a copy, so the window's
// own result stays free for the window. One thread at a time reads it.
class ResultRows {
public:
    virtual ~ResultRows();
    virtual qint64 rowCount() const = 0;
    // Column names match without regard to letter case; -1 when unknown.
    virtual int columnIndex(const QString &name) const = 0;
    // Nullopt stands for Null. Raises EngineError when the table cannot be read.
    virtual std::optional<QString> value(qint64 row, int column) = 0;
};

// Rows held in memory: a copy of a small result (the phone book), or rows a test makes.
class CopiedRows : public ResultRows {
public:
    using Row = std::vector<std::optional<QString>>;
    CopiedRows(QStringList columns, std::vector<Row> rows);
    // Every row of an open source as it is now; an inactive source gives none.
    static CopiedRows copyOf(const RowSource &source);

    qint64 rowCount() const override { return qint64(m_rows.size()); }
    int columnIndex(const QString &name) const override;
    std::optional<QString> value(qint64 row, int column) override;

private:
    QStringList m_columns;
    std::vector<Row> m_rows;
};

} // namespace abonentary
