#pragma once

#include <QAccessibleWidget>
#include <QHash>

namespace abonentary {

class ResultGrid;

// The result grid as assistive technology meets it: one table over the whole
// result, not over the rows that happen to be on screen. Its row count is the
// result's, its selected row and focused cell are the current row's, and any
// cell of any row can be read, straight from the row source.
//
// The children are the column titles, then the cells of the rows on screen; the
// cells of other rows are reached through the table interface. A cell's
// interface lives until the result is reset.
class GridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit GridAccessible(ResultGrid *grid);
    ~GridAccessible() override;

    // Makes Qt build this interface for every result grid (once per program).
    static void install();
    // The child number of a cell on screen, for the grid's focus events; -1 when off screen.
    static int childIndex(const ResultGrid *grid, int row, int column);

    void *interface_cast(QAccessible::InterfaceType type) override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;

    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface *> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override;
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override;
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent *event) override;

    ResultGrid *grid() const;
    // A column title (row -1) or a cell, made on first use.
    QAccessibleInterface *cellInterface(int row, int column) const;

    // Lets the cells go: the result they read is gone.
    void forgetCells() const;

private:
    mutable QHash<quint64, QAccessible::Id> m_cells;
};

} // namespace abonentary
