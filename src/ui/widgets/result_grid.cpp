#include "ui/widgets/result_grid.h"

#include "ui/widgets/column_fitter.h"
#include "ui/widgets/grid_accessible.h"
#include "ui/widgets/grid_footer.h"
#include "ui/widgets/grid_view.h"
#include "ui/widgets/result_model.h"
#include "ui/widgets/row_copy.h"
#include "ui/widgets/row_window.h"
#include "ui/widgets/two_level_header.h"

#include "core/query.h"
#include "core/row_source.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QScopedValueRollback>
#include <QScrollBar>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace abonentary {

ResultGrid::ResultGrid(const QString &objectName, const QString &hint, QWidget *parent) : QWidget(parent)
{
    GridAccessible::install();
    setObjectName(objectName);
    setToolTip(hint);
    setAccessibleName(hint);
    setFocusPolicy(Qt::StrongFocus);

    m_model = new ResultModel(this);
    m_window = new RowWindow(m_model, this);
    m_footer = new GridFooter;
    m_footer->setObjectName(QStringLiteral("Footer"));
    m_footer->hide();
    m_bar = new QScrollBar(Qt::Vertical);
    m_view = new GridView(this, m_window, m_bar, m_footer);
    m_fitter = std::make_unique<ColumnFitter>(m_view->titles(), m_model);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    connect(m_view->titles(), &QHeaderView::sectionResized, this, [this](int logicalIndex, int oldSize, int newSize) {
        if (m_userResizable)
            m_fitter->userResized(logicalIndex, oldSize, newSize);
        if (!m_footer->isHidden())
            m_view->alignFooter();
    });
    // `clicked` comes on release over the cell pressed, after the press made its row current.
    connect(m_view, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            emit cellClicked(m_window->resultRow(index.row()), index.column());
    });
    applyLook();

    // A search that takes a while shows the busy cursor; a quick one shows nothing.
    m_busyDelay.setSingleShot(true);
    m_busyDelay.setInterval(BusyDelayMs);
    connect(&m_busyDelay, &QTimer::timeout, this, [this] {
        m_busy = true;
        QApplication::setOverrideCursor(Qt::BusyCursor);
        m_footer->setSearching(true);
    });
}

ResultGrid::~ResultGrid()
{
    endBusy();
    if (m_accessible)
        m_accessible->forgetCells();
    // The view calls back into the grid as it is hidden and laid out; it goes while the grid is
    // still whole, not among the children that QWidget's destructor removes after this one.
    delete m_view;
    m_view = nullptr;
}

void ResultGrid::endBusy()
{
    m_busyDelay.stop();
    if (m_busy) {
        m_busy = false;
        QApplication::restoreOverrideCursor();
    }
    updateFooter();
}

void ResultGrid::hideEvent(QHideEvent *event)
{
    // A closed window goes on searching for nobody.
    if (auto *query = qobject_cast<Query *>(source()))
        query->cancel();
    QWidget::hideEvent(event);
}

void ResultGrid::setSource(RowSource *source, const QList<GridColumn> &columns)
{
    if (RowSource *old = this->source())
        disconnect(old, nullptr, this, nullptr);
    m_model->setSource(source, columns);
    m_footer->setColumns(columns);
    if (source) {
        connect(source, &RowSource::currentRowChanged, this, &ResultGrid::followSourceRow);
        connect(source, &RowSource::resultReset, this, &ResultGrid::updateWindow);
        connect(source, &RowSource::resultReset, this, &ResultGrid::updateFooter);
        connect(source, &RowSource::resultReset, this, &ResultGrid::announceReset);
        connect(source, &QObject::destroyed, this, &ResultGrid::updateFooter, Qt::QueuedConnection);
        connect(source, &QObject::destroyed, this, &ResultGrid::updateWindow, Qt::QueuedConnection);
        if (auto *query = qobject_cast<Query *>(source)) {
            connect(query, &Query::searchStarted, this, [this] { m_busyDelay.start(); });
            for (auto ended : {&Query::searchFinished, &Query::searchCancelled})
                connect(query, ended, this, &ResultGrid::endBusy);
            connect(query, &Query::searchFailed, this, &ResultGrid::endBusy);
            connect(query, &QObject::destroyed, this, &ResultGrid::endBusy);
        }
    }
    m_fitter->resetWeights(this);
    m_view->titles()->updateGeometry();
    m_view->settle();
    fitColumns();
    updateFooter();
    followSourceRow(source ? source->currentRow() : -1);
}

