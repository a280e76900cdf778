#include "ui/widgets/grid_view.h"

#include "ui/widgets/grid_footer.h"
#include "ui/widgets/result_grid.h"
#include "ui/widgets/row_window.h"
#include "ui/widgets/two_level_header.h"

#include <QHelpEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>

namespace abonentary {

namespace {

// The row indicator: a narrow column left of the rows with a marker at the current row.
class RowIndicator : public QHeaderView {
public:
    explicit RowIndicator(QTableView *rows) : QHeaderView(Qt::Vertical, rows), m_rows(rows)
    {
        setSectionsClickable(true);
        setHighlightSections(false);
    }

    QSize sizeHint() const override { return {std::max(12, fontMetrics().height() * 3 / 4 + 4), 0}; }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        if (!rect.isValid())
            return;
        QStyleOptionHeader option;
        initStyleOption(&option);
        option.rect = rect;
        option.section = logicalIndex;
        option.position = QStyleOptionHeader::Middle;
        style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);
        if (logicalIndex != m_rows->currentIndex().row())
            return;
        const qreal half = std::min(rect.width(), rect.height()) * 0.3;
        const QPointF centre = QRectF(rect).center();
        const QPointF marker[] = {{centre.x() - half / 2, centre.y() - half},
                                  {centre.x() - half / 2, centre.y() + half},
                                  {centre.x() + half, centre.y()}};
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(palette().color(QPalette::ButtonText));
        painter->drawPolygon(marker, 3);
    }

private:
    QTableView *m_rows;
};

// The current cell shows the focus while the grid, not the table, has it.
class CellDelegate : public QStyledItemDelegate {
public:
    CellDelegate(QTableView *rows, QWidget *grid) : QStyledItemDelegate(rows), m_rows(rows), m_grid(grid) {}

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (m_grid->hasFocus() && index == m_rows->currentIndex())
            option->state |= QStyle::State_HasFocus;
    }

private:
    QTableView *m_rows;
    QWidget *m_grid;
};

} // namespace

GridView::GridView(ResultGrid *grid, RowWindow *rows, QScrollBar *bar, GridFooter *footer)
    : QTableView(grid), m_grid(grid), m_rows(rows), m_footer(footer)
{
    setObjectName(QStringLiteral("Rows"));
    setFocusPolicy(Qt::NoFocus);
    m_footer->setParent(this);
    m_titles = new TwoLevelHeader(this);
    setHorizontalHeader(m_titles);
    setVerticalHeader(new RowIndicator(this));
    setItemDelegate(new CellDelegate(this, grid));
    setVerticalScrollBar(bar);
    setModel(m_rows);

    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTabKeyNavigation(false);
    setShowGrid(true);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setSortingEnabled(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setAutoScroll(true);

    // Fixed row heights: nothing measures rows, so a million rows cost no more than a screenful.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_titles->setSectionResizeMode(QHeaderView::Fixed);
    m_titles->setMinimumSectionSize(8);
    m_built = true;
}

int GridView::fixedRowHeight() const
{
    return std::max(1, verticalHeader()->defaultSectionSize());
}

int GridView::pageRows() const
{
    return std::max(1, viewport()->height() / fixedRowHeight());
}

void GridView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    if (m_built)
        m_grid->fitColumns();
}

void GridView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // The grid placed the current cell itself; it repaints and announces it.
    if (!m_built || m_grid->m_syncing)
        return;
    // The table's own accessibility events would name a row of the window: the grid announces the move.
    QAbstractItemView::currentChanged(current, previous);
    verticalHeader()->viewport()->update();
    if (current.isValid())
        m_grid->tableMovedTo(m_rows->resultRow(current.row()), current.column());
}

void GridView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QAbstractItemView::selectionChanged(selected, deselected);
}

QItemSelectionModel::SelectionFlags GridView::selectionCommand(const QModelIndex &index, const QEvent *) const
{
    // One whole row is always selected: no Ctrl+click deselecting, no clearing by a click below the rows.
    if (!index.isValid())
        return QItemSelectionModel::NoUpdate;
    return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
}

void GridView::initViewItemOption(QStyleOptionViewItem *option) const
{
    // The table never has the focus itself: the grid's focus makes the cells active.
    QTableView::initViewItemOption(option);
    if (m_grid->hasFocus() && isActiveWindow())
        option->state |= QStyle::State_Active;
}

void GridView::keyboardSearch(const QString &) {}

bool GridView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && !m_grid->toolTip().isEmpty()) {
        // The cells carry no tips of their own: the whole grid shows its hint.
        const auto *help = static_cast<QHelpEvent *>(event);
        QToolTip::showText(help->globalPos(), m_grid->toolTip(), viewport());
        return true;
    }
    return QTableView::viewportEvent(event);
}

void GridView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (m_built && index.isValid() && !m_grid->m_syncing)
        m_grid->scrollToRow(m_rows->resultRow(index.row()), hint);
}

QModelIndex GridView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    // Keys move over the whole result in the grid; what else asks for a move keeps the row.
    if (m_grid->currentRow() >= 0)
        return currentIndex();
    return QTableView::moveCursor(cursorAction, modifiers);
}

void GridView::updateGeometries()
{
    // The table lays itself out for the window's rows; the scroll bar stays the
    // whole result's, and the window's rows start at the top of the viewport.
    QScrollBar *bar = verticalScrollBar();
    {
        const QSignalBlocker blocker(bar);
        const int minimum = bar->minimum();
        const int maximum = bar->maximum();
        const int value = bar->value();
        const int page = bar->pageStep();
        QTableView::updateGeometries();
        bar->setRange(minimum, maximum);
        bar->setPageStep(page);
        bar->setValue(value);
    }
    verticalHeader()->setOffset(0);
    if (!m_built)
        return;
    layoutFooter();
    m_grid->updateWindow();
}

void GridView::scrollContentsBy(int dx, int dy)
{
    if (dy != 0 && m_built)
        m_grid->scrolled();
    if (dx != 0)
        QTableView::scrollContentsBy(dx, 0);
}

void GridView::alignFooter()
{
    m_footer->alignTo(m_titles, viewportMargins().left());
}

void GridView::layoutFooter()
{
    // The base lays the viewport out without a bottom margin; the footer takes it back.
    const bool shown = !m_footer->isHidden();
    const int bottom = shown ? m_footer->rowHeight() : 0;
    QMargins margins = viewportMargins();
    if (margins.bottom() != bottom) {
        if (m_footerLayoutDepth > 2)
            return;
        ++m_footerLayoutDepth;
        setViewportMargins(margins.left(), margins.top(), margins.right(), bottom);
        --m_footerLayoutDepth;
        margins = viewportMargins();
    }
    if (!shown)
        return;
    const QRect area = viewport()->geometry();
    if (!verticalHeader()->isHidden())
        verticalHeader()->setGeometry(area.left() - margins.left(), area.top(), margins.left(), area.height());
    m_footer->placeUnder(area, margins.left(), m_titles);
}

} // namespace abonentary
