#pragma once

#include <QAbstractTableModel>

namespace abonentary {

class ResultModel;

// The rows of a result that are on screen, as a model of their own: rows first
// to first + capacity - 1 of a ResultModel. A view of ten million rows then keeps
// a header and a selection of a screenful, whatever the size of the result;
// scrolling moves the window, and its cells read the new rows.
class RowWindow : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit RowWindow(ResultModel *rows, QObject *parent = nullptr);

    ResultModel *rows() const { return m_rows; }
    int first() const { return m_first; }
    int capacity() const { return m_capacity; }
    // Moves the window and sizes it; the first row is kept inside the result.
    void setWindow(int first, int capacity);

    // The result's row shown at a window row, and back (-1 when not in the window).
    int resultRow(int windowRow) const { return m_first + windowRow; }
    int windowRow(int resultRow) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    int rowsFor(int first) const;

    ResultModel *m_rows;
    int m_first = 0;
    int m_capacity = 1;
    int m_count = 0;
};

} // namespace abonentary