RowSource *ResultGrid::source() const
{
    return m_model->source();
}

int ResultGrid::rowCount() const
{
    return m_model->rowCount();
}

int ResultGrid::columnCount() const
{
    return m_model->columnCount();
}

void ResultGrid::setFooterVisible(bool visible)
{
    m_footer->setVisible(visible);
    m_view->settle();
    updateFooter();
}

bool ResultGrid::isFooterVisible() const
{
    return !m_footer->isHidden();
}

QString ResultGrid::footerText() const
{
    return m_footer->text();
}

QString ResultGrid::footerCount() const
{
    return m_footer->countText();
}

void ResultGrid::setTitleStyle(bool boldOnInfoColour, bool centred)
{
    m_view->titles()->setTitleStyle(boldOnInfoColour, centred);
    m_view->settle();
}

QFont ResultGrid::titleFont() const
{
    return m_view->titles()->font();
}

void ResultGrid::setTitleFont(const QFont &font)
{
    m_view->titles()->setFont(font);
}

void ResultGrid::setUserResizableColumns(bool resizable)
{
    m_userResizable = resizable;
    m_view->titles()->setSectionResizeMode(resizable ? QHeaderView::Interactive : QHeaderView::Fixed);
}

int ResultGrid::framingWidth() const
{
    return 2 * m_view->frameWidth() + m_view->verticalHeader()->sizeHint().width() +
           style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_bar);
}

int ResultGrid::designWidth(const GridColumn &column) const
{
    return ColumnFitter::designWidth(column, this);
}

QWidget *ResultGrid::viewport() const
{
    return m_view->viewport();
}

int ResultGrid::rowHeight() const
{
    return m_view->fixedRowHeight();
}

int ResultGrid::pageRows() const
{
    return m_view->pageRows();
}

int ResultGrid::firstShownRow() const
{
    return m_window->first();
}

int ResultGrid::shownRowCount() const
{
    return m_window->rowCount();
}

int ResultGrid::rowAt(int y) const
{
    const int row = m_view->rowAt(y);
    return row < 0 ? -1 : m_window->resultRow(row);
}

QRect ResultGrid::cellRect(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return {};
    const int windowRow = m_window->windowRow(row);
    if (windowRow >= 0)
        return m_view->visualRect(m_window->index(windowRow, column));
    // Off screen: where the row would be, as a view of every row would say. Far off
    // in a long result the position may not fit an int: it is clamped, still above or below.
    const qint64 position = qint64(row - m_window->first()) * rowHeight();
    const int top =
        int(std::clamp<qint64>(position, std::numeric_limits<int>::min() / 2, std::numeric_limits<int>::max() / 2));
    const int line = m_view->showGrid() ? 1 : 0;
    return {m_view->columnViewportPosition(column), top, m_view->columnWidth(column) - line, rowHeight() - line};
}

void ResultGrid::scrollToRow(int row, QAbstractItemView::ScrollHint hint)
{
    if (row < 0 || row >= rowCount())
        return;
    const int page = pageRows();
    const int first = m_bar->value();
    int top = first;
    switch (hint) {
    case QAbstractItemView::EnsureVisible:
        if (row < first)
            top = row;
        else if (row >= first + page)
            top = row - page + 1;
        break;
    case QAbstractItemView::PositionAtTop:
        top = row;
        break;
    case QAbstractItemView::PositionAtBottom:
        top = row - page + 1;
        break;
    case QAbstractItemView::PositionAtCenter:
        top = row - (page - 1) / 2;
        break;
    }
    m_bar->setValue(top);
}

