#pragma once

#include <QTableView>

class QScrollBar;

namespace abonentary {

class GridFooter;
class ResultGrid;
class RowWindow;
class TwoLevelHeader;

// The table a result grid paints its rows with: the rows on screen (a RowWindow),
// the two-level titles, the row indicator, the footer under the rows and the
// grid's scroll bar over the whole result. It takes no focus and moves nothing on
// its own: the grid has the focus, keeps the current row and speaks for the table
// to the user and to assistive technology. Only the grid uses this class.
class GridView final : public QTableView {
    Q_OBJECT
public:
    GridView(ResultGrid *grid, RowWindow *rows, QScrollBar *bar, GridFooter *footer);

    TwoLevelHeader *titles() const { return m_titles; }
    // The height of every row, and the rows that fit the viewport whole.
    int fixedRowHeight() const;
    int pageRows() const;
    // A key the grid leaves to the table (a space, a letter): handled as any table would.
    void tableKeyPress(QKeyEvent *event) { QTableView::keyPressEvent(event); }
    void layoutFooter();
    // Lays the table out now rather than on its next timer tick.
    void settle() { updateGeometries(); }
    // Lines the footer's cells up with the columns again.
    void alignFooter();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    bool viewportEvent(QEvent *event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;
    void initViewItemOption(QStyleOptionViewItem *option) const override;
    void keyboardSearch(const QString &search) override;

private:
    ResultGrid *m_grid;
    RowWindow *m_rows;
    GridFooter *m_footer;
    TwoLevelHeader *m_titles;
    int m_footerLayoutDepth = 0;
    bool m_built = false; // the grid hears of nothing until the table is whole
};

} // namespace abonentary
