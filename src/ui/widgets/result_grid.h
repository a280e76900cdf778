#pragma once

#include "ui/widgets/grid_column.h"

#include <QList>
#include <QTableView>
#include <QTimer>

namespace abonentary {

class GridFooter;
class ResultModel;
class RowSource;
class RowWindow;
class TwoLevelHeader;

// The read-only result grid of every window: whole-row selection that stays
// visible without focus, a row indicator, lines, two-level titles, columns fitted
// to the width in proportion, and an optional footer row (tool-tip colour, bold
// red) with a text under one column and the row count under another.
//
// It shows a row source through a ResultModel and follows the source's current
// row both ways, so several grids on one source share one current row.
//
// The table underneath holds only the rows on screen (a RowWindow), so a result
// of ten million rows costs no more than a screenful: its vertical scroll bar
// runs over the whole result and moves the window. The grid's own interface
// speaks in rows of the whole result: model(), currentIndex(), selectionModel(),
// rowAt() and the others below answer for the result, not for the window.
class ResultGrid : public QTableView {
    Q_OBJECT
public:
    ResultGrid(const QString &objectName, const QString &hint, QWidget *parent = nullptr);
    ~ResultGrid() override;

    void setSource(RowSource *source, const QList<GridColumn> &columns);
    RowSource *source() const;
    ResultModel *resultModel() const { return m_model; }

    // The whole result, its current cell and its selection (the current row).
    QAbstractItemModel *model() const;
    QModelIndex currentIndex() const;
    // Makes a cell of the result current, scrolling it into view.
    void setCurrentIndex(const QModelIndex &index);
    QItemSelectionModel *selectionModel() const { return m_rowSelection; }
    // Rows of the result: the one at a viewport height (-1 for none), where a row
    // is in the viewport (above or below it for rows off screen), and its height.
    int rowAt(int y) const;
    int rowViewportPosition(int row) const;
    int rowHeight(int row) const;
    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    // The rows that fit the viewport whole: a page for PgUp and PgDn.
    int pageRows() const;

    void setFooterVisible(bool visible);
    bool isFooterVisible() const;
    // The footer's cells as shown: the text, and the count ("" while closed).
    QString footerText() const;
    QString footerCount() const;

    // Titles bold on the tool-tip colour, centred (the phone book's look).
    void setTitleStyle(bool boldOnInfoColour, bool centred);
    // Lets the user resize columns by dragging the title borders.
    void setUserResizableColumns(bool resizable);

    // A column's share of the width: its design width, or for width 0 its
    // characters in the grid's font plus the cell's text margins.
    int designWidth(const GridColumn &column) const;

    // The window's commands (printing) at the end of the grid's copy menu, after a separator.
    void setMenuActions(const QList<QAction *> &actions) { m_menuActions = actions; }

    // Typing in the grid searches nothing: a search over a large result would read every row.
    void keyboardSearch(const QString &search) override;

signals:
    // A click on a data cell; the clicked row is the current row by then.
    void cellClicked(int row, int column);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    bool viewportEvent(QEvent *event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;
    void keyPressEvent(QKeyEvent *event) override;
    // Copying the row's number or the whole row; a window may put its own menu in its place.
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void fitColumns();
    void updateWindow();
    void scrollToRow(int row, ScrollHint hint);
    // Makes a cell current for the user: into view, shown, and the source told.
    void moveTo(int row, int column);
    // Shows the current row in the window's selection and the result's.
    void showCurrent(bool announce);
    bool moveByKey(QKeyEvent *event);
    QList<double> weightsKeepingTitles(int available) const;
    void followSourceRow(int row);
    void updateFooter();
    void layoutFooter();
    void applyLook();
    void computeWeights();
    void userResizedColumn(int logicalIndex, int oldSize, int newSize);
    void endBusy();

    static constexpr int BusyDelayMs = 200;

    ResultModel *m_model = nullptr;
    RowWindow *m_window = nullptr;
    QItemSelectionModel *m_rowSelection = nullptr;
    int m_currentRow = -1; // in the result
    int m_currentColumn = 0;
    bool m_windowing = false;
    TwoLevelHeader *m_header = nullptr;
    GridFooter *m_footer = nullptr;
    bool m_userResizable = false;
    bool m_syncing = false;
    bool m_fitting = false;
    int m_footerLayoutDepth = 0;
    QList<double> m_weights; // the columns' shares of the width
    QList<QAction *> m_menuActions;
    QTimer m_busyDelay;
    bool m_busy = false;
};

} // namespace abonentary