void ResultGrid::setCurrentRow(int row)
{
    moveTo(row, m_currentColumn);
}

void ResultGrid::setCurrentCell(int row, int column)
{
    moveTo(row, column);
}

void ResultGrid::moveTo(int row, int column)
{
    const int rows = rowCount();
    const int columns = columnCount();
    if (rows == 0 || columns == 0)
        return;
    row = std::clamp(row, 0, rows - 1);
    column = std::clamp(column, 0, columns - 1);
    const bool moved = row != m_currentRow || column != m_currentColumn;
    m_currentRow = row;
    m_currentColumn = column;
    const QScopedValueRollback guard(m_syncing, true);
    scrollToRow(row, QAbstractItemView::EnsureVisible);
    showCurrent(moved);
    RowSource *source = this->source();
    if (source && source->isActive() && row != source->currentRow())
        source->setCurrentRow(row);
}

void ResultGrid::tableMovedTo(int row, int column)
{
    // A click in the table: the table shows the cell already.
    m_currentRow = row;
    m_currentColumn = column;
    RowSource *source = this->source();
    if (!source || !source->isActive())
        return;
    const QScopedValueRollback guard(m_syncing, true);
    announceCurrent();
    if (row != source->currentRow())
        source->setCurrentRow(row);
}

void ResultGrid::followSourceRow(int row)
{
    if (m_syncing)
        return;
    const QScopedValueRollback guard(m_syncing, true);
    if (row < 0 || row >= rowCount()) {
        m_currentRow = -1;
        showCurrent(false);
        return;
    }
    m_currentRow = row;
    scrollToRow(row, QAbstractItemView::EnsureVisible);
    showCurrent(true);
}

void ResultGrid::showCurrent(bool announce)
{
    const QScopedValueRollback guard(m_syncing, true);
    const bool valid = m_currentRow >= 0 && m_currentRow < rowCount();
    if (!valid)
        m_currentRow = -1;
    m_currentColumn = std::clamp(m_currentColumn, 0, std::max(0, columnCount() - 1));
    const int windowRow = valid ? m_window->windowRow(m_currentRow) : -1;
    QItemSelectionModel *shown = m_view->selectionModel();
    const QModelIndex cell = windowRow >= 0 ? m_window->index(windowRow, m_currentColumn) : QModelIndex();
    if (cell.isValid()) {
        if (shown->currentIndex() != cell || !shown->isRowSelected(windowRow, {}))
            shown->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else if (shown->currentIndex().isValid() || shown->hasSelection()) {
        shown->clear();
    }
    m_view->viewport()->update();
    m_view->verticalHeader()->viewport()->update();
    if (announce)
        announceCurrent();
}

void ResultGrid::announceCurrent()
{
    if (!QAccessible::isActive())
        return;
    const int child = GridAccessible::childIndex(this, m_currentRow, m_currentColumn);
    if (child < 0)
        return;
    QAccessibleEvent focus(this, QAccessible::Focus);
    focus.setChild(child);
    QAccessible::updateAccessibility(&focus);
}

void ResultGrid::announceReset()
{
    if (!QAccessible::isActive())
        return;
    QAccessibleTableModelChangeEvent reset(this, QAccessibleTableModelChangeEvent::ModelReset);
    QAccessible::updateAccessibility(&reset);
}

void ResultGrid::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    m_view->viewport()->update();
    announceCurrent();
}

void ResultGrid::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    m_view->viewport()->update();
}

