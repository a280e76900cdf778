#include "core/result_rows.h"

#include "core/row_source.h"

namespace abonentary {

ResultRows::~ResultRows() = default;

CopiedRows::CopiedRows(QStringList columns, std::vector<Row> rows)
    : m_columns(std::move(columns)), m_rows(std::move(rows))
{
}

CopiedRows CopiedRows::copyOf(const RowSource &source)
{
    QStringList columns;
    std::vector<Row> rows;
    if (source.isActive()) {
        for (int column = 0; column < source.columnCount(); ++column)
            columns.append(source.columnName(column));
        rows.reserve(size_t(source.rowCount()));
        for (int row = 0; row < source.rowCount(); ++row) {
            Row values;
            values.reserve(size_t(columns.size()));
            for (int column = 0; column < columns.size(); ++column)
                values.push_back(source.valueAt(row, column));
            rows.push_back(std::move(values));
        }
    }
    return CopiedRows(std::move(columns), std::move(rows));
}

int CopiedRows::columnIndex(const QString &name) const
{
    for (qsizetype column = 0; column < m_columns.size(); ++column) {
        if (m_columns.at(column).compare(name, Qt::CaseInsensitive) == 0)
            return int(column);
    }
    return -1;
}

std::optional<QString> CopiedRows::value(qint64 row, int column)
{
    if (row < 0 || row >= rowCount() || column < 0)
        return std::nullopt;
    const Row &values = m_rows[size_t(row)];
    return size_t(column) < values.size() ? values[size_t(column)] : std::nullopt;
}

} // namespace abonentary
