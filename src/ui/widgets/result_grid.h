#pragma once

#include "ui/widgets/grid_column.h"

#include <QAbstractItemView>
#include <QList>
#include <QTimer>
#include <QWidget>

#include <memory>

class QScrollBar;

namespace abonentary {

class ColumnFitter;
class GridAccessible;
class GridFooter;
class GridView;
class ResultModel;
class RowSource;
class RowWindow;

// The read-only result grid of every window: whole-row selection that stays
// visible without focus, a row indicator, lines, two-level titles, columns fitted
// to the width in proportion, and an optional footer row (tool-tip colour, bold
// red) with a text under one column and the row count under another.
//
// It shows a row source and follows the source's current row both ways, so
// several grids on one source share one current row.
//
// A result of ten million rows costs no more than a screenful: the grid paints
// with a private table that holds only the rows on screen, and its own scroll bar
// runs over the whole result. Everything here speaks in rows of the whole result;
// so does the grid's accessible table.
class ResultGrid : public QWidget {
    Q_OBJECT
public:
    ResultGrid(const QString &objectName, const QString &hint, QWidget *parent = nullptr);
    ~ResultGrid() override;

    void setSource(RowSource *source, const QList<GridColumn> &columns);
    RowSource *source() const;
    // The whole result's cells and titles.
    ResultModel *resultModel() const { return m_model; }
    int rowCount() const;
    int columnCount() const;

    // The current row of the result (-1 for none), which is the selected one, and the current column.
    int currentRow() const { return m_currentRow; }
    int currentColumn() const { return m_currentColumn; }
    // Makes a row (and a column) current, scrolling it into view and telling the source.
    void setCurrentRow(int row);
    void setCurrentCell(int row, int column);
    // Scrolls a row into view without making it current.
    void scrollToRow(int row, QAbstractItemView::ScrollHint hint = QAbstractItemView::EnsureVisible);

    // The area the rows are painted in; the positions below are in its coordinates.
    QWidget *viewport() const;
    // The row at a height (-1 for none), and a cell's rectangle (above or below the
    // area for rows scrolled away).
    int rowAt(int y) const;
    QRect cellRect(int row, int column) const;
    // Every row's height, and the rows that fit the area whole: a page for PgUp and PgDn.
    int rowHeight() const;
    int pageRows() const;
    // The scroll bar over the whole result: its value is the top row on screen.
    QScrollBar *verticalScrollBar() const { return m_bar; }

    void setFooterVisible(bool visible);
    bool isFooterVisible() const;
    // The footer's cells as shown: the text, and the count ("" while closed).
    QString footerText() const;
    QString footerCount() const;

    // Titles bold on the tool-tip colour, centred (the phone book's look).
    void setTitleStyle(bool boldOnInfoColour, bool centred);
    QFont titleFont() const;
    void setTitleFont(const QFont &font);
    // Lets the user resize columns by dragging the title borders.
    void setUserResizableColumns(bool resizable);
    // The width around the columns: the frame, the row indicator and the scroll bar.
    int framingWidth() const;

    // A column's share of the width: its design width, or for width 0 its
    // characters in the grid's font plus the cell's text margins.
    int designWidth(const GridColumn &column) const;

    // The window's commands (printing) at the end of the grid's copy menu, after a separator.
    void setMenuActions(const QList<QAction *> &actions) { m_menuActions = actions; }

signals:
    // A click on a data cell; the clicked row is the current row by then.
    void cellClicked(int row, int column);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // Copying the row's number or the whole row; a window may put its own menu in its place.
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    friend class GridView;
    friend class GridAccessible;

    // Rows of the result on screen, for the accessible table's children.
    int firstShownRow() const;
    int shownRowCount() const;

    // The current row: moved by the user here or in the table, or by the source.
    void moveTo(int row, int column);
    void tableMovedTo(int row, int column);
    void followSourceRow(int row);
    // Shows the current row in the table's selection, and announces it when it moved.
    void showCurrent(bool announce);
    // Tells assistive technology which cell is current.
    void announceCurrent();
    void announceReset();
    bool moveByKey(QKeyEvent *event);

    void fitColumns();
    void updateWindow();
    void scrolled();
    void updateFooter();
    void applyLook();
    void endBusy();

    static constexpr int BusyDelayMs = 200;

    ResultModel *m_model = nullptr;
    RowWindow *m_window = nullptr;
    QScrollBar *m_bar = nullptr;
    GridFooter *m_footer = nullptr;
    GridView *m_view = nullptr;
    std::unique_ptr<ColumnFitter> m_fitter;
    GridAccessible *m_accessible = nullptr;
    int m_currentRow = -1; // in the result
    int m_currentColumn = 0;
    bool m_windowing = false;
    bool m_userResizable = false;
    bool m_syncing = false;
    QList<QAction *> m_menuActions;
    QTimer m_busyDelay;
    bool m_busy = false;
};

} // namespace abonentary
