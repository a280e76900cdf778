/*
 * Presents a slice of a ResultModel as a small model, translating row numbers by adding m_first
 * and passing columns through unchanged. setWindow() moves and resizes the slice with row and data
 * signals, while a reset of the result is passed on as a reset of this model. m_count is the
 * number of rows views have been told about, so it changes only inside a matching begin/end pair.
 */
#include "ui/widgets/row_window.h"

#include "ui/widgets/result_model.h"

#include <algorithm>

namespace abonentary {

RowWindow::RowWindow(ResultModel *rows, QObject *parent) : QAbstractTableModel(parent), m_rows(rows)
{
    connect(m_rows, &QAbstractItemModel::modelAboutToBeReset, this, &RowWindow::beginResetModel);
    // The reset opened by modelAboutToBeReset is closed here, once the new row count can be read.
    // If the result shrinks from 100 rows to 10 while m_first is 50, the window moves to row 9 and
    // shows one row; an empty result gives first 0 and count 0.
    connect(m_rows, &QAbstractItemModel::modelReset, this, [this] {
        m_first = std::clamp(m_first, 0, std::max(0, m_rows->rowCount() - 1));
        m_count = rowsFor(m_first);
        endResetModel();
    });
    connect(m_rows, &QAbstractItemModel::headerDataChanged, this, &RowWindow::headerDataChanged);
    connect(m_rows, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &from, const QModelIndex &to) {
        // Clips the changed range to the window. With m_first 100 and 20 rows shown, a change of
        // rows 95 to 130 becomes 0 to 19; one ending at row 90 gives a bottom of -10 and nothing
        // is emitted.
        const int top = std::max(from.row() - m_first, 0);
        const int bottom = std::min(to.row() - m_first, m_count - 1);
        if (top <= bottom)
            emit dataChanged(index(top, from.column()), index(bottom, to.column()));
    });
}

int RowWindow::rowsFor(int first) const
{
    return std::clamp(m_rows->rowCount() - first, 0, m_capacity);
}

// For 100 result rows, setWindow(95, 20) on a full window of 20 rows gives count 5: rows 5 to 19
// are removed, m_first becomes 95, and rows 0 to 4 are announced as changed. The capacity is kept
// at 1 or more.
void RowWindow::setWindow(int first, int capacity)
{
    first = std::clamp(first, 0, std::max(0, m_rows->rowCount() - 1));
    m_capacity = std::max(1, capacity);
    const int count = std::clamp(m_rows->rowCount() - first, 0, m_capacity);
    // Rows come and go at the end only, each step a well-formed change: rows that go
    // leave before the window moves, rows that come arrive after it.
    if (count < m_count) {
        beginRemoveRows({}, count, m_count - 1);
        m_count = count;
        endRemoveRows();
    }
    if (first != m_first) {
        m_first = first;
        if (m_count > 0 && columnCount() > 0)
            emit dataChanged(index(0, 0), index(m_count - 1, columnCount() - 1));
    }
    if (count > m_count) {
        beginInsertRows({}, m_count, count - 1);
        m_count = count;
        endInsertRows();
    }
}

int RowWindow::windowRow(int resultRow) const
{
    // With m_first 95 and 5 rows shown, result row 97 is window row 2, while rows 94 and 100 give
    // -1.
    const int row = resultRow - m_first;
    return row >= 0 && row < m_count ? row : -1;
}

int RowWindow::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_count;
}

int RowWindow::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows->columnCount();
}

QVariant RowWindow::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_count)
        return {};
    // An index belongs to the model that made it, so the cell is looked up afresh in the result
    // instead of passing this index on.
    return m_rows->index(m_first + index.row(), index.column()).data(role);
}

QVariant RowWindow::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Rows have no titles: the row indicator draws itself.
    if (orientation != Qt::Horizontal)
        return {};
    return m_rows->headerData(section, orientation, role);
}

Qt::ItemFlags RowWindow::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return m_rows->flags(m_rows->index(m_first + index.row(), index.column()));
}

} // namespace abonentary
