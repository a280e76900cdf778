#include "core/row_source.h"

#include <algorithm>

namespace abonentary {

RowSource::~RowSource() = default;

int RowSource::columnIndex(const QString &name) const
{
    const int count = columnCount();
    for (int i = 0; i < count; ++i) {
        if (columnName(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void RowSource::setCurrentRow(int row)
{
    const int count = isActive() ? rowCount() : 0;
    const int clamped = count == 0 ? -1 : std::clamp(row, 0, count - 1);
    if (clamped == m_currentRow)
        return;
    m_currentRow = clamped;
    emit currentRowChanged(m_currentRow);
}

void RowSource::first()
{
    setCurrentRow(0);
}
void RowSource::prior()
{
    setCurrentRow(m_currentRow - 1);
}
void RowSource::next()
{
    setCurrentRow(m_currentRow + 1);
}
void RowSource::last()
{
    setCurrentRow(rowCount() - 1);
}

std::optional<QString> RowSource::value(const QString &name) const
{
    const int column = columnIndex(name);
    if (column < 0 || m_currentRow < 0 || !isActive())
        return std::nullopt;
    return valueAt(m_currentRow, column);
}

void RowSource::announceReset(int row)
{
    const int count = isActive() ? rowCount() : 0;
    m_currentRow = count == 0 ? -1 : std::clamp(row, 0, count - 1);
    emit resultReset();
    emit currentRowChanged(m_currentRow);
}

} // namespace abonentary