bool ResultGrid::moveByKey(QKeyEvent *event)
{
    RowSource *source = this->source();
    if (!source || !source->isActive() || rowCount() == 0)
        return false;
    const bool control = event->modifiers().testFlag(Qt::ControlModifier);
    const int lastColumn = columnCount() - 1;
    int row = std::max(m_currentRow, 0);
    int column = m_currentColumn;
    switch (event->key()) {
    case Qt::Key_Up:
        --row;
        break;
    case Qt::Key_Down:
        ++row;
        break;
    case Qt::Key_PageUp:
        row -= pageRows();
        break;
    case Qt::Key_PageDown:
        row += pageRows();
        break;
    case Qt::Key_Home:
        column = 0;
        if (control)
            row = 0;
        break;
    case Qt::Key_End:
        column = lastColumn;
        if (control)
            row = rowCount() - 1;
        break;
    case Qt::Key_Left:
        column = std::max(0, column - 1);
        break;
    case Qt::Key_Right:
        column = std::min(lastColumn, column + 1);
        break;
    default:
        return false;
    }
    moveTo(row, column);
    event->accept();
    return true;
}

void ResultGrid::keyPressEvent(QKeyEvent *event)
{
    if (rowCopy::handleKey(this, event))
        return;
    if (moveByKey(event))
        return;
    // Esc and Enter belong to the window (closing it, or nothing at all).
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Enter:
    case Qt::Key_Return:
        event->ignore();
        return;
    default:
        m_view->tableKeyPress(event);
    }
}

void ResultGrid::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("GridCopyMenu"));
    rowCopy::addActions(this, &menu);
    if (!m_menuActions.isEmpty()) {
        menu.addSeparator();
        menu.addActions(m_menuActions);
    }
    menu.exec(event->globalPos());
}

void ResultGrid::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange ||
        event->type() == QEvent::StyleChange)
        applyLook();
}

void ResultGrid::applyLook()
{
    // The selection keeps its colour when the grid's window is not the active one.
    QPalette look = palette();
    bool changed = false;
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
        if (look.color(QPalette::Inactive, role) != look.color(QPalette::Active, role)) {
            look.setColor(QPalette::Inactive, role, look.color(QPalette::Active, role));
            changed = true;
        }
    }
    if (changed)
        setPalette(look);

    const int rowHeight = fontMetrics().height() + 4;
    QHeaderView *indicator = m_view->verticalHeader();
    indicator->setMinimumSectionSize(std::min(8, rowHeight));
    indicator->setDefaultSectionSize(rowHeight);
    m_bar->setSingleStep(1);
    if (m_fitter->hasWeights()) {
        m_fitter->resetWeights(this);
        fitColumns();
    }
}

void ResultGrid::fitColumns()
{
    if (!m_fitter)
        return;
    m_fitter->fit(m_view->viewport()->width());
    // Settle the scroll ranges now rather than on the view's next timer tick.
    m_view->settle();
}

void ResultGrid::updateWindow()
{
    if (m_windowing)
        return;
    const QScopedValueRollback guard(m_windowing, true);
    const int rowHeight = this->rowHeight();
    const int page = pageRows();
    m_bar->setSingleStep(1);
    m_bar->setPageStep(page);
    m_bar->setRange(0, std::max(0, rowCount() - page));
    // A row cut by the bottom edge is in the window too, as in any table.
    m_window->setWindow(m_bar->value(), std::max(1, (m_view->viewport()->height() + rowHeight - 1) / rowHeight));
    showCurrent(false);
}

void ResultGrid::scrolled()
{
    if (m_windowing)
        return;
    m_window->setWindow(m_bar->value(), m_window->capacity());
    showCurrent(false);
}

void ResultGrid::updateFooter()
{
    RowSource *rows = source();
    // The count only when it is known: the first screen of a search may be up before it.
    const bool counted = rows && rows->isActive() && rows->isComplete();
    m_footer->setCount(counted ? std::optional<int>(rows->rowCount()) : std::nullopt);
    if (!m_busy)
        m_footer->setSearching(false);
    // A screen reader meets the table's cells, not the footer painted under them:
    // the table's description carries the footer's text and count.
    QString description = toolTip();
    if (const QString summary = m_footer->summary(); isFooterVisible() && !summary.isEmpty())
        description = description.isEmpty() ? summary : description + u". "_s + summary;
    if (description != accessibleDescription()) {
        setAccessibleDescription(description);
        QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

} // namespace abonentary
